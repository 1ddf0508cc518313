// The figure history: an SQLite database (see history_schema.h) that keeps every figure RANQ ever
// obtained, with its time and outcome. Any number of processes may read and write one file at once: it
// runs in WAL mode (readers never wait for the writer) and a writer waits up to a busy time-out for
// another writer's transaction to end.
//
// One HistoryDb is one connection; it is not thread-safe, so share one only under a lock. No call throws;
// each failure comes back as a status naming what failed.
#pragma once

#include "app/history_record.h"
#include "app/sqlite_handle.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ranq {

struct HistoryStatus {
    bool ok = true;
    std::string error; // what failed, naming the file; empty when ok

    [[nodiscard]] static HistoryStatus Failed(std::string error) {
        return HistoryStatus{false, std::move(error)};
    }
};

struct HistoryOpen;

class HistoryDb {
public:
    static constexpr std::chrono::milliseconds kDefaultBusyTimeout{5000};

    enum class Access {
        Write, // creates the file (and its directory) when missing, brings an older one up to date
        Read,  // never creates; brings an older file up to date when it can be written, else refuses it
    };
    struct Options {
        Access access = Access::Write;
        std::chrono::milliseconds busyTimeout = kDefaultBusyTimeout;
    };

    // Opens the history file at path. See HistoryOpen for what comes back.
    [[nodiscard]] static HistoryOpen Open(const std::string& path, const Options& options);

    HistoryDb(HistoryDb&&) noexcept;
    HistoryDb& operator=(HistoryDb&&) noexcept;
    ~HistoryDb();

    [[nodiscard]] const std::string& Path() const { return path_; }

    // Appends row checks, all in one transaction: either every figure of them is kept or none. The
    // outcomes KeptInHistory refuses are left out. A row check that would fall on the same millisecond
    // as a record of the same address and column already there moves on by a millisecond until it fits,
    // so nothing is ever replaced.
    [[nodiscard]] HistoryStatus Append(std::span<const HistoryRowCheck> rows);
    [[nodiscard]] HistoryStatus Append(const HistoryRowCheck& row) { return Append(std::span(&row, 1)); }

    // Calls each for every record of the address from `since` on (inclusive), oldest first and in column
    // order within a row check; each returns false to stop early. The address is matched as the list
    // matches addresses, ignoring letter case, so all spellings that one list row stood for come back.
    [[nodiscard]] HistoryStatus ForAddress(std::string_view addressAnsi, HistoryTime since,
                                           const std::function<bool(const HistoryRecord&)>& each);
    // Every record from `since` on, address by address (in the order they were first checked), each
    // address's records oldest first.
    [[nodiscard]] HistoryStatus ForAll(HistoryTime since,
                                       const std::function<bool(const HistoryRecord&)>& each);

    // Removes every record older than `before`, address by address in transactions of a bounded size so
    // that another writer never waits long, then every address left without records, and gives the freed
    // space back to the file system. `removed` receives how many records went.
    [[nodiscard]] HistoryStatus Prune(HistoryTime before, std::int64_t& removed);

    // How many records there are; nothing when the database cannot be read.
    [[nodiscard]] std::optional<std::int64_t> RecordCount();

    // From now on this connection's commits leave the write-ahead log to be copied back into the file
    // elsewhere (HistoryCheckpointer): after each commit, committed is told how many pages the log holds.
    void HandOverCheckpoints(std::function<void(int walPages)> committed);

private:
    HistoryDb() = default;
    [[nodiscard]] HistoryStatus Prepare();
    [[nodiscard]] HistoryStatus Failure(std::string_view what) const;
    [[nodiscard]] HistoryStatus Exec(const char* sql, std::string_view what);
    [[nodiscard]] HistoryStatus AppendOne(const HistoryRowCheck& row);
    [[nodiscard]] std::optional<std::int64_t> AddressId(std::string_view ansi, HistoryStatus& status);
    // Reads one address's figures into record (whose address fields the caller has set) and hands each
    // to `each`; stopped tells whether `each` ended the reading.
    [[nodiscard]] HistoryStatus ReadFigures(std::int64_t addressId, HistoryTime since, HistoryRecord& record,
                                            const std::function<bool(const HistoryRecord&)>& each,
                                            bool& stopped);

    std::string path_;
    // SQLite's commit hook points at it, so it lives at one address, and longer than the connection.
    std::unique_ptr<std::function<void(int)>> committed_;
    SqliteConnection db_;
    // Prepared once and reused; declared after db_ so that they are finalized before it closes.
    SqliteStatement findAddress_;
    SqliteStatement insertAddress_;
    SqliteStatement insertFigure_;
    SqliteStatement rowCheckAt_;
    SqliteStatement addressesByFolded_;
    SqliteStatement figuresOfAddress_;
    SqliteStatement allAddresses_;

    friend struct HistoryOpen;
};

// The result of HistoryDb::Open.
struct HistoryOpen {
    enum class Status {
        Opened,
        Missing, // Read access and no file there: no history yet (not an error)
        Failed,  // error says why: cannot be created or opened, not a database, damaged, a database of
                 // another program, written by a newer RANQ, read-only when writing was asked for
    };
    Status status = Status::Failed;
    std::optional<HistoryDb> db;
    std::string error;
};

} // namespace ranq
