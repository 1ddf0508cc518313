// Small text functions over byte strings: trimming, ASCII lower-casing, replacing and formatting.
#pragma once

#include <cstdarg>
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

} // namespace ranq
