// The pattern language, byte for byte, and the cleanup of extracted values.
#include "checks/extraction_pattern.h"
#include "checks/query_patterns.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>

namespace ranq {
namespace {

const std::string kGoogleStatement = "Results <b>1</b> - <b>10</b> of about <b>2,340</b> for";

// start is where the search begins, openEnd lets a missing end marker run to the end of the text,
// and expectedReturn is the offset the call must return.
struct ExtractCase {
    const char* name;
    std::string text;
    std::string pattern;
    int start;
    bool openEnd;
    int expectedReturn;
    std::string expectedValue;
};

// The cases show the language: an optional "#{name=" ... "}#" frame whose name is ignored, "@|@"
// between begin and end marker, and two backslashes between pieces that must appear in order; the
// return is the offset just past the end marker, or the text size when there is none, and -1 on no
// match.
TEST(ExtractValueTest, FollowsThePatternLanguage) {
    // Its return lands just past the closing quote: find("12345") + 6.
    const std::string alexa = "<ALEXA><POPULARITY URL=\"h/\" TEXT=\"12345\" SOURCE=\"panel\"/></ALEXA>";
    const ExtractCase cases[] = {
        {"google statement", kGoogleStatement, std::string(kGoogleCountPattern), 0, false,
         static_cast<int>(kGoogleStatement.find("2,340</b>") + 9), "2,340"},
        {"of only before Results", "of <b>9</b> Results <b>1</b>", std::string(kGoogleCountPattern), 0, false,
         -1, ""},
        {"lower-case results", "results of about <b>5</b>", std::string(kGoogleCountPattern), 0, false, -1,
         ""},
        {"no frame", "xa1by", "pos=a@|@b", 0, false, 4, "1"},
        {"other name", "xa1by", "#{any=a@|@b}#", 0, false, 4, "1"},
        {"no name", "xa1by", "#{a@|@b}#", 0, false, 4, "1"},
        {"no end marker", "xa1by", "#{pos=a}#", 0, false, 5, "1by"},
        {"empty begin marker", "12x34x", "#{pos=@|@x}#", 0, false, 3, "12"},
        {"empty begin ignores start", "12x34x", "#{pos=@|@x}#", 4, false, 3, "12"},
        {"alexa data keeps TEXT=", alexa, std::string(kAlexaDataPattern), 0, false,
         static_cast<int>(alexa.find("12345") + 6), "12345"},
        {"two end pieces", "1a2b", "#{pos=@|@a\\\\b}#", 0, false, 4, "1"},
        {"second end piece missing", "1a2", "#{pos=@|@a\\\\b}#", 0, false, -1, ""},
        {"open end runs to the end", "x[12", "#{pos=[@|@]}#", 0, true, 4, "12"},
        {"closed end missing", "x[12", "#{pos=[@|@]}#", 0, false, -1, ""},
        {"start skips first match", "[1][2]", "#{pos=[@|@]}#", 1, false, 6, "2"},
        {"negative start counts as 0", "[1][2]", "#{pos=[@|@]}#", -7, false, 3, "1"},
        {"start past the end", "[1][2]", "#{pos=[@|@]}#", 100, false, -1, ""},
        {"empty text", "", "#{pos=a@|@b}#", 0, false, -1, ""},
        {"empty pattern", "abc", "", 0, false, -1, ""},
        {"last closing frame wins", "a}#1}#b", "#{pos=a}#@|@b}#", 0, false, 7, "1}#"},
        {"empty pieces are skipped", "xa--b1cy", "#{pos=a\\\\\\\\b@|@c}#", 0, false, 7, "1"},
        {"marker of separators only", "abc", "#{pos=\\\\@|@c}#", 0, false, -1, ""},
        {"NUL bytes are ordinary", std::string("a\0b[7]", 6), "#{pos=b[@|@]}#", 0, false, 6, "7"},
        {"alexa search page", "Alexa Traffic Rank: <a href=\"/x\">12,345</a>!",
         std::string(kAlexaSearchPattern), 0, false, 43, "12,345"},
    };
    // The "last closing frame wins" case: the frame ends at the final "}#", so the begin marker is
    // "a}#" and the value "1}#", returning 7.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeded with "stale" to prove the value is overwritten, and emptied when nothing matches.
        std::string value = "stale";
        EXPECT_EQ(ExtractValue(c.text, c.pattern, value, c.start, c.openEnd), c.expectedReturn);
        EXPECT_EQ(value, c.expectedValue);
    }
}

// The page holds two statements; the first is returned, still led by two bytes that FinishValue
// with digitsOnly trims away.
TEST(ExtractValueTest, BaiduPatternMatchesGbkBytes) {
    const std::string page = std::string("<p>") + std::string(kBaiduRelatedPagesGbk) + "\xD4\xBC" +
                             "1,230,000" + std::string(kBaiduPiecesGbk) + "</p>" +
                             std::string(kBaiduRelatedPagesGbk) + "9" + std::string(kBaiduPiecesGbk);
    std::string value;
    // A positive return means the pattern matched.
    ASSERT_GT(ExtractValue(page, kBaiduCountPattern, value), 0);
    EXPECT_EQ(value, "\xD4\xBC"
                     "1,230,000");
    FinishValue(value, true);
    EXPECT_EQ(value, "1,230,000");
    // The pattern holds exactly the GBK bytes CF E0 B9 D8 CD F8 D2 B3 and C6 AA.
    EXPECT_NE(kBaiduCountPattern.find("\xCF\xE0\xB9\xD8\xCD\xF8\xD2\xB3@|@\xC6\xAA"), std::string_view::npos);
}

// The return is the offset just past the last piece: "bc" in "abcabc" gives 3, or 6 when the
// search starts at 2.
TEST(LocateMarkerTest, MatchesPiecesInOrder) {
    struct Case {
        const char* name;
        std::string text;
        std::string marker;
        int start;
        int expected;
    } const cases[] = {
        {"one piece", "abcabc", "bc", 0, 3},
        {"one piece from start", "abcabc", "bc", 2, 6},
        {"pieces in order", "a1b2c", "a\\\\b\\\\c", 0, 5},
        {"pieces out of order", "c1b2a", "a\\\\b\\\\c", 0, -1},
        {"empty marker", "abc", "", 0, -1},
        {"empty text", "", "a", 0, -1},
        {"trailing lone backslash pairs with the end", "ab\\c", "b\\", 0, 2},
        {"three backslashes: separator then a literal", "xa\\by", "a\\\\\\b", 0, 4},
        {"leading separator is skipped", "xay", "\\\\a", 0, 2},
    };
    // The lone trailing backslash case returns 2, past the 'b', so that backslash is not searched
    // for.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LocateMarker(c.text, c.marker, c.start), c.expected);
    }
}

