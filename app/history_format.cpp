/*
 * Turns history records and times into text: numbers for source figures, figure keys and headings,
 * UTC time strings, and CSV and JSON export lines. Source figure codes run on from
 * kFirstSourceFigureCode in the order AllSources lists its sources, each taking as many codes as
 * it has columns, so HistoryCodeOf and HistorySourceFigure are inverses and any change to that
 * list's order or column counts renumbers codes. A HistoryTime is treated as milliseconds since
 * 1970 UTC: ToUtc divides it by 1000 and ParseHistoryTime multiplies back.
 */
#include "app/history_format.h"

#include "app/result_store.h"
#include "app/ui_texts.h"
#include "util/code_page.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>

namespace ranq {
namespace {

constexpr std::int64_t kMillisecondsPerSecond = 1000;

bool ToUtc(HistoryTime time, std::tm& out) {
    // Floor division, so that a time before 1970 is not moved up a second.
    std::int64_t seconds = time / kMillisecondsPerSecond;
    // Example: -1500 ms truncates to -1 second with remainder -500, so seconds becomes -2, which
    // is 23:59:58 on the last day of 1969.
    if (time % kMillisecondsPerSecond < 0) {
        --seconds;
    }
    const auto stamp = static_cast<std::time_t>(seconds);
    // POSIX gmtime_r yields null when the stamp cannot be broken down, and the callers then return
    // an empty string.
    return ::gmtime_r(&stamp, &out) != nullptr;
}

// The digits of text[pos, pos + count) as a number, or -1.
int Digits(std::string_view text, std::size_t pos, std::size_t count) {
    // Callers check for -1 in their range tests, so an input that is too short or holds a
    // non-digit fails there.
    if (pos + count > text.size()) {
        return -1;
    }
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Adds an apostrophe before a leading character that a spreadsheet would read as the start of a
// formula, then quotes the field and doubles inner quotes when it holds a comma, quote, CR or LF,
// or has a space at either end. Example: =1+"a" becomes "'=1+""a""".
std::string CsvField(std::string_view text, bool guardFormula) {
    std::string field;
    if (guardFormula && !text.empty() &&
        (text.front() == '=' || text.front() == '+' || text.front() == '-' || text.front() == '@' ||
         text.front() == '\t' || text.front() == '\r')) {
        field = "'";
    }
    field += text;
    const bool quote = field.find_first_of(",\"\r\n") != std::string::npos ||
                       (!field.empty() && (field.front() == ' ' || field.back() == ' '));
    if (!quote) {
        return field;
    }
    std::string quoted = "\"";
    for (const char c : field) {
        if (c == '"') {
            quoted += '"';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// "C" and the column's number, for a column beyond the ten figures.
std::string ColumnName(int column) {
    std::string name = std::to_string(column);
    name.insert(name.begin(), 'C');
    return name;
}

} // namespace

// Example: if the first source has 3 columns and the second 2, figure 1 of the second source is
// kFirstSourceFigureCode + 4. A source not in the list gets the code just past all listed ones.
int HistoryCodeOf(const SourceColumn& column) {
    int code = kFirstSourceFigureCode;
    for (const SourceInfo& info : AllSources()) {
        if (info.id == column.source) {
            return code + column.figure;
        }
        code += static_cast<int>(info.columns.size());
    }
    return code;
}

// Gives nothing for a code below kFirstSourceFigureCode or past the last source's columns.
std::optional<SourceColumn> HistorySourceFigure(int code) {
    int first = kFirstSourceFigureCode;
    for (const SourceInfo& info : AllSources()) {
        const int count = static_cast<int>(info.columns.size());
        if (code >= first && code < first + count) {
            return SourceColumn{info.id, code - first};
        }
        first += count;
    }
    return std::nullopt;
}

std::vector<int> HistorySourceFigureCodes() {
    std::vector<int> codes;
    int code = kFirstSourceFigureCode;
    for (const SourceInfo& info : AllSources()) {
        for (std::size_t figure = 0; figure < info.columns.size(); ++figure) {
            codes.push_back(code++);
        }
    }
    return codes;
}

// Ordinary figure columns take their key from kStoreKeys at column - 1, source figure codes take
// the figure's key, and anything else becomes "C" plus the number.
std::string HistoryFigureKey(int column) {
    if (column >= kFirstFigureColumn && column < kColumnCount) {
        return std::string(kStoreKeys[static_cast<std::size_t>(column - 1)]);
    }
    if (const std::optional<SourceColumn> source = HistorySourceFigure(column)) {
        return std::string(FigureOf(*source).key);
    }
    return ColumnName(column);
}

std::string HistoryFigureHeading(int column) {
    if (column >= kFirstFigureColumn && column < kColumnCount) {
        // kColumnHeadings is indexed by the column itself, not by column - 1 as kStoreKeys is, and
        // its text is converted from the ANSI code page. Source headings are used as they are.
        return AnsiToUtf8(kColumnHeadings[static_cast<std::size_t>(column)]);
    }
    if (const std::optional<SourceColumn> source = HistorySourceFigure(column)) {
        return std::string(FigureOf(*source).heading);
    }
    return ColumnName(column);
}

std::string FormatHistoryTime(HistoryTime time) {
    std::tm utc{};
    if (!ToUtc(time, utc)) {
        return {};
    }
    char text[80];
    // tm_year counts from 1900 and tm_mon from 0.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::string FormatHistoryMinute(HistoryTime time) {
    std::tm utc{};
    if (!ToUtc(time, utc)) {
        return {};
    }
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min);
    return text;
}

// Accepts a date alone (10 characters), a date with hours and minutes (16) or one with seconds too
// (19), each with an optional trailing Z. The separator before the time may be T, t or a space.
std::optional<HistoryTime> ParseHistoryTime(std::string_view text) {
    if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) {
        text.remove_suffix(1);
    }
    if (text.size() != 10 && text.size() != 16 && text.size() != 19) {
        return std::nullopt;
    }
    const int year = Digits(text, 0, 4);
    const int month = Digits(text, 5, 2);
    const int day = Digits(text, 8, 2);
    // Years before 1970 are refused. Day 29 of month 2 passes only when IsLeapYear holds.
    if (year < 1970 || text[4] != '-' || text[7] != '-' || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month)) {
        return std::nullopt;
    }
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (text.size() > 10) {
        hour = Digits(text, 11, 2);
        minute = Digits(text, 14, 2);
        if ((text[10] != 'T' && text[10] != 't' && text[10] != ' ') || text[13] != ':' || hour < 0 ||
            hour > 23 || minute < 0 || minute > 59) {
            return std::nullopt;
        }
        if (text.size() == 19) {
            second = Digits(text, 17, 2);
            if (text[16] != ':' || second < 0 || second > 59) {
                return std::nullopt;
            }
        }
    }
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    // timegm reads the fields as UTC, unlike mktime, which uses the local zone.
    const std::time_t seconds = ::timegm(&utc);
    return static_cast<HistoryTime>(seconds) * kMillisecondsPerSecond;
}

std::string HistoryCsvHeader() {
    return "time_utc,address,column,figure,text,value,outcome,detail\r\n";
}

// Fields follow the order of HistoryCsvHeader. The value stays empty when absent, and the
// free-text fields get the formula guard while the figure key does not.
std::string HistoryCsvLine(const HistoryRecord& record) {
    std::string line = FormatHistoryTime(record.time);
    line += ',';
    line += CsvField(record.AddressUtf8(), true);
    line += ',';
    line += std::to_string(record.column);
    line += ',';
    line += HistoryFigureKey(record.column);
    line += ',';
    line += CsvField(record.text, true);
    line += ',';
    if (record.value) {
        line += std::to_string(*record.value);
    }
    line += ',';
    line += OutcomeName(record.outcome);
    line += ',';
    line += CsvField(record.detail, true);
    line += "\r\n";
    return line;
}

// ordered_json keeps insertion order. A missing value or an empty outcome name becomes null, and
// an empty detail is left out. The replace handler substitutes invalid UTF-8 instead of throwing.
std::string HistoryJson(const HistoryRecord& record) {
    nlohmann::ordered_json object;
    object["time"] = FormatHistoryTime(record.time);
    object["address"] = record.AddressUtf8();
    object["column"] = record.column;
    object["figure"] = HistoryFigureKey(record.column);
    object["text"] = record.text;
    object["value"] = record.value ? nlohmann::ordered_json(*record.value) : nlohmann::ordered_json(nullptr);
    const std::string_view outcome = OutcomeName(record.outcome);
    object["outcome"] = outcome.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(outcome);
    if (!record.detail.empty()) {
        object["detail"] = record.detail;
    }
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace ranq
