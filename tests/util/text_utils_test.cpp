#include "util/text_utils.h"
#include "util/url_encoding.h"

#include <gtest/gtest.h>

#include <clocale>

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
        UrlEncode(text, kQueryEncodeSet);
        EXPECT_EQ(text, c.expected);
    }
    std::string text = "a b\x01";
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
    TrimLeft(untouched, nullptr);
    TrimRight(untouched, nullptr);
    EXPECT_EQ(untouched, "  x  ");
}

TEST(ToLowerInPlace, AsciiOnlyWhateverTheLocale) {
    const std::string input = "ABC xyz \xC0\xC9\xDD\xFF Iİ";
    const std::string expected = "abc xyz \xC0\xC9\xDD\xFF i\xC4\xB0";
    for (const char* locale : {"C", "tr_TR.ISO-8859-9", "de_DE.ISO-8859-1", "en_US.ISO-8859-1", "C.UTF-8"}) {
        if (std::setlocale(LC_ALL, locale) == nullptr) {
            continue;
        }
        SCOPED_TRACE(locale);
        std::string text = input;
        ToLowerInPlace(text);
        EXPECT_EQ(text, expected);
    }
    std::setlocale(LC_ALL, "C");
}

TEST(ReplaceAll, Table) {
    struct Case {
        std::string text;
        std::string find;
        std::string replacement;
        std::string expected;
    };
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
    ReplaceAll(text, nullptr, "x");
    ReplaceAll(text, "a", static_cast<const char*>(nullptr));
    EXPECT_EQ(text, "abc");
    ReplaceAll(text, "b", "B");
    EXPECT_EQ(text, "aBc");
}

TEST(FormatText, FormatsAndSizes) {
    std::string out = "old";
    EXPECT_EQ(FormatText(out, "%s-%d", "row", 42), 6);
    EXPECT_EQ(out, "row-42");
    EXPECT_EQ(FormatText(out, nullptr), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(FormatText(out, "%s", ""), 0);
    for (const std::size_t length : {15u, 16u, 17u, 100000u}) {
        const std::string big(length, 'q');
        EXPECT_EQ(FormatText(out, "%s", big.c_str()), static_cast<int>(length));
        EXPECT_EQ(out, big);
    }
}

} // namespace
} // namespace ranq
