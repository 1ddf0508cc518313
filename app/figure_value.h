// The number a figure text stands for, for history and charts. The list, the store and the CSV file keep
// the text as the service printed it; only the history keeps a number beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ranq {

// The whole number a figure text writes, or nothing when the text is not one.
//
// Accepted: ASCII digits ("1234", leading zeros allowed), or digit groups of three after a first group of
// one to three digits, all separated by the same one of ',', '.', '\'' or a blank ("1,234,567",
// "1.234.567", "1 234 567"). Figures are ranks and counts, never fractions, so "1.234" is a thousands
// separator and "1.5" is no number. Anything else (a sign, a unit, other characters, mixed separators,
// a group of another size, a value above the largest 64-bit integer) gives nothing.
[[nodiscard]] std::optional<std::int64_t> FigureValue(std::string_view text);

} // namespace ranq
