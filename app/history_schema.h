// The figure history's tables and the steps that bring an older history file up to date.
//
// Version 1:
//   schema_version(version)             one row: the version the tables below are at
//   address(id, ansi, folded, utf8)     every address ever checked: its GBK bytes exactly as the list held
//                                       them (unique), the same with letter case folded (the list's rule
//                                       for "the same address"), and its UTF-8 form for other tools
//   figure(address_id, checked_at, list_column, text, value, outcome, detail)
//                                       one record per query answered; checked_at in milliseconds since
//                                       1970 UTC (one time per row check), text in UTF-8, value the whole
//                                       number the text writes (NULL when none), outcome the code of
//                                       checks/query_outcome.h, detail NULL when there is none. Stored in
//                                       the order of its key (address, time, column), so that one
//                                       address's history is one contiguous range of the file.
// Version 2 adds:
//   outcome(code, name), figure_name(list_column, key, heading): the names of codes and columns
//   view history                         one readable row per record, for other tools
// Version 3 adds:
//   the figure_name rows of the figure sources' figures, which figure keeps under codes of their own
//   (kFirstSourceFigureCode on, history_record.h) rather than under their moving list columns
//
// The file carries application_id 0x52414E51 ("RANQ") so that a file of another program is never taken
// for a history file.
#pragma once

#include <cstdint>
#include <string>

struct sqlite3;

namespace ranq {

inline constexpr int kHistorySchemaVersion = 3;
inline constexpr std::int32_t kHistoryApplicationId = 0x52414E51;

// Runs the steps from fromVersion up to toVersion (at most kHistorySchemaVersion) on db, which must be
// inside a write transaction, and records the new version. Empty on success, else what failed.
[[nodiscard]] std::string MigrateHistorySchema(sqlite3* db, int fromVersion, int toVersion);

} // namespace ranq