// Only all-lower or all-upper tag spellings count, breaks become one CRLF and paragraph tags two,
// entities are decoded after tags so "&lt;br&gt;" stays "<br>", and removal runs over its own
// result, so joined comments also go.
TEST(CleanHtmlTest, CleansValues) {
    struct Case {
        const char* name;
        std::string input;
        std::string removal;
        std::string expected;
    } const cases[] = {
        {"self-closing break", "1<br/>2", "", "1\r\n2"},
        {"mixed-case break stays", "1<Br>2", "", "1<Br>2"},
        {"paragraph close", "1</P>2</p>", "", "1\r\n\r\n2\r\n\r\n"},
        {"all break spellings", "<P><BR><BR /><BR/><p><br><br /><br/>", "",
         "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"},
        {"comment removed", "1<!-- x -->2", "", "12"},
        {"shortest comment", "1<!-->2", "", "12"},
        {"unclosed comment stays", "1<!--2", "", "1<!--2"},
        {"comments joined by a removal", "<!<!--a-->--b-->c", "", "c"},
        {"entities after tags", "&lt;br&gt;", "", "<br>"},
        {"entity decoded", "a&lt;b&amp;c", "", "a<b&c"},
        {"other markup stays", "<b>1</b>", "", "<b>1</b>"},
        {"removal literal in both cases", "xABxabx", "AB", "xxx"},
        {"removal block", "1[a]2[b]3", "[***]", "123"},
        {"removal list of two", "a-b+c", "-\\\\+", "abc"},
        {"removal block with escapes", "1<\r\n>2", "<\\r***\\n>", "12"},
        {"empty value", "", "AB", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string value = c.input;
        CleanHtml(value, c.removal);
        EXPECT_EQ(value, c.expected);
    }
}

// Blocks go from the prefix through the suffix: "ab]cd]e" with an empty prefix loses "ab]" then
// "cd]".
TEST(RemoveDelimitedTest, RemovesBlocks) {
    struct Case {
        const char* name;
        std::string text;
        std::string delimiters;
        std::string expected;
    } const cases[] = {
        {"no block mark", "a[b]c", "[]", "a[b]c"},
        {"empty prefix cuts from the start", "ab]cd]e", "***]", "e"},
        {"empty suffix cuts to the end", "ab[cd", "[***", "ab"},
        {"suffix searched from the prefix start", "a<!b!c", "<!***!", "ab!c"},
        {"unclosed block stays", "a[b", "[***]", "a[b"},
        {"nested prefixes", "a[[b]c]d", "[***]", "ac]d"},
        {"line break escapes", "a\rb\nc", "\\r***\\n", "ac"},
        {"suffix at the prefix start stops", "a|b|c", "|***|", "a|b|c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.text;
        RemoveDelimited(text, c.delimiters);
        EXPECT_EQ(text, c.expected);
    }
}

// Only the result is asserted; restarting from the start and shifting the tail after each of the
// 200,000 removals, as the loop below does, would take quadratic time.
TEST(RemoveDelimitedTest, ManyBlocksOnALargeTextStayLinear) {
    std::string text;
    for (int i = 0; i < 200000; ++i) {
        text += "v<!--c-->";
    }
    RemoveDelimited(text, "<!--***-->");
    EXPECT_EQ(text, std::string(200000, 'v'));
}

// The removal loop as plainly stated: search from the start after every removal, erase in place.
void NaiveRemoveDelimited(std::string& text, const std::string& prefix, const std::string& suffix) {
    for (;;) {
        // An empty prefix matches at the start of the text.
        const std::size_t s = prefix.empty() ? 0 : text.find(prefix);
        if (s == std::string::npos) {
            return;
        }
        // The search for the suffix starts at the prefix itself, so "<!" and "!" in "a<!b!c" end
        // at the prefix's own '!'.
        const std::size_t e = suffix.empty() ? text.size() : text.find(suffix, s);
        // s == e means the suffix sits where the prefix starts, as in "a|b|c" with "|" as both;
        // removal stops there.
        if (e == std::string::npos || s >= e) {
            return;
        }
        // The next pass searches from the start again, so blocks joined by this removal are found.
        text.erase(s, e + suffix.size() - s);
    }
}

TEST(RemoveDelimitedTest, AgreesWithThePlainLoopOnRandomTexts) {
    // The pairs cover an empty prefix or suffix, equal delimiters and delimiters that overlap or
    // contain each other.
    const std::pair<std::string, std::string> delimiterPairs[] = {{"<!--", "-->"}, {"<!", "!"}, {"ab", "ba"},
                                                                  {"a", "a"},      {"", "-"},   {"<", ""},
                                                                  {"aa", "aaa"},   {"-", "<!-"}};
    // A fixed seed makes any failing text repeat on every run.
    std::mt19937 random(12345);
    const std::string alphabet = "<!->a";
    for (const auto& [prefix, suffix] : delimiterPairs) {
        for (int round = 0; round < 3000; ++round) {
            // Texts of 0 to 23 bytes from five symbols, so delimiters overlap and repeat often.
            std::string text(random() % 24, ' ');
            for (char& c : text) {
                c = alphabet[random() % alphabet.size()];
            }
            std::string expected = text;
            NaiveRemoveDelimited(expected, prefix, suffix);
            std::string actual = text;
            RemoveDelimited(actual, prefix + "***" + suffix);
            ASSERT_EQ(actual, expected)
                << "text '" << text << "' prefix '" << prefix << "' suffix '" << suffix << "'";
        }
    }
}

// From the first digit through the last one; text with no digit stays as it is.
TEST(TrimToDigitsTest, KeepsTheDigitSpan) {
    struct Case {
        std::string input;
        std::string expected;
    } const cases[] = {
        {"about 1,234 results", "1,234"}, {"none", "none"}, {"", ""}, {"7", "7"}, {"a1b2c", "1b2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        std::string text = c.input;
        TrimToDigits(text);
        EXPECT_EQ(text, c.expected);
    }
}

// Cleanup runs before trimming, so "&#32;x" trims to "x"; with digitsOnly the value is then cut to
// its digit span.
TEST(FinishValueTest, CleansTrimsAndFiltersDigits) {
    struct Case {
        std::string input;
        bool digitsOnly;
        std::string expected;
    } const cases[] = {
        {" \r\n\t\b12345 \r\n", false, "12345"},
        {"<br>1,234<br/>", false, "1,234"},
        {"about&nbsp;1,230,000 ", true, "1,230,000"},
        {"   ", false, "   "}, // a text of trim bytes only stays as it is
        {"&#32;x", false, "x"},
        {"", true, ""},
        {" no digits ", true, "no digits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        std::string value = c.input;
        FinishValue(value, c.digitsOnly);
        EXPECT_EQ(value, c.expected);
    }
}

} // namespace
} // namespace ranq
