// Conversions between UTF-8, UTF-16 and the ANSI code page (GBK, code page 936), over iconv.
//
// Every form that writes into a separate output clears it first and returns 1 when it converted a
// non-empty source, 0 for an empty source (or when no working memory could be had; the output is then
// empty). Bytes that are invalid in the source encoding become U+FFFD; characters that GBK cannot
// represent become '?'. Nothing here throws.
#pragma once

#include <string>
#include <string_view>

namespace ranq {

int Utf8ToWide(std::string_view source, std::u16string& output);
int WideToUtf8(std::u16string_view source, std::string& output);
// Converts up to the first NUL code unit; a null or empty source gives 0 and an empty output.
int WideCStringToUtf8(const char16_t* source, std::string& output);
int WideToAnsi(std::u16string_view source, std::string& output);
int AnsiToUtf8(std::string_view source, std::string& output);
int Utf8ToAnsi(std::string_view source, std::string& output);
// In place: an empty text stays as it is.
void AnsiToUtf8InPlace(std::string& text);
void Utf8ToAnsiInPlace(std::string& text);

// Value-returning conveniences for the edges (display, command line).
[[nodiscard]] std::u16string Utf8ToWide(std::string_view source);
[[nodiscard]] std::string WideToUtf8(std::u16string_view source);
[[nodiscard]] std::string AnsiToUtf8(std::string_view source);
[[nodiscard]] std::string Utf8ToAnsi(std::string_view source);

} // namespace ranq
