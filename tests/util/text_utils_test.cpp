/*
 * Tests the byte-string helpers: percent-encoding by an encode set, trimming by a character set,
 * ASCII-only case folding and comparison, replacing every occurrence of a substring, and
 * printf-style formatting into a string. Case tests run under several locales where they are
 * installed, because the helpers must give the same result in any locale. Null sets, patterns and
 * formats are expected to leave the text unchanged or give empty output rather than fail.
 */
#include "util/text_utils.h"
#include "util/url_encoding.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>

namespace ranq {
namespace {

struct TextCase {
    std::string input;
    std::string expected;
};

TEST(UrlEncode, QuerySetTable) {
    const TextCase cases[] = {
        {"", ""},
        {"a b", "a%20b"},
        {"http://x.com/", "http%3A%2F%2Fx.com%2F"},
        {"\xE4", "%E4"},
        {"AZaz09-._\x7F~!*'()", "AZaz09-._\x7F~!*'()"},
        {" \"?;<>&=%@+#/:", "%20%22%3F%3B%3C%3E%26%3D%25%40%2B%23%2F%3A"},
        {std::string("\0\x1F\x80\xFF", 4), "%00%1F%80%FF"},
        {"site:example.com", "site%3Aexample.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        std::string text = c.input;
        // With this set, letters, digits, "-._~!*'()" and 0x7F stay as they are. Other bytes
        // become % followed by two uppercase hex digits.
        UrlEncode(text, kQueryEncodeSet);
        EXPECT_EQ(text, c.expected);
    }
    std::string text = "a b\x01";
    // With no set given, a space is kept but the control byte 0x01 is still encoded.
    UrlEncode(text, nullptr);
    EXPECT_EQ(text, "a b%01");
}

TEST(Trim, BothEnds) {
    struct Case {
        std::string input;
        std::string left;
        std::string right;
    };
    const Case cases[] = {
        {"", "", ""},
        {"   ", "   ", "   "}, // only set characters: unchanged
        {"\tinner\r\n", "inner\r\n", "\tinner"},
        {"\b \r\nx y\t ", "x y\t ", "\b \r\nx y"},
        {"abc", "abc", "abc"},
        {std::string("\0 a", 3), std::string("\0 a", 3), std::string("\0 a", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        std::string left = c.input;
        TrimLeft(left, kTrimSet);
        EXPECT_EQ(left, c.left);
        std::string right = c.input;
        TrimRight(right, kTrimSet);
        EXPECT_EQ(right, c.right);
    }
    std::string untouched = "  x  ";
    // A null set trims nothing.
    TrimLeft(untouched, nullptr);
    TrimRight(untouched, nullptr);
    EXPECT_EQ(untouched, "  x  ");
}

TEST(ToLowerInPlace, AsciiOnlyWhateverTheLocale) {
    // The input mixes Latin-1 capitals and the UTF-8 bytes of the dotted capital I; only the ASCII
    // letters may change.
    const std::string input = "ABC xyz \xC0\xC9\xDD\xFF Iİ";
    const std::string expected = "abc xyz \xC0\xC9\xDD\xFF i\xC4\xB0";
    for (const char* locale : {"C", "tr_TR.ISO-8859-9", "de_DE.ISO-8859-1", "en_US.ISO-8859-1", "C.UTF-8"}) {
        // Locales that are not installed are skipped, so a run may cover only "C".
        if (std::setlocale(LC_ALL, locale) == nullptr) {
            continue;
        }
        SCOPED_TRACE(locale);
        std::string text = input;
        ToLowerInPlace(text);
        EXPECT_EQ(text, expected);
    }
    // The locale is restored so that later tests run under "C".
    std::setlocale(LC_ALL, "C");
}

// Only A-Z and a-z pair up by case: Latin-1 capitals, the bytes of UTF-8 and GBK characters, and the
// Turkish dotted I compare as themselves whatever the locale.
TEST(AsciiCase, ComparesAndFoldsOnlyAsciiLetters) {
    struct Case {
        std::string a;
        std::string b;
        int order; // the sign of CompareIgnoringAsciiCase(a, b)
    };
    const Case cases[] = {
        {"Content-Length", "content-length", 0},
        {"RESULT", "result", 0},
        {"", "", 0},
        {"a", "", 1},
        {"", "a", -1},
        {"abc", "ABD", -1},
        {"GSite", "gsitE2", -1},
        {"[", "a", -1}, // '[' comes after 'A' but before 'a'
        {"_", "A", -1}, // likewise '_' sorts before the folded 'a'
        {"\xC0", "\xE0", -1},
        {"\xC4\xB0", "i", 1},
        {"\xB0\xD9", "\xB0\xF9", -1},
    };
    for (const char* locale : {"C", "tr_TR.ISO-8859-9", "de_DE.ISO-8859-1", "C.UTF-8"}) {
        if (std::setlocale(LC_ALL, locale) == nullptr) {
            continue;
        }
        SCOPED_TRACE(locale);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.a + " / " + c.b);
            const int order = CompareIgnoringAsciiCase(c.a, c.b);
            // The comparison may return any magnitude, so only its sign is compared.
            EXPECT_EQ((order > 0) - (order < 0), c.order);
            // Swapping the arguments must reverse the sign, so the order is antisymmetric.
            EXPECT_EQ(CompareIgnoringAsciiCase(c.b, c.a) < 0, c.order > 0);
            EXPECT_EQ(EqualsIgnoringAsciiCase(c.a, c.b), c.order == 0);
            // Folding both sides to lowercase must agree with the comparison on equality.
            EXPECT_EQ(ToLowerAscii(c.a) == ToLowerAscii(c.b), c.order == 0);
        }
    }
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(ToLowerAscii(std::string_view("HTTPS://Host\xC0")), "https://host\xC0");
    // The char overload must be usable in a constant expression, and it changes only A to Z.
    static_assert(ToLowerAscii('Q') == 'q' && ToLowerAscii('@') == '@' && ToLowerAscii('[') == '[');
}

TEST(AsciiCase, StartsWith) {
    // The second argument is the prefix, and the case of either argument does not matter.
    EXPECT_TRUE(StartsWithIgnoringAsciiCase("HTTPS", "https"));
    EXPECT_TRUE(StartsWithIgnoringAsciiCase("HtTp", "http"));
    // An empty prefix matches any text.
    EXPECT_TRUE(StartsWithIgnoringAsciiCase("ftp", ""));
    EXPECT_FALSE(StartsWithIgnoringAsciiCase("htt", "http"));
    EXPECT_FALSE(StartsWithIgnoringAsciiCase("xhttp", "http"));
    EXPECT_TRUE(StartsWithIgnoringAsciiCase("http", "HTTP"));
}

TEST(ReplaceAll, Table) {
    struct Case {
        std::string text;
        std::string find;
        std::string replacement;
        std::string expected;
    };
    // The search resumes after each replacement, so matches do not overlap: "aaaa" with "aa" gives
    // two replacements, not three.
    const Case cases[] = {
        {"aaa", "a", "aa", "aaaaaa"}, // the replacement is not searched again
        {"a,b,,c", ",", ";", "a;b;;c"},
        {"abcabc", "abc", "", ""},
        {"xyz", "q", "r", "xyz"},
        {"", "a", "b", ""},
        {"abc", "", "x", "abc"},
        {"aaaa", "aa", "b", "bb"},
        {std::string("a\0b", 3), std::string("\0", 1), "-", "a-b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + "/" + c.find);
        std::string text = c.text;
        ReplaceAll(text, c.find, c.replacement);
        EXPECT_EQ(text, c.expected);
    }
    std::string text = "abc";
    // A null pattern or a null replacement leaves the text unchanged.
    ReplaceAll(text, nullptr, "x");
    ReplaceAll(text, "a", static_cast<const char*>(nullptr));
    EXPECT_EQ(text, "abc");
    ReplaceAll(text, "b", "B");
    EXPECT_EQ(text, "aBc");
}

TEST(FormatText, FormatsAndSizes) {
    std::string out = "old";
    // The result is the length written, and the old contents of the output are replaced.
    EXPECT_EQ(FormatText(out, "%s-%d", "row", 42), 6);
    EXPECT_EQ(out, "row-42");
    // A null format clears the output and gives 0.
    EXPECT_EQ(FormatText(out, nullptr), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(FormatText(out, "%s", ""), 0);
    // Lengths on both sides of 16, and one far larger, must come back whole.
    for (const std::size_t length : {15u, 16u, 17u, 100000u}) {
        const std::string big(length, 'q');
        EXPECT_EQ(FormatText(out, "%s", big.c_str()), static_cast<int>(length));
        EXPECT_EQ(out, big);
    }
}

TEST(FormatText, ReturnsTheText) {
    EXPECT_EQ(FormatText("%d", -42), "-42");
    // 9007199254740993 is 2^53 + 1, which no double holds exactly, so this shows the integer
    // passes through unchanged.
    EXPECT_EQ(FormatText("%ld", 9007199254740993L), "9007199254740993");
    EXPECT_EQ(FormatText("%f", 0.5), "0.500000");
    // Numbers longer than a small fixed buffer keep all their digits.
    char reference[400];
    // 1e300 printed with %f has 301 integer digits, a point and 6 decimals, which makes 308
    // characters.
    ASSERT_EQ(std::snprintf(reference, sizeof reference, "%f", 1e300), 308);
    EXPECT_EQ(FormatText("%f", 1e300), reference);
    EXPECT_EQ(FormatText(nullptr), "");
}

} // namespace
} // namespace ranq
