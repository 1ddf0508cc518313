/*
 * Keeps the checked figures of addresses in an SQLite file. Open vets the file (regular, marked
 * with this program's application id, at a known version), sets WAL mode for writing, brings old
 * tables up to date inside one write transaction and prepares the statements the other methods
 * reuse. Append stores a batch of row checks in one transaction, adding each new address spelling
 * once; ForAddress and ForAll feed records to a callback that may stop them, each inside one read
 * transaction. Prune deletes old records in batches and returns freed pages, and
 * HandOverCheckpoints passes each commit's log size to a caller's function.
 */
#include "app/history_db.h"

#include "app/ansi_text.h"
#include "app/figure_value.h"
#include "app/history_checkpointer.h"
#include "app/history_schema.h"
#include "util/code_page.h"
#include "util/file_helpers.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace ranq {
namespace {

// About how many records one pruning transaction removes (it removes whole addresses' old records), so
// that a writer waiting for it does not wait long.
constexpr int kPruneBatch = 20000;
// The page cache of one connection: enough for the upper levels of a history of ten million records.
constexpr int kCacheKibibytes = 8192;

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ASCII bytes are the same in GBK and UTF-8, so only text holding a byte of 0x80 or above is
// converted.
std::string ToUtf8(std::string_view ansi) {
    return IsAscii(ansi) ? std::string(ansi) : AnsiToUtf8(ansi);
}

// A NULL column reads as empty. The view points into SQLite's own buffer, valid only until the
// statement steps again or is reset, so callers copy it at once.
std::string_view ColumnText(sqlite3_stmt* statement, int column) {
    const auto* text = sqlite3_column_text(statement, column);
    if (text == nullptr) {
        return {};
    }
    return {reinterpret_cast<const char*>(text),
            static_cast<std::size_t>(sqlite3_column_bytes(statement, column))};
}

// As ColumnText; SQLite returns a null pointer for a zero-length blob too, so an empty address
// reads back as empty.
std::string_view ColumnBlob(sqlite3_stmt* statement, int column) {
    const void* blob = sqlite3_column_blob(statement, column);
    if (blob == nullptr) {
        return {};
    }
    return {static_cast<const char*>(blob),
            static_cast<std::size_t>(sqlite3_column_bytes(statement, column))};
}

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so a temporary such as ToUtf8's
// result may be passed.
void BindText(sqlite3_stmt* statement, int index, std::string_view text) {
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Addresses are blobs, so the equality in the address lookups compares the GBK bytes exactly.
void BindBlob(sqlite3_stmt* statement, int index, std::string_view bytes) {
    // A zero-length blob, not NULL: an empty address is still an address.
    sqlite3_bind_blob(statement, index, bytes.empty() ? "" : bytes.data(), static_cast<int>(bytes.size()),
                      SQLITE_TRANSIENT);
}

// Resets a reused statement when the scope ends, whatever the way out.
class StatementScope {
public:
    explicit StatementScope(sqlite3_stmt* statement) : statement_(statement) {}
    // Clearing the bindings matters for insertFigure_, whose value and detail are bound only for
    // some figures: without it one figure's value would be written again for the next.
    ~StatementScope() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    StatementScope(const StatementScope&) = delete;
    StatementScope& operator=(const StatementScope&) = delete;

private:
    sqlite3_stmt* statement_;
};

// Rolls an open transaction back unless it was committed.
class Transaction {
public:
    // A transaction counts as open only after Begin succeeded, so the destructor's ROLLBACK covers
    // every early return between Begin and Commit.
    explicit Transaction(sqlite3* db) : db_(db) {}
    ~Transaction() {
        if (open_) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    [[nodiscard]] int Begin(const char* sql) {
        const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
        open_ = rc == SQLITE_OK;
        return rc;
    }
    // After a successful COMMIT, or one after which SQLite is back in autocommit, there is nothing
    // left for the destructor to roll back.
    [[nodiscard]] int Commit() {
        const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        // A failed COMMIT (SQLITE_BUSY) leaves the transaction open; the destructor rolls it back.
        open_ = rc != SQLITE_OK && sqlite3_get_autocommit(db_) == 0;
        return rc;
    }

private:
    sqlite3* db_;
    bool open_ = false;
};

// Gives the first column of the first row. rc ends as SQLITE_OK both with a row and with none, so
// a nullopt with rc SQLITE_OK means an empty result, and any other rc is the error.
std::optional<std::int64_t> QueryInteger(sqlite3* db, const char* sql, int& rc) {
    sqlite3_stmt* raw = nullptr;
    rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    const SqliteStatement statement(raw);
    if (rc != SQLITE_OK) {
        return std::nullopt;
    }
    rc = sqlite3_step(raw);
    if (rc == SQLITE_ROW) {
        rc = SQLITE_OK;
        return sqlite3_column_int64(raw, 0);
    }
    if (rc == SQLITE_DONE) {
        rc = SQLITE_OK;
    }
    return std::nullopt;
}

// The version the file's tables are at: 0 for a file without tables, -1 for tables without a version (a
// damaged file). rc tells whether the file could be read.
int ReadVersion(sqlite3* db, int& rc) {
    if (QueryInteger(db, "SELECT count(*) FROM sqlite_schema WHERE name = 'schema_version'", rc).value_or(0) >
        0) {
        // A version table without a row is damaged: LIMIT 1 finds nothing with rc SQLITE_OK, and
        // value_or turns that into -1.
        return static_cast<int>(
            QueryInteger(db, "SELECT version FROM schema_version LIMIT 1", rc).value_or(-1));
    }
    // Reached when the version table is missing, or when looking for it failed; then rc is not
    // SQLITE_OK, 0 is returned and the caller reports the error from rc.
    if (rc == SQLITE_OK && QueryInteger(db, "SELECT count(*) FROM sqlite_schema", rc).value_or(0) > 0) {
        return -1;
    }
    return 0;
}

HistoryOpen OpenFailed(std::string error) {
    HistoryOpen result;
    result.status = HistoryOpen::Status::Failed;
    result.error = std::move(error);
    return result;
}

} // namespace

HistoryDb::HistoryDb(HistoryDb&&) noexcept = default;
HistoryDb& HistoryDb::operator=(HistoryDb&&) noexcept = default;
HistoryDb::~HistoryDb() = default;

HistoryOpen HistoryDb::Open(const std::string& path, const Options& options) {
    const std::string named = "history file " + path;
    // An empty path is refused before anything touches the file system.
    if (path.empty()) {
        return OpenFailed("no place for the history file");
    }
    const bool write = options.access == Access::Write;
    struct stat info {};
    const bool exists = ::stat(path.c_str(), &info) == 0;
    // A path that does not exist passes here; a directory, device or pipe is refused.
    if (exists && !S_ISREG(info.st_mode)) {
        return OpenFailed(named + ": not a regular file");
    }
    // Reading a path that is absent or of zero bytes reports Missing without opening it, so a read
    // never creates a file.
    if (!write && (!exists || info.st_size == 0)) {
        HistoryOpen missing;
        missing.status = HistoryOpen::Status::Missing;
        return missing;
    }
    if (write && !exists) {
        // Any failure to make the directories shows up as the open failure below.
        CreateDirectoryPath(ContainingDirectory(path));
    }

    HistoryDb history;
    history.path_ = path;
    // NOMUTEX leaves the connection without SQLite's own locking: it must be used by one thread at
    // a time.
    const int flags = SQLITE_OPEN_READWRITE | (write ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    history.db_.reset(raw);
    // Only read access falls back to a read-only open; a writer that cannot open read-write fails.
    if (rc != SQLITE_OK && !write) {
        // Reading needs no write access to the file.
        raw = nullptr;
        rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        history.db_.reset(raw);
    }
    if (rc != SQLITE_OK) {
        // raw is null when SQLite could not even make a connection object; then the message comes
        // from the code alone.
        return OpenFailed(named +
                          ": cannot open it: " + (raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
    }
    sqlite3* db = history.db_.get();
    sqlite3_extended_result_codes(db, 1);
    // The timeout in milliseconds, clamped to 0 through 600000 before the cast to int: a negative
    // value makes a busy file fail at once, and anything above ten minutes becomes ten minutes.
    sqlite3_busy_timeout(db,
                         static_cast<int>(std::clamp<std::int64_t>(options.busyTimeout.count(), 0, 600'000)));
    const bool readOnly = sqlite3_db_readonly(db, "main") == 1;
    // SQLITE_OPEN_READWRITE silently opens a write-protected file read-only, which is caught here
    // for write access.
    if (write && readOnly) {
        return OpenFailed(named + ": it is read-only");
    }

    // What is in the file: ours, empty, or something else. Both looked at in one read transaction, so that
    // a file another process is making a history of (mark and tables in one commit) is seen either empty
    // or whole, never as tables without the mark.
    Transaction look(db);
    if (look.Begin("BEGIN") != SQLITE_OK) {
        return OpenFailed(named + ": cannot read it: " + sqlite3_errmsg(db));
    }
    const std::optional<std::int64_t> applicationId = QueryInteger(db, "PRAGMA application_id", rc);
    if (rc != SQLITE_OK) {
        return OpenFailed(named + ": cannot read it: " + sqlite3_errmsg(db));
    }
    const std::optional<std::int64_t> objects = QueryInteger(db, "SELECT count(*) FROM sqlite_schema", rc);
    if (rc != SQLITE_OK) {
        return OpenFailed(named + ": cannot read it: " + sqlite3_errmsg(db));
    }
    (void)look.Commit();
    const bool empty = objects.value_or(0) == 0;
    // A file with tables but another application id belongs to someone else and is never changed.
    if (!empty && applicationId.value_or(0) != kHistoryApplicationId) {
        return OpenFailed(named + ": it is a database of another program; it is left as it is");
    }
    // An empty file is turned into a history only by a writer that can write.
    if (empty && (readOnly || !write)) {
        // Reading never makes a file into a history.
        HistoryOpen missing;
        missing.status = HistoryOpen::Status::Missing;
        return missing;
    }

    // Readers never wait for the writer, and a commit waits for no disk flush: a crash of the process
    // loses nothing committed; a crash of the machine may lose the last commits, never the file.
    const auto writeMode = [&]() -> std::string {
        // Returns an error text, empty on success; used for write access and again by a reader
        // that must bring an old file up to date.
        if (empty) {
            // Only possible before the first table: freed pages go back to the file system on pruning.
            (void)history.Exec("PRAGMA auto_vacuum = INCREMENTAL", "");
        }
        (void)QueryInteger(db, "PRAGMA journal_mode = WAL", rc);
        if (rc != SQLITE_OK) {
            return named + ": cannot switch it to WAL mode: " + sqlite3_errmsg(db);
        }
        if (sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr) != SQLITE_OK) {
            return named + ": cannot set its sync mode: " + sqlite3_errmsg(db);
        }
        return {};
    };
    if (write) {
        if (std::string error = writeMode(); !error.empty()) {
            return OpenFailed(error);
        }
    }
    // A negative cache_size counts kibibytes: -8192 is 8 MiB. A failure only leaves SQLite's
    // default.
    const std::string cache = "PRAGMA cache_size = -" + std::to_string(kCacheKibibytes);
    (void)history.Exec(cache.c_str(), "");

    // The version as it stands, read without the write lock: most opens find the file up to date.
    int version = 0;
    {
        // This read transaction ends at the scope's end through the destructor's ROLLBACK, which
        // for a read only drops the snapshot.
        Transaction reading(db);
        if (reading.Begin("BEGIN") != SQLITE_OK) {
            return OpenFailed(named + ": cannot begin: " + sqlite3_errmsg(db));
        }
        version = ReadVersion(db, rc);
        if (rc != SQLITE_OK) {
            return OpenFailed(named + ": cannot read its version: " + sqlite3_errmsg(db));
        }
    }
    // Only versions from 0 up to the current one less one take steps; -1 and newer versions fall
    // through to the checks below.
    if (version < kHistorySchemaVersion && version >= 0) {
        if (readOnly) {
            return OpenFailed(named + ": it is of an older version and read-only, so it cannot be brought up "
                                      "to date");
        }
        // A reader upgrading a file switches it to WAL first, as a writer would.
        if (!write) {
            if (std::string error = writeMode(); !error.empty()) {
                return OpenFailed(error);
            }
        }
        // The steps in one write transaction, the version read again inside it, so that two processes
        // opening an old or a new file at once cannot both take the steps.
        Transaction transaction(db);
        // IMMEDIATE takes the write lock at once: a second process opening the same empty file
        // waits up to the busy timeout, then reads the version the first wrote and takes no step.
        if (transaction.Begin("BEGIN IMMEDIATE") != SQLITE_OK) {
            return OpenFailed(named + ": cannot begin: " + sqlite3_errmsg(db));
        }
        version = ReadVersion(db, rc);
        if (rc != SQLITE_OK) {
            return OpenFailed(named + ": cannot read its version: " + sqlite3_errmsg(db));
        }
        // Version 0 means no tables: the mark goes into the same commit as the tables, as the
        // reading check above relies on.
        if (version == 0) {
            const std::string id = "PRAGMA application_id = " + std::to_string(kHistoryApplicationId);
            if (HistoryStatus status = history.Exec(id.c_str(), "cannot mark it"); !status.ok) {
                return OpenFailed(status.error);
            }
        }
        // Tested again because the version read inside the lock may differ from the first read.
        if (version >= 0 && version < kHistorySchemaVersion) {
            if (std::string error = MigrateHistorySchema(db, version, kHistorySchemaVersion);
                !error.empty()) {
                return OpenFailed(named + ": " + error);
            }
            version = kHistorySchemaVersion;
        }
        // A failed commit is rolled back by the destructor, leaving the file as it was before the
        // steps.
        if (transaction.Commit() != SQLITE_OK) {
            return OpenFailed(named + ": cannot commit: " + sqlite3_errmsg(db));
        }
    }
    // Checked after the steps, since the version read under the lock may be -1 or newer.
    if (version < 0) {
        return OpenFailed(named + ": it has no valid version; it is left as it is");
    }
    if (version > kHistorySchemaVersion) {
        return OpenFailed(named + ": it was written by a newer RANQ (history version " +
                          std::to_string(version) + "); it is left as it is");
    }
    if (HistoryStatus status = history.Prepare(); !status.ok) {
        return OpenFailed(status.error);
    }
    HistoryOpen result;
    result.status = HistoryOpen::Status::Opened;
    result.db = std::move(history);
    return result;
}

// sqlite3_errmsg describes the connection's latest failure, so this is called right after the call
// that failed.
HistoryStatus HistoryDb::Failure(std::string_view what) const {
    return HistoryStatus::Failed("history file " + path_ + ": " + std::string(what) + ": " +
                                 sqlite3_errmsg(db_.get()));
}

// Callers that ignore the result pass an empty what.
HistoryStatus HistoryDb::Exec(const char* sql, std::string_view what) {
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return Failure(what);
    }
    return {};
}

// PERSISTENT tells SQLite the statements live long; each is stepped again and again through
// StatementScope. raw is null after a failed prepare, and finalizing a null pointer does nothing;
// statements prepared before the failure stay in their members.
HistoryStatus HistoryDb::Prepare() {
    const struct {
        SqliteStatement* target;
        const char* sql;
    } statements[] = {
        {&findAddress_, "SELECT id FROM address WHERE ansi = ?1"},
        {&insertAddress_, "INSERT INTO address(ansi, folded, utf8) VALUES (?1, ?2, ?3)"},
        {&insertFigure_,
         "INSERT INTO figure(address_id, checked_at, list_column, text, value, outcome, detail) "
         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT DO NOTHING"},
        {&rowCheckAt_, "SELECT 1 FROM figure WHERE address_id = ?1 AND checked_at = ?2 LIMIT 1"},
        {&addressesByFolded_, "SELECT id, ansi, utf8 FROM address WHERE folded = ?1 ORDER BY id"},
        {&figuresOfAddress_, "SELECT checked_at, list_column, text, value, outcome, detail FROM figure "
                             "WHERE address_id = ?1 AND checked_at >= ?2 ORDER BY checked_at, list_column"},
        {&allAddresses_, "SELECT id, ansi, utf8 FROM address ORDER BY id"},
    };
    for (const auto& [target, sql] : statements) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v3(db_.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr) != SQLITE_OK) {
            sqlite3_finalize(raw);
            return Failure("cannot prepare its statements");
        }
        target->reset(raw);
    }
    return {};
}

// Gives the id of the exact byte spelling, adding it with its folded and UTF-8 forms when new.
// Called from AppendOne inside Append's IMMEDIATE transaction, so no other writer can add the same
// spelling between the lookup and the insert.
std::optional<std::int64_t> HistoryDb::AddressId(std::string_view ansi, HistoryStatus& status) {
    {
        sqlite3_stmt* find = findAddress_.get();
        // The lookup's scope closes first, so its statement is reset before the insert runs.
        const StatementScope scope(find);
        BindBlob(find, 1, ansi);
        const int rc = sqlite3_step(find);
        if (rc == SQLITE_ROW) {
            return sqlite3_column_int64(find, 0);
        }
        if (rc != SQLITE_DONE) {
            status = Failure("cannot look up an address");
            return std::nullopt;
        }
    }
    sqlite3_stmt* insert = insertAddress_.get();
    const StatementScope scope(insert);
    BindBlob(insert, 1, ansi);
    BindBlob(insert, 2, FoldAnsiCase(ansi));
    BindText(insert, 3, ToUtf8(ansi));
    if (sqlite3_step(insert) != SQLITE_DONE) {
        status = Failure("cannot add an address");
        return std::nullopt;
    }
    // The rowid that this connection's insert just gave the new address.
    return sqlite3_last_insert_rowid(db_.get());
}

HistoryStatus HistoryDb::AppendOne(const HistoryRowCheck& row) {
    const bool anyKept = std::any_of(row.figures.begin(), row.figures.end(),
                                     [](const HistoryFigure& f) { return KeptInHistory(f.outcome.kind); });
    // A row check whose figures are all of kinds not kept adds nothing, not even its address.
    if (!anyKept) {
        return {};
    }
    HistoryStatus status;
    const std::optional<std::int64_t> id = AddressId(row.address, status);
    if (!id) {
        return status;
    }
    // The row check takes the first free millisecond from its time on.
    HistoryTime time = row.time;
    // Example: when this address already has a check at time 1000, the row takes 1001 (or later),
    // so two checks within one millisecond stay apart.
    for (;;) {
        sqlite3_stmt* at = rowCheckAt_.get();
        const StatementScope scope(at);
        sqlite3_bind_int64(at, 1, *id);
        sqlite3_bind_int64(at, 2, time);
        const int rc = sqlite3_step(at);
        if (rc == SQLITE_DONE) {
            break;
        }
        if (rc != SQLITE_ROW) {
            return Failure("cannot look for an earlier check");
        }
        ++time;
    }
    sqlite3_stmt* insert = insertFigure_.get();
    for (const HistoryFigure& figure : row.figures) {
        if (!KeptInHistory(figure.outcome.kind)) {
            continue;
        }
        const StatementScope scope(insert);
        sqlite3_bind_int64(insert, 1, *id);
        sqlite3_bind_int64(insert, 2, time);
        sqlite3_bind_int(insert, 3, figure.column);
        BindText(insert, 4, ToUtf8(figure.text));
        // The number column stays NULL unless FigureValue reads the text: "1,234" stores 1234, a
        // text with a unit stores NULL.
        if (const std::optional<std::int64_t> value = FigureValue(figure.text)) {
            sqlite3_bind_int64(insert, 5, *value);
        }
        // Stored as the enum's integer, read back with a range check by ReadFigures.
        sqlite3_bind_int(insert, 6, static_cast<int>(figure.outcome.kind));
        if (!figure.outcome.detail.empty()) {
            BindText(insert, 7, figure.outcome.detail);
        }
        if (sqlite3_step(insert) != SQLITE_DONE) {
            return Failure("cannot add a figure");
        }
    }
    return {};
}

// Either every row of rows is stored or none: any failure returns while the transaction is still
// open, and its destructor rolls back the rows added before.
HistoryStatus HistoryDb::Append(std::span<const HistoryRowCheck> rows) {
    Transaction transaction(db_.get());
    if (transaction.Begin("BEGIN IMMEDIATE") != SQLITE_OK) {
        return Failure("cannot begin writing");
    }
    for (const HistoryRowCheck& row : rows) {
        if (HistoryStatus status = AppendOne(row); !status.ok) {
            return status;
        }
    }
    if (transaction.Commit() != SQLITE_OK) {
        return Failure("cannot commit");
    }
    return {};
}

// Steps one address's figures from since on, in time and then column order, refilling the caller's
// record each time; the caller sets record.address. stopped tells the caller that each asked to
// stop.
HistoryStatus HistoryDb::ReadFigures(std::int64_t addressId, HistoryTime since, HistoryRecord& record,
                                     const std::function<bool(const HistoryRecord&)>& each, bool& stopped) {
    sqlite3_stmt* read = figuresOfAddress_.get();
    const StatementScope scope(read);
    sqlite3_bind_int64(read, 1, addressId);
    sqlite3_bind_int64(read, 2, since);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(read)) == SQLITE_ROW) {
        record.time = sqlite3_column_int64(read, 0);
        record.column = sqlite3_column_int(read, 1);
        record.text.assign(ColumnText(read, 2));
        record.value.reset();
        if (sqlite3_column_type(read, 3) == SQLITE_INTEGER) {
            record.value = sqlite3_column_int64(read, 3);
        }
        const int code = sqlite3_column_int(read, 4);
        // A code outside 0 to kOutcomeCount - 1 reads as Unknown.
        record.outcome = code >= 0 && code < kOutcomeCount ? static_cast<Outcome>(code) : Outcome::Unknown;
        record.detail.assign(ColumnText(read, 5));
        if (!each(record)) {
            stopped = true;
            return {};
        }
    }
    if (rc != SQLITE_DONE) {
        return Failure("cannot read the figures");
    }
    return {};
}

// Reads the records of every stored spelling whose fold equals the fold of addressAnsi, so "A.com"
// and "a.com" are read together.
HistoryStatus HistoryDb::ForAddress(std::string_view addressAnsi, HistoryTime since,
                                    const std::function<bool(const HistoryRecord&)>& each) {
    // One read transaction: a writer committing meanwhile is not half seen.
    Transaction transaction(db_.get());
    if (transaction.Begin("BEGIN") != SQLITE_OK) {
        return Failure("cannot begin reading");
    }
    struct Spelling {
        std::int64_t id;
        std::string ansi;
        std::string utf8;
    };
    std::vector<Spelling> spellings;
    {
        sqlite3_stmt* find = addressesByFolded_.get();
        const StatementScope scope(find);
        BindBlob(find, 1, FoldAnsiCase(addressAnsi));
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(find)) == SQLITE_ROW) {
            spellings.push_back({sqlite3_column_int64(find, 0), std::string(ColumnBlob(find, 1)),
                                 std::string(ColumnText(find, 2))});
        }
        if (rc != SQLITE_DONE) {
            return Failure("cannot look up the address");
        }
    }
    bool stopped = false;
    HistoryRecord record;
    // One spelling streams straight to each; none or several go through the merge below, which for
    // none calls each not at all.
    if (spellings.size() == 1) {
        record.address = std::make_shared<const HistoryAddress>(
            HistoryAddress{std::move(spellings.front().ansi), std::move(spellings.front().utf8)});
        // On failure the transaction is left for the destructor to end.
        HistoryStatus status = ReadFigures(spellings.front().id, since, record, each, stopped);
        (void)transaction.Commit();
        return status;
    }
    // Several spellings of one address: their records merged in time order.
    std::vector<HistoryRecord> records;
    for (Spelling& spelling : spellings) {
        record.address = std::make_shared<const HistoryAddress>(
            HistoryAddress{std::move(spelling.ansi), std::move(spelling.utf8)});
        // Every record of every spelling is held in memory before sorting; this callback never
        // stops the reading.
        HistoryStatus status = ReadFigures(
            spelling.id, since, record,
            [&records](const HistoryRecord& read) {
                records.push_back(read);
                return true;
            },
            stopped);
        if (!status.ok) {
            return status;
        }
    }
    (void)transaction.Commit();
    // Stable, so records with equal time and column keep spelling order, which is ascending id.
    std::stable_sort(records.begin(), records.end(), [](const HistoryRecord& a, const HistoryRecord& b) {
        return a.time != b.time ? a.time < b.time : a.column < b.column;
    });
    for (const HistoryRecord& record : records) {
        if (!each(record)) {
            break;
        }
    }
    return {};
}

// Goes address by address in id order, each address's records in time order, so records of
// different addresses are not in one time order.
HistoryStatus HistoryDb::ForAll(HistoryTime since, const std::function<bool(const HistoryRecord&)>& each) {
    Transaction transaction(db_.get());
    if (transaction.Begin("BEGIN") != SQLITE_OK) {
        return Failure("cannot begin reading");
    }
    sqlite3_stmt* addresses = allAddresses_.get();
    const StatementScope scope(addresses);
    int rc = SQLITE_ROW;
    bool stopped = false;
    HistoryRecord record;
    while (!stopped && (rc = sqlite3_step(addresses)) == SQLITE_ROW) {
        record.address = std::make_shared<const HistoryAddress>(
            HistoryAddress{std::string(ColumnBlob(addresses, 1)), std::string(ColumnText(addresses, 2))});
        HistoryStatus status = ReadFigures(sqlite3_column_int64(addresses, 0), since, record, each, stopped);
        if (!status.ok) {
            return status;
        }
    }
    // A stop leaves rc at SQLITE_ROW, which is no error.
    if (!stopped && rc != SQLITE_DONE) {
        return Failure("cannot read the addresses");
    }
    (void)transaction.Commit();
    return {};
}

// The batch is checked only between addresses: with kPruneBatch 20000, an address with 50000 old
// records is removed by one statement in one transaction.
HistoryStatus HistoryDb::Prune(HistoryTime before, std::int64_t& removed) {
    removed = 0;
    sqlite3* db = db_.get();
    // Address by address, each address's old records one range of the file; a transaction ends once it
    // has removed a batch's worth.
    std::vector<std::int64_t> ids;
    {
        sqlite3_stmt* addresses = allAddresses_.get();
        const StatementScope scope(addresses);
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(addresses)) == SQLITE_ROW) {
            ids.push_back(sqlite3_column_int64(addresses, 0));
        }
        if (rc != SQLITE_DONE) {
            return Failure("cannot read the addresses");
        }
    }
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "DELETE FROM figure WHERE address_id = ?1 AND checked_at < ?2", -1, &raw,
                           nullptr) != SQLITE_OK) {
        return Failure("cannot prepare pruning");
    }
    const SqliteStatement erase(raw);
    // Each pass of this loop is one transaction, resumed at next.
    for (std::size_t next = 0; next < ids.size();) {
        Transaction transaction(db);
        if (transaction.Begin("BEGIN IMMEDIATE") != SQLITE_OK) {
            return Failure("cannot begin pruning");
        }
        std::int64_t gone = 0;
        for (; next < ids.size() && gone < kPruneBatch; ++next) {
            const StatementScope scope(erase.get());
            sqlite3_bind_int64(erase.get(), 1, ids[next]);
            sqlite3_bind_int64(erase.get(), 2, before);
            if (sqlite3_step(erase.get()) != SQLITE_DONE) {
                return Failure("cannot prune");
            }
            // The records the last DELETE removed.
            gone += sqlite3_changes64(db);
        }
        if (transaction.Commit() != SQLITE_OK) {
            return Failure("cannot commit pruning");
        }
        // removed counts only committed batches, so after a later failure it still tells what is
        // gone.
        removed += gone;
    }
    // Runs after all batches in a transaction of its own: an address whose every record was pruned
    // goes too.
    if (HistoryStatus status = Exec("DELETE FROM address WHERE NOT EXISTS "
                                    "(SELECT 1 FROM figure WHERE figure.address_id = address.id)",
                                    "cannot remove the addresses left without records");
        !status.ok) {
        return status;
    }
    // The freed pages go back to the file system a bounded number at a time, each step a transaction of
    // its own, so that another writer never waits long.
    for (int rc = SQLITE_OK;;) {
        // Each step returns at most 2000 free pages; the loop ends once none are left or the count
        // cannot be read.
        if (HistoryStatus status =
                Exec("PRAGMA incremental_vacuum(2000)", "cannot give the freed space back");
            !status.ok) {
            return status;
        }
        if (QueryInteger(db, "PRAGMA freelist_count", rc).value_or(0) == 0 || rc != SQLITE_OK) {
            break;
        }
    }
    // Shrinks the write-ahead log the pruning filled; when a reader keeps it busy it shrinks later.
    (void)Exec("PRAGMA wal_checkpoint(TRUNCATE)", "");
    return {};
}

