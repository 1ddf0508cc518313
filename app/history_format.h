// The figure history as text: times, CSV and JSON, shared by ranq-cli and the window's export.
//
// CSV (UTF-8, lines ended by CR LF), one line per record after the header
//
//     time_utc,address,column,figure,text,value,outcome,detail
//     2024-05-01T06:00:00Z,example.com,4,GSite,"1,234",1234,ok,
//
// time_utc in ISO 8601 (UTC, seconds); column the list column; figure the store's key of the column;
// value empty when the text writes no whole number; outcome its name. A field holding a comma, a double
// quote, a line break or a blank at either end is quoted, with quotes doubled. A text field that a
// spreadsheet would take for a formula (starting with '=', '+', '-', '@', a tab or a CR) gets a leading
// "'", so that opening the file runs nothing a web page put in a figure or an address.
//
// JSON: one object per record with the same members ("value" null when none, "detail" left out when
// empty):
//
//     {"time":"2024-05-01T06:00:00Z","address":"example.com","column":4,"figure":"GSite",
//      "text":"1,234","value":1234,"outcome":"ok"}
#pragma once

#include "app/history_record.h"

#include <optional>
#include <string>
#include <string_view>

namespace ranq {

// "2024-05-01T06:00:00Z" (milliseconds dropped).
[[nodiscard]] std::string FormatHistoryTime(HistoryTime time);
// "2024-05-01 06:00" (UTC), for tables.
[[nodiscard]] std::string FormatHistoryMinute(HistoryTime time);

// A date or a time in UTC: "YYYY-MM-DD" (its midnight), "YYYY-MM-DDTHH:MM", "YYYY-MM-DDTHH:MM:SS", each
// with 'T' or a blank between date and time and an optional 'Z' at the end. Nothing for anything else
// (including impossible dates such as 2023-02-30).
[[nodiscard]] std::optional<HistoryTime> ParseHistoryTime(std::string_view text);

[[nodiscard]] std::string HistoryCsvHeader();
[[nodiscard]] std::string HistoryCsvLine(const HistoryRecord& record);
// One record as a JSON object on one line, without a line end.
[[nodiscard]] std::string HistoryJson(const HistoryRecord& record);

} // namespace ranq
