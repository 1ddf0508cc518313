// Small operations on ANSI (GBK) byte strings that must not split a double-byte character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ranq {

// Case folding for address comparison: ASCII letters in single-byte positions and the case pairs of the
// GBK full-width Latin, Greek and Cyrillic letters become lower case; trail bytes of double-byte
// characters are never touched (a trail byte may look like an ASCII capital).
[[nodiscard]] std::string FoldAnsiCase(std::string_view text);
[[nodiscard]] bool EqualsIgnoringAnsiCase(std::string_view a, std::string_view b);

// The length of the longest prefix of text that has at most maxBytes bytes and does not end inside a
// double-byte character.
[[nodiscard]] std::size_t AnsiPrefixLength(std::string_view text, std::size_t maxBytes);

} // namespace ranq