// committed_ lives on the heap, so the pointer SQLite holds stays put when the HistoryDb is moved.
// The hook runs after each commit with the pages in the log.
void HistoryDb::HandOverCheckpoints(std::function<void(int walPages)> committed) {
    committed_ = std::make_unique<std::function<void(int)>>(std::move(committed));
    // A log that grew long while the copies lagged is cut down when it starts over.
    const std::string limit =
        "PRAGMA journal_size_limit = " + std::to_string(HistoryCheckpointer::kLogSizeLimit);
    (void)Exec(limit.c_str(), "");
    // Replaces SQLite's own hook, which copies the log back inside the commit that fills it.
    sqlite3_wal_hook(
        db_.get(),
        [](void* hook, sqlite3*, const char*, int pages) {
            (*static_cast<std::function<void(int)>*>(hook))(pages);
            // A WAL hook that returned an error code would make the committing statement report
            // that error.
            return SQLITE_OK;
        },
        committed_.get());
}

// nullopt when the count cannot be read; a successful count always has its one row.
std::optional<std::int64_t> HistoryDb::RecordCount() {
    int rc = SQLITE_OK;
    std::optional<std::int64_t> count = QueryInteger(db_.get(), "SELECT count(*) FROM figure", rc);
    return rc == SQLITE_OK ? count : std::nullopt;
}

} // namespace ranq
