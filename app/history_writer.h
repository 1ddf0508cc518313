// Keeps each finished row's figures in the history file, one transaction per row, for the run workflow.
//
// The worker hands each row over and goes on with the next one while a thread of the writer's own commits
// it, so the file's cost (syscalls, locks, the disk) is not the run's. A row is handed over only once the
// row before it is committed, and the end of a run (EndRun) waits for the last one: a crash loses at most
// the row being committed and the row in progress, and by the end of a run its whole history is kept.
//
// A history that cannot be kept never holds a run up: at the first failure of a run (the file cannot be
// created or opened, is damaged, read-only, of another program, or stays locked by another writer past
// the busy time-out) the rest of that run is not written, so a run waits at most one busy time-out for
// the history, and the front end tells the user once (TakeProblem). The next run tries again. The list
// and the result store know nothing of any of this.
//
// Thread-safe: several workers may hand it rows at once.
#pragma once

#include "app/history_checkpointer.h"
#include "app/history_db.h"
#include "app/history_record.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ranq {

// The system clock in history time (milliseconds since 1970 UTC).
[[nodiscard]] HistoryTime HistoryNow();

class HistoryWriter {
public:
    using Clock = std::function<HistoryTime()>;

    struct Options {
        std::string path; // the history file; empty: nothing is ever written (and the first row says so)
        Clock clock;      // empty: HistoryNow
        std::chrono::milliseconds busyTimeout = HistoryDb::kDefaultBusyTimeout;
    };

    explicit HistoryWriter(Options options);
    // Commits a row still handed over, then stops the writer's thread.
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    // Hands one row's figures over, stamped with the clock's time now; waits only while the row before is
    // being committed. See the class comment for failures.
    void Write(const std::string& address, std::vector<HistoryFigure> figures);
    // The end of a run: waits until its rows are committed (or given up); the next row begins a new run,
    // in which a file that failed is opened anew.
    void EndRun();
    // Waits until every row handed over is committed (or given up).
    void Flush();

    // The sentence (UTF-8, naming the file) that tells why the history of the last run is not kept, once:
    // later calls give "" until a later run fails. Waits for the rows handed over first.
    [[nodiscard]] std::string TakeProblem();
    [[nodiscard]] const std::string& Path() const { return options_.path; }

private:
    struct Item {
        std::uint64_t run = 0;
        HistoryRowCheck check;
    };

    void Loop();
    // Keeps one row, with the lock held on entry and on return (it is let go while the file is written).
    void Commit(std::unique_lock<std::mutex>& lock, Item item);
    // Opens the file if need be and appends; the sentence to tell when that failed, else empty.
    [[nodiscard]] std::string Keep(const HistoryRowCheck& check);

    Options options_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Item> handedOver_; // waiting for the writer's thread
    bool committing_ = false;        // the writer's thread works on a row
    bool stopping_ = false;
    std::uint64_t runs_ = 0; // runs ended so far; a row belongs to the run after them
    std::uint64_t run_ = 0;  // of the last row taken
    bool failed_ = false;    // the run run_ writes nothing more
    std::string untold_;     // the failure, until taken
    std::thread thread_;

    // Used by the writer's thread only. The checkpointer is made with the first connection and outlives
    // it (the connection's commits tell it).
    std::unique_ptr<HistoryCheckpointer> checkpointer_;
    std::optional<HistoryDb> db_;
};

} // namespace ranq
