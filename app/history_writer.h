// Keeps each finished row's figures in the history file, for the run workflow.
//
// The worker hands each row over and goes on with the next one while a thread of the writer's own commits
// it, so the file's cost (syscalls, locks, the disk) is not the run's. A row handed over to an idle writer
// is committed at once, in a transaction of its own. Rows that finish while the writer works, or within
// kCommitPause of its last commit, are committed together in the next transaction: rows that come faster
// than that (the service simulator answers a row in a millisecond or two) cost one wake-up and one commit
// per pause instead of one per row. Rows of real services take far longer than the pause, so each is
// committed on its own as it finishes. A crash thus loses the row in progress and the rows not committed
// yet: those finished in the last kCommitPause, or while a commit waited for another writer's lock;
// never part of a row. The end of a run (EndRun) waits for its last rows.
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
#include <cstddef>
#include <cstdint>
#include <deque>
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

    // Rows that come within this time of a commit wait for the next one.
    static constexpr std::chrono::milliseconds kCommitPause{20};
    // At most this many rows are committed in one transaction, and at most kMaxWaiting wait for the
    // writer (a worker that hands one more over waits until there is room).
    static constexpr std::size_t kMaxBatch = 256;
    static constexpr std::size_t kMaxWaiting = 4 * kMaxBatch;

    explicit HistoryWriter(Options options);
    // Commits the rows still handed over, then stops the writer's thread.
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    // Hands one row's figures over, stamped with the clock's time now; waits only while kMaxWaiting rows
    // wait for the writer. See the class comment for failures.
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
    // Takes the waiting rows of the first waiting one's run (at most kMaxBatch) and keeps them in one
    // transaction, with the lock held on entry and on return (it is let go while the file is written).
    void CommitWaiting(std::unique_lock<std::mutex>& lock);
    // Opens the file if need be and appends; the sentence to tell when that failed, else empty.
    [[nodiscard]] std::string Keep(const std::vector<HistoryRowCheck>& rows);
    // Waits until no row waits or is being committed.
    void WaitUntilKept(std::unique_lock<std::mutex>& lock);

    Options options_;

    std::mutex mutex_;
    std::condition_variable work_; // the writer's thread waits on it for rows (or for its pause to end)
    std::condition_variable kept_; // workers and Flush wait on it for the writer
    std::deque<Item> waiting_;     // handed over, for the writer's thread
    bool idle_ = false;            // the writer's thread waits for a row to come
    bool committing_ = false;      // the writer's thread works on rows taken from waiting_
    int hurried_ = 0;              // callers waiting for every row to be kept: no pause now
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
