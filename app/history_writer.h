// Keeps each finished row's figures in the history file, one transaction per row, for the run workflow.
//
// A history that cannot be kept never holds a run up: at the first failure of a run (the file cannot be
// created or opened, is damaged, read-only, of another program, or stays locked by another writer past
// the busy time-out) the rest of that run is not written, so a run waits at most one busy time-out for
// the history, and the front end tells the user once (TakeProblem). The next run tries again. The list
// and the result store know nothing of any of this.
//
// Thread-safe: several workers may hand it rows at once.
#pragma once

#include "app/finished_row.h"
#include "app/history_db.h"
#include "app/history_record.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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

    // Keeps the row's figures, stamped with the clock's time. A row of another run than the last one
    // starts that run: a file that failed is opened anew. See the class comment for failures.
    void Write(const FinishedRow& row);

    // The sentence (UTF-8, naming the file) that tells why the history of the current run is not kept,
    // once: later calls give "" until a later run fails.
    [[nodiscard]] std::string TakeProblem();
    [[nodiscard]] const std::string& Path() const { return options_.path; }

private:
    // Opens the file if need be and appends; the sentence to tell when that failed, else empty.
    [[nodiscard]] std::string Keep(const HistoryRowCheck& check);

    Options options_;
    std::mutex mutex_;
    std::optional<HistoryDb> db_;
    std::uint64_t run_ = 0;
    bool failed_ = false; // this run writes nothing more
    std::string untold_;  // the failure, until taken
};

// A RowObserver that hands rows to the writer, keeping it alive as long as the observer lives.
[[nodiscard]] RowObserver HistoryObserver(std::shared_ptr<HistoryWriter> writer);

} // namespace ranq
