// Decoding of HTML character references to UTF-8, and the reverse escaping of text for HTML.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ranq {

struct HtmlEntity {
    std::string_view name;
    std::uint16_t value;
};

// The named references understood, searched in order, names compared case-sensitively.
extern const std::array<HtmlEntity, 101> EntityTable;

// The value DecodeEntity gives for a text that is no reference it understands.
inline constexpr std::uint16_t kNoEntity = 0xFFFF;

// One reference, '&' to ';' included (3 to 31 characters): its UTF-16 code unit, or kNoEntity.
// Every '#' in the name is ignored; an all-digit name is read as decimal (low 16 bits; 160 gives 32).
[[nodiscard]] std::uint16_t DecodeEntity(std::string_view reference);

// Decodes every understood reference in `source` into `output` (cleared first) as UTF-8; everything
// else is copied. Returns 1 when the source was not empty, else 0.
int HtmlUnescape(std::string_view source, std::string& output);
int HtmlUnescapeInPlace(std::string& text);

// HtmlUnescapeInPlace, then both trims with " \r\n\t\b".
void UnescapeAndTrim(std::string& text);

// Escapes LF, CR, space, '"', '&', '\'', '<' and '>' for HTML into `output` (cleared first).
// Returns 1 when the source was not empty, else 0.
int HtmlEscape(std::string_view source, std::string& output);

} // namespace ranq
