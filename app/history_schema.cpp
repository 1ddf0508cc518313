/*
 * Brings a history database from one schema version to another by running per-version SQL steps in
 * order. After each step it fills the name tables that version needs and records the reached
 * version in schema_version. FillNames runs on reaching version 2, and FillFigureNames with the
 * source figure codes on reaching 3. Failures come back as text; nothing here commits or rolls
 * back, which is left to the caller's transaction.
 */
#include "app/history_schema.h"

#include "app/history_record.h"
#include "checks/check_id.h"
#include "checks/query_outcome.h"

#include <sqlite3.h>

#include <array>
#include <string_view>
#include <vector>

namespace ranq {
namespace {

// Indexed by the version a step starts from, so the array holds exactly kHistorySchemaVersion
// steps. The last step is empty on purpose: sqlite3_exec of "" succeeds, and its rows come from
// FillFigureNames.
constexpr std::array<std::string_view, kHistorySchemaVersion> kSteps = {
    // 0 -> 1
    R"sql(
CREATE TABLE schema_version(version INTEGER NOT NULL);
INSERT INTO schema_version(version) VALUES (0);
CREATE TABLE address(
    id INTEGER PRIMARY KEY,
    ansi BLOB NOT NULL UNIQUE,
    folded BLOB NOT NULL,
    utf8 TEXT NOT NULL
);
CREATE INDEX address_by_folded ON address(folded);
CREATE TABLE figure(
    address_id INTEGER NOT NULL,
    checked_at INTEGER NOT NULL,
    list_column INTEGER NOT NULL,
    text TEXT NOT NULL,
    value INTEGER,
    outcome INTEGER NOT NULL,
    detail TEXT,
    PRIMARY KEY(address_id, checked_at, list_column)
) WITHOUT ROWID;
)sql",
    // 1 -> 2
    R"sql(
CREATE TABLE outcome(code INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE figure_name(list_column INTEGER PRIMARY KEY, key TEXT NOT NULL, heading TEXT NOT NULL);
CREATE VIEW history AS
    SELECT strftime('%Y-%m-%dT%H:%M:%fZ', f.checked_at / 1000.0, 'unixepoch') AS time_utc,
           a.utf8 AS address,
           f.list_column AS list_column,
           n.key AS figure,
           f.text AS text,
           f.value AS value,
           o.name AS outcome,
           f.detail AS detail
    FROM figure AS f
    JOIN address AS a ON a.id = f.address_id
    LEFT JOIN figure_name AS n ON n.list_column = f.list_column
    LEFT JOIN outcome AS o ON o.code = f.outcome;
)sql",
    // 2 -> 3: no new table, only the names of the figure sources' figures (FillFigureNames)
    "",
};

std::string Failure(sqlite3* db, std::string_view what) {
    return std::string(what) + ": " + sqlite3_errmsg(db);
}

// Prepares and finalizes one statement per code, so an early return never leaves a statement open.
// Key and heading are locals of the iteration, hence SQLITE_TRANSIENT, which makes SQLite copy
// them.
std::string FillFigureNames(sqlite3* db, const std::vector<int>& codes) {
    sqlite3_stmt* raw = nullptr;
    for (const int column : codes) {
        if (sqlite3_prepare_v2(db, "INSERT INTO figure_name(list_column, key, heading) VALUES (?, ?, ?)", -1,
                               &raw, nullptr) != SQLITE_OK) {
            return Failure(db, "cannot name the figures");
        }
        const std::string key = HistoryFigureKey(column);
        const std::string heading = HistoryFigureHeading(column);
        sqlite3_bind_int(raw, 1, column);
        sqlite3_bind_text(raw, 2, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(raw, 3, heading.data(), static_cast<int>(heading.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(raw);
        sqlite3_finalize(raw);
        if (rc != SQLITE_DONE) {
            return Failure(db, "cannot name the figures");
        }
    }
    return {};
}

// Outcome codes 0 to kOutcomeCount - 1 are named through OutcomeName. The bound name only has to
// stay valid until the finalize right after the step, which is why SQLITE_STATIC is used.
std::string FillNames(sqlite3* db) {
    sqlite3_stmt* raw = nullptr;
    for (int code = 0; code < kOutcomeCount; ++code) {
        if (sqlite3_prepare_v2(db, "INSERT INTO outcome(code, name) VALUES (?, ?)", -1, &raw, nullptr) !=
            SQLITE_OK) {
            return Failure(db, "cannot name the outcomes");
        }
        const std::string_view name = OutcomeName(static_cast<Outcome>(code));
        sqlite3_bind_int(raw, 1, code);
        sqlite3_bind_text(raw, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        const int rc = sqlite3_step(raw);
        sqlite3_finalize(raw);
        if (rc != SQLITE_DONE) {
            return Failure(db, "cannot name the outcomes");
        }
    }
    // Only the ten list columns are named here; the source figure codes are added by the step to
    // version 3.
    std::vector<int> columns;
    for (int column = kFirstFigureColumn; column < kFirstFigureColumn + kCheckCount; ++column) {
        columns.push_back(column);
    }
    return FillFigureNames(db, columns);
}

} // namespace

// Equal versions run nothing and return empty.
std::string MigrateHistorySchema(sqlite3* db, int fromVersion, int toVersion) {
    if (fromVersion < 0 || toVersion > kHistorySchemaVersion || fromVersion > toVersion) {
        return "no way from history version " + std::to_string(fromVersion) + " to " +
               std::to_string(toVersion);
    }
    // From 1 to 3: kSteps[1], then FillNames, then version 2 is recorded; then kSteps[2] (empty),
    // FillFigureNames for the source codes, and version 3 is recorded.
    for (int version = fromVersion; version < toVersion; ++version) {
        // Copied so that c_str gives a NUL-terminated string for sqlite3_exec.
        const std::string sql(kSteps[static_cast<std::size_t>(version)]);
        char* message = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            std::string error = "cannot bring the history to version " + std::to_string(version + 1) + ": " +
                                (message != nullptr ? message : sqlite3_errmsg(db));
            sqlite3_free(message);
            return error;
        }
        if (version + 1 == 2) {
            if (std::string error = FillNames(db); !error.empty()) {
                return error;
            }
        }
        if (version + 1 == 3) {
            if (std::string error = FillFigureNames(db, HistorySourceFigureCodes()); !error.empty()) {
                return error;
            }
        }
        // The first step inserts the single row with version 0, so this UPDATE always has a row to
        // change.
        const std::string record = "UPDATE schema_version SET version = " + std::to_string(version + 1);
        if (sqlite3_exec(db, record.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            return Failure(db, "cannot record the history version");
        }
    }
    return {};
}

} // namespace ranq
