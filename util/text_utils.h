// Small text functions over byte strings: trimming, ASCII case, replacing and formatting.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

namespace ranq {

// The trim set the queries use: CR, LF, space, TAB, backspace.
inline constexpr const char* kTrimSet = "\r\n \t\b";

// Remove the leading (trailing) bytes found in `set`. Nothing happens for an empty text or a null set,
// and a text made only of set bytes stays unchanged.
void TrimLeft(std::string& text, const char* set);
void TrimRight(std::string& text, const char* set);

// A-Z become a-z; every other byte stays (independent of the process locale).
void ToLowerInPlace(std::string& text);

// ASCII case: only A-Z and a-z are told apart by case, whatever the process locale; every other byte,
// including those of multi-byte characters, compares as itself.
[[nodiscard]] constexpr char ToLowerAscii(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

[[nodiscard]] inline std::string ToLowerAscii(std::string_view text) {
    std::string lower(text);
    ToLowerInPlace(lower);
    return lower;
}

[[nodiscard]] constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ToLowerAscii(a[i]) != ToLowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

[[nodiscard]] constexpr bool StartsWithIgnoringAsciiCase(std::string_view text,
                                                         std::string_view prefix) noexcept {
    return text.size() >= prefix.size() && EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// Negative, zero or positive as a sorts before, with or after b, bytes compared as unsigned values after
// folding A-Z to a-z.
[[nodiscard]] constexpr int CompareIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(ToLowerAscii(a[i]));
        const auto y = static_cast<unsigned char>(ToLowerAscii(b[i]));
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Replaces every occurrence of `find`, scanning on behind each inserted replacement, so a replacement
// that contains `find` is not replaced again. Nothing happens when either is null, `find` is empty or
// the text is empty.
void ReplaceAll(std::string& text, const char* find, const char* replacement);
void ReplaceAll(std::string& text, std::string_view find, std::string_view replacement);

// printf-style formatting into `output` (cleared first). Returns the output's length; a null format
// gives 0, and a formatting failure leaves the output empty.
int FormatText(std::string& output, const char* format, ...) __attribute__((format(printf, 2, 3)));
int FormatTextV(std::string& output, const char* format, std::va_list arguments)
    __attribute__((format(printf, 2, 0)));
// The same, returning the text: FormatText("%ld", value). Numbers of any length keep all their digits.
[[nodiscard]] std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace ranq
