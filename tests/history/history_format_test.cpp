/*
 * Checks the text forms of history records: millisecond UTC times to and from strings, figure
 * codes to store keys and headings, and records to CSV lines and JSON objects. Each test feeds
 * fixed inputs built around one millisecond constant and compares the exact output, so any change
 * of format shows up as a string mismatch. The Record helper fills every field except the time,
 * which it fixes at six hours past that constant, so every expected line starts with the same
 * timestamp.
 */
#include "app/history_format.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ranq {
namespace {

// Milliseconds since the Unix epoch at midnight UTC; every expected time below is this plus whole
// hours, minutes or seconds, counted in milliseconds.
constexpr HistoryTime kMay1 = 1'714'521'600'000; // 2024-05-01T00:00:00Z

TEST(HistoryFormatTest, WritesTimesInUtc) {
    EXPECT_EQ(FormatHistoryTime(kMay1), "2024-05-01T00:00:00Z");
    // 21,600,999 ms past the constant prints as the whole second: the 999 ms are dropped, not
    // rounded up.
    EXPECT_EQ(FormatHistoryTime(kMay1 + 6 * 3600'000 + 999), "2024-05-01T06:00:00Z");
    EXPECT_EQ(FormatHistoryTime(0), "1970-01-01T00:00:00Z");
    // One millisecond before the epoch falls in the previous second, so negative times are floored
    // rather than truncated toward zero.
    EXPECT_EQ(FormatHistoryTime(-1), "1969-12-31T23:59:59Z");
    // The minute form puts a space in place of T and drops the seconds and the zone letter.
    EXPECT_EQ(FormatHistoryMinute(kMay1 + 6 * 3600'000 + 30 * 60'000), "2024-05-01 06:30");
}

TEST(HistoryFormatTest, ReadsDatesAndTimesInUtc) {
    struct Case {
        std::string_view text;
        std::optional<HistoryTime> time;
    };
    // Accepted forms are a date alone, optionally with Z, or a date followed by T or a space, then
    // hours:minutes, optional two-digit seconds and an optional Z. Every field must be zero-padded
    // and in range, a leap day counts only in a leap year, and any time before the epoch is
    // rejected.
    const Case cases[] = {
        {"2024-05-01", kMay1},
        {"2024-05-01Z", kMay1},
        {"2024-05-01T06:30", kMay1 + 6 * 3600'000 + 30 * 60'000},
        {"2024-05-01 06:30:15", kMay1 + 6 * 3600'000 + 30 * 60'000 + 15'000},
        {"2024-05-01T06:30:15Z", kMay1 + 6 * 3600'000 + 30 * 60'000 + 15'000},
        {"2024-02-29", 1'709'164'800'000},
        {"1970-01-01", 0},
        {"2023-02-29", std::nullopt},
        {"2024-13-01", std::nullopt},
        {"2024-00-10", std::nullopt},
        {"2024-04-31", std::nullopt},
        {"2024-5-1", std::nullopt},
        {"2024/05/01", std::nullopt},
        {"1969-12-31", std::nullopt},
        {"2024-05-01T24:00", std::nullopt},
        {"2024-05-01T06:60", std::nullopt},
        {"2024-05-01X06:30", std::nullopt},
        {"2024-05-01T06:30:5", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
        {"30", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The optionals are compared directly, so a nullopt case passes only when parsing fails.
        EXPECT_EQ(ParseHistoryTime(c.text), c.time);
    }
}

// Sets both HistoryAddress fields to the same text and fixes the time six hours past the constant;
// detail defaults to empty, which the JSON form then leaves out.
HistoryRecord Record(std::string address, int column, std::string text, std::optional<std::int64_t> value,
                     Outcome outcome, std::string detail = {}) {
    HistoryRecord record;
    record.time = kMay1 + 6 * 3600'000;
    record.address = std::make_shared<const HistoryAddress>(HistoryAddress{address, address});
    record.column = column;
    record.text = std::move(text);
    record.value = value;
    record.outcome = outcome;
    record.detail = std::move(detail);
    return record;
}

// The ten figures go by their list columns, the sources' figures by codes that do not move with the list.
TEST(HistoryFormatTest, NamesEveryFigureByItsStoreKeyAndHeading) {
    struct Case {
        int code;
        const char* key;
        const char* heading;
    };
    // Figure codes below the source range map to fixed keys and headings; codes 12 and 25 have no
    // name and fall back to C followed by the number, for both key and heading.
    const Case cases[] = {
        {2, "GPR", "Google 评级"},
        {4, "GSite", "Google 收录"},
        {11, "BS2", "Baidu 精确"},
        {20, "Tranco", "Tranco 排名"},
        {22, "MajSubnets", "Majestic 引用子网"},
        {24, "OprRank", "OpenPR 排名"},
        {12, "C12", "C12"},
        {25, "C25", "C25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(HistoryFigureKey(c.code), c.key);
        EXPECT_EQ(HistoryFigureHeading(c.code), c.heading);
    }
    // Source figures take codes 20 through 24; mapping each code to its source column and back
    // must give the same code, and the codes just outside that range give no column.
    const std::vector<int> codes = HistorySourceFigureCodes();
    EXPECT_EQ(codes, (std::vector<int>{20, 21, 22, 23, 24}));
    for (const int code : codes) {
        const std::optional<SourceColumn> column = HistorySourceFigure(code);
        ASSERT_TRUE(column);
        EXPECT_EQ(HistoryCodeOf(*column), code);
    }
    EXPECT_FALSE(HistorySourceFigure(19));
    EXPECT_FALSE(HistorySourceFigure(25));
}

TEST(HistoryFormatTest, WritesCsvLinesQuotedWhereNeededAndGuardedAgainstFormulas) {
    EXPECT_EQ(HistoryCsvHeader(), "time_utc,address,column,figure,text,value,outcome,detail\r\n");
    struct Case {
        HistoryRecord record;
        std::string_view line;
    };
    // A field is quoted when it holds a comma, a quote, a newline or surrounding spaces, and
    // quotes inside it are doubled. A field starting with =, @ or - gets a leading apostrophe so a
    // spreadsheet does not read it as a formula. An absent value and an empty detail leave empty
    // fields, and every line ends in CRLF.
    const Case cases[] = {
        {Record("example.com", 4, "1,234", 1234, Outcome::Ok),
         "2024-05-01T06:00:00Z,example.com,4,GSite,\"1,234\",1234,ok,\r\n"},
        {Record("example.com", 2, "5", 5, Outcome::Ok), "2024-05-01T06:00:00Z,example.com,2,GPR,5,5,ok,\r\n"},
        {Record("example.com", 5, "", std::nullopt, Outcome::Blocked, "HTTP 429"),
         "2024-05-01T06:00:00Z,example.com,5,GLink,,,blocked,HTTP 429\r\n"},
        {Record("中文.example", 11, "", std::nullopt, Outcome::Network, "said \"no\", twice"),
         "2024-05-01T06:00:00Z,中文.example,11,BS2,,,network,\"said \"\"no\"\", twice\"\r\n"},
        {Record(" padded ", 3, "12", 12, Outcome::Ok),
         "2024-05-01T06:00:00Z,\" padded \",3,APR,12,12,ok,\r\n"},
        {Record("=HYPERLINK(\"x\")", 6, "@SUM(A1)", std::nullopt, Outcome::Ok),
         "2024-05-01T06:00:00Z,\"'=HYPERLINK(\"\"x\"\")\",6,GS1,'@SUM(A1),,ok,\r\n"},
        {Record("a\nb", 12, "-1", std::nullopt, Outcome::Ok),
         "2024-05-01T06:00:00Z,\"a\nb\",12,C12,'-1,,ok,\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(HistoryCsvLine(c.record), c.line);
    }
}

TEST(HistoryFormatTest, WritesOneJsonObjectPerRecord) {
    // Keys come in a fixed order; value is null when absent, and detail appears only when it is
    // not empty.
    EXPECT_EQ(HistoryJson(Record("example.com", 4, "1,234", 1234, Outcome::Ok)),
              R"({"time":"2024-05-01T06:00:00Z","address":"example.com","column":4,"figure":"GSite",)"
              R"("text":"1,234","value":1234,"outcome":"ok"})");
    EXPECT_EQ(HistoryJson(Record("中文.example", 5, "", std::nullopt, Outcome::Blocked, "HTTP 429")),
              R"({"time":"2024-05-01T06:00:00Z","address":"中文.example","column":5,"figure":"GLink",)"
              R"("text":"","value":null,"outcome":"blocked","detail":"HTTP 429"})");
    // Bytes that are not UTF-8 cannot break the output.
    const nlohmann::json parsed =
        nlohmann::json::parse(HistoryJson(Record("bad\xFF", 2, "\xC3", std::nullopt, Outcome::Ok)));
    EXPECT_EQ(parsed["address"], "bad\xEF\xBF\xBD");
}

} // namespace
} // namespace ranq
