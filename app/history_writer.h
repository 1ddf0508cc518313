// Keeps each finished row's figures in the history file, one transaction per row, for the run workflow.
//
// A history that cannot be kept never holds a run up: the first failure of a run (the file cannot be
// created or opened, is damaged, read-only, of another program, or stays locked by another writer past
// the busy time-out) is told once through the notice, and the rest of that run is not written, so the run
// waits at most one busy time-out for the history. The next run tries again. The list and the result
// store know nothing of any of this.
//
// Thread-safe: several workers may hand it rows at once.
#pragma once

#include "app/finished_row.h"
#include "app/history_db.h"
#include "app/history_record.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace ranq {

// The system clock in history time (milliseconds since 1970 UTC).
[[nodiscard]] HistoryTime HistoryNow();

class HistoryWriter {
public:
    using Clock = std::function<HistoryTime()>;
    // Told once per run, on the thread that hit the failure: one sentence (UTF-8) naming the file.
    using Notice = std::function<void(const std::string& sentence)>;

    struct Options {
        std::string path; // the history file; empty: nothing is ever written (and the first row says so)
        Clock clock;      // empty: HistoryNow
        std::chrono::milliseconds busyTimeout = HistoryDb::kDefaultBusyTimeout;
        Notice notice; // may be empty
    };

    explicit HistoryWriter(Options options);

    // A new run: its first failure will be told again, and a file that failed is opened anew.
    void BeginRun();
    // Keeps the row's figures, stamped with the clock's time. See the class comment for failures.
    void Write(const FinishedRow& row);
    // A RowObserver that hands rows to this writer, which must outlive it.
    [[nodiscard]] RowObserver Observer();

    // This run's failure, as told; empty while all went well.
    [[nodiscard]] std::string Problem() const;
    [[nodiscard]] const std::string& Path() const { return options_.path; }

private:
    // Opens the file if need be and appends; the sentence to tell when that failed, else empty.
    [[nodiscard]] std::string Keep(const HistoryRowCheck& check);

    Options options_;
    mutable std::mutex mutex_;
    std::optional<HistoryDb> db_;
    std::string problem_; // non-empty: this run writes nothing more
};

} // namespace ranq
