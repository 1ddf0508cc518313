/*
 * Checks the GBK, UTF-8 and UTF-16 conversion functions by sending each case through every
 * direction and requiring the same text back. The tests also pin down the return values: 1 for a
 * converted non-empty source and 0 for an empty one. They check that outputs are overwritten
 * rather than appended to. They also check that bad or unrepresentable input leaves a visible mark
 * instead of disappearing.
 */
#include "util/code_page.h"

#include <gtest/gtest.h>

namespace ranq {
namespace {

struct RoundTrip {
    std::string gbk;
    std::string utf8;
    std::u16string wide;
};

TEST(CodePage, RoundTripsBetweenGbkUtf8AndUtf16) {
    const RoundTrip cases[] = {
        {"plain ascii 123", "plain ascii 123", u"plain ascii 123"},
        {"\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587"},            // 中文
        {"\xB0\xD9\xB6\xC8 x", "\xE7\x99\xBE\xE5\xBA\xA6 x", u"\u767E\u5EA6 x"},      // 百度
        {std::string("a\0b", 3), std::string("a\0b", 3), std::u16string(u"a\0b", 3)}, // NUL inside
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        // Starting from stale text shows that each conversion replaces its output instead of
        // appending to it.
        std::string bytes = "stale";
        std::u16string wide = u"stale";
        EXPECT_EQ(AnsiToUtf8(c.gbk, bytes), 1);
        EXPECT_EQ(bytes, c.utf8);
        EXPECT_EQ(Utf8ToAnsi(c.utf8, bytes), 1);
        EXPECT_EQ(bytes, c.gbk);
        EXPECT_EQ(Utf8ToWide(c.utf8, wide), 1);
        EXPECT_EQ(wide, c.wide);
        EXPECT_EQ(WideToUtf8(c.wide, bytes), 1);
        EXPECT_EQ(bytes, c.utf8);
        EXPECT_EQ(WideToAnsi(c.wide, bytes), 1);
        EXPECT_EQ(bytes, c.gbk);

        // The in-place forms must give the same bytes as the two-argument forms, so converting
        // there and back restores the GBK text.
        std::string text = c.gbk;
        AnsiToUtf8InPlace(text);
        EXPECT_EQ(text, c.utf8);
        Utf8ToAnsiInPlace(text);
        EXPECT_EQ(text, c.gbk);
    }
}

TEST(CodePage, EmptySourcesGiveZeroAndEmptyOutput) {
    std::string bytes = "stale";
    std::u16string wide = u"stale";
    EXPECT_EQ(AnsiToUtf8("", bytes), 0);
    EXPECT_EQ(bytes, "");
    bytes = "stale";
    EXPECT_EQ(Utf8ToAnsi("", bytes), 0);
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(Utf8ToWide("", wide), 0);
    EXPECT_EQ(wide, u"");
    EXPECT_EQ(WideToAnsi(u"", bytes), 0);
    // A null pointer is treated like an empty source and gives 0.
    EXPECT_EQ(WideCStringToUtf8(nullptr, bytes), 0);
    EXPECT_EQ(WideCStringToUtf8(u"", bytes), 0);
    std::string text;
    AnsiToUtf8InPlace(text);
    EXPECT_EQ(text, "");
}

TEST(CodePage, WideCString) {
    std::string bytes;
    EXPECT_EQ(WideCStringToUtf8(u"\u00A9", bytes), 1);
    EXPECT_EQ(bytes, "\xC2\xA9");
    // The array holds a NUL after 'a', so conversion stops there and the trailing 'b' is never
    // read.
    const char16_t stopsAtNul[] = {u'a', 0, u'b', 0};
    EXPECT_EQ(WideCStringToUtf8(stopsAtNul, bytes), 1);
    EXPECT_EQ(bytes, "a");
}

TEST(CodePage, InvalidInputIsReplacedNotDropped) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string name;
        std::string got;
        std::string expected;
    };
    // Results in UTF-8 carry U+FFFD where the input was bad, while results in GBK carry '?' for
    // bad input and for characters GBK cannot hold.
    const Case cases[] = {
        {"gbk lone lead byte at end", AnsiToUtf8("ab\x81"), "ab" + fffd},
        {"gbk invalid pair",
         AnsiToUtf8("a\xFF"
                    "b"),
         "a" + fffd + "b"},
        {"utf8 stray continuation",
         WideToUtf8(Utf8ToWide("a\x80"
                               "b")),
         "a" + fffd + "b"},
        {"utf8 truncated sequence", WideToUtf8(Utf8ToWide("a\xE4\xB8")), "a" + fffd},
        {"utf8 to gbk invalid",
         Utf8ToAnsi("a\xFF"
                    "b"),
         "a?b"},
        {"not representable in gbk", Utf8ToAnsi("x\xF0\x9F\x98\x80y"), "x?y"}, // an emoji
        {"lone surrogate", WideToUtf8(std::u16string(1, u'\xD800') + u"z"), fffd + "z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.expected);
    }
}

} // namespace
} // namespace ranq
