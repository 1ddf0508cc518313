/*
 * Tests the HTML entity helpers: decoding named and decimal references into UTF-8, the order and
 * uniqueness of the entity table, escaping of eight special bytes, and decoding followed by
 * trimming. Each text case goes through both the copying and the in-place decoder, so the two must
 * agree byte for byte. The decoder's UTF-8 output is checked against the code page converter for
 * every 16-bit code unit.
 */
#include "util/code_page.h"
#include "util/html_entities.h"

#include <gtest/gtest.h>

#include <set>

namespace ranq {
namespace {

struct TextCase {
    std::string input;
    std::string expected;
};

TEST(HtmlUnescape, DecodesReferencesAndLeavesTheRest) {
    const std::string ref31 = "&" + std::string(29, '1') + ";"; // 31 characters: decoded
    const std::string ref32 = "&" + std::string(30, '1') + ";"; // 32 characters: left alone
    const TextCase cases[] = {
        {"&amp;", "&"},
        {"a&nbsp;b&#160;c", "a b c"},
        {"&copy;", "\xC2\xA9"},
        {"&euro;", "\xE2\x82\xAC"},
        {"1&gt;0&lt;2", "1>0<2"},
        {"&quot;&#39;", "\"'"},
        {"&#65;&65;&#6#5;", "AAA"},       // every '#' is ignored
        {"&#x41;", "&#x41;"},             // hexadecimal references are not understood
        {"&#65601;", "A"},                // 65601 = 0x10041: low 16 bits
        {"&#65535;&#0;", "&#65535;&#0;"}, // no character
        {"&#55296;", "\xEF\xBF\xBD"},     // a lone surrogate becomes U+FFFD
        {"&unknown;&AMP;&;&#;", "&unknown;&AMP;&;&#;"},
        {"a & b; c", "a & b; c"},
        {"&", "&"},
        {"&&amp;", "&&"},
        {"&yuml;&Agrave;&iexcl;", "\xC3\xBF\xC3\x80\xC2\xA1"},
        {ref31, "\xE7\x87\x87"}, // 111...1 (29 digits) mod 65536 = 0x71C7
        {ref32, ref32},
        {"&" + std::string(40, 'x') + "&amp;", "&" + std::string(40, 'x') + "&"},
        {std::string("a\0&amp;\0b", 9), std::string("a\0&\0b", 5)},
        {"\xD6\xD0&amp;\xCE\xC4", "\xD6\xD0&\xCE\xC4"}, // GBK text around is kept byte for byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // Starting from a non-empty value shows that the decoder replaces the output rather than
        // appending to it.
        std::string out = "stale";
        // The result is 1 for every non-empty input, even when nothing in it decodes; only the
        // empty input below gives 0.
        EXPECT_EQ(HtmlUnescape(c.input, out), 1);
        EXPECT_EQ(out, c.expected);
        std::string text = c.input;
        HtmlUnescapeInPlace(text);
        EXPECT_EQ(text, c.expected);
    }
    std::string out = "stale";
    EXPECT_EQ(HtmlUnescape("", out), 0);
    EXPECT_EQ(out, "");
}

TEST(DecodeEntity, Table) {
    const std::pair<std::string, std::uint16_t> cases[] = {
        {"&amp;", 38},       {"&nbsp;", 32},       {"&#160;", 32},      {"&160;", 32},
        {"&euro;", 8364},    {"&iexcl;", 161},     {"&yuml;", 255},     {"&divide;", 247},
        {"&&;", kNoEntity},  {"&;", kNoEntity},    {"&##;", kNoEntity}, {"amp;", kNoEntity},
        {"&amp", kNoEntity}, {"&Amp;", kNoEntity}, {"&#65536;", 0},
    };
    for (const auto& [reference, value] : cases) {
        SCOPED_TRACE(reference);
        EXPECT_EQ(DecodeEntity(reference), value);
    }
}

TEST(EntityTable, HasTheLatin1RangeInOrder) {
    // Indices 5 to 99 hold the values 161 to 255 in order, for example index 5 gives 161 and index
    // 99 gives 161 + 94 = 255.
    ASSERT_EQ(EntityTable.size(), 101u);
    std::set<std::string_view> names;
    for (std::size_t i = 5; i < 100; ++i) {
        EXPECT_EQ(EntityTable[i].value, 161 + (i - 5)) << EntityTable[i].name;
    }
    // A name that appears twice fails the insert, and the message names it.
    for (const auto& entity : EntityTable) {
        EXPECT_TRUE(names.insert(entity.name).second) << entity.name;
    }
    EXPECT_EQ(EntityTable.back().name, "euro");
}

// The entity decoder writes UTF-8 itself; it must agree with the converter for every code unit.
TEST(HtmlUnescape, CodeUnitEncodingMatchesConverter) {
    std::string decoded;
    std::string converted;
    // Starting at 1 skips &#0;, which the decoder leaves undecoded, and the loop stops before
    // 0xFFFF. Lone surrogates are included, so the converter must also produce U+FFFD for them.
    for (std::uint32_t unit = 1; unit < 0xFFFF; ++unit) {
        // &#160; decodes to a plain space, so 160 is swapped for 32 on both sides to compare the
        // same character.
        HtmlUnescape("&#" + std::to_string(unit == 160 ? 32 : unit) + ";", decoded);
        const char16_t text[2] = {static_cast<char16_t>(unit == 160 ? 32 : unit), 0};
        WideCStringToUtf8(text, converted);
        ASSERT_EQ(decoded, converted) << unit;
    }
}

TEST(UnescapeAndTrim, DecodesThenTrims) {
    // Decoding comes first, so each &nbsp; becomes a space that the trim then removes along with
    // the control bytes.
    std::string text = "\r\n &nbsp;1,234&nbsp;\t\b";
    UnescapeAndTrim(text);
    EXPECT_EQ(text, "1,234");
}

TEST(HtmlEscape, EscapesTheEightBytes) {
    std::string out;
    // Space becomes &nbsp;, and newline and carriage return become a backslash followed by n or r.
    EXPECT_EQ(HtmlEscape("a b\nc\r\"&'<>", out), 1);
    EXPECT_EQ(out, "a&nbsp;b\\nc\\r&quot;&amp;&#39;&lt;&gt;");
    EXPECT_EQ(HtmlEscape("", out), 0);
    EXPECT_EQ(out, "");
}

} // namespace
} // namespace ranq
