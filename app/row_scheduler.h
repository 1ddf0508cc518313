// Checks a run's rows on up to `jobs` threads at once, without any toolkit.
//
// Rows are handed out in list order. Each checked row is reported once, in list order, whatever order the
// threads finish them in, so that what a run leaves behind never depends on timing. A row is not started
// more than `window` rows after the first row not yet reported, which bounds the rows held for reporting
// and the rows a stopped run has finished beyond its first unfinished one. With one job everything runs on
// the calling thread, one row after the other.
#pragma once

#include <cstddef>
#include <functional>
#include <span>

namespace ranq {

// How far a run has come, in rows.
struct RowCounts {
    int total = 0;    // rows the run is to check
    int done = 0;     // rows checked to their end, or cut short by a stop
    int inFlight = 0; // rows being checked now
};

class RowScheduler {
public:
    static constexpr int kMaxJobs = 64;

    struct Hooks {
        // Checks one row on thread `worker` (0 to jobs - 1); true when it was finished, false when a stop
        // cut it short. Rows given to one worker come one after the other.
        std::function<bool(int worker, int row)> checkRow;
        // Asked before each row is handed out (from any worker); true ends the run there: no row starts
        // after it, and the rows under way end by their own stop checks.
        std::function<bool()> stopRequested;
        // Each row checkRow was called for, in list order, one call at a time, from one of the workers.
        // It may finish the row's work (what must follow the rows in list order); false when a stop cut
        // that short: the row then counts as cut short. Unset: every row stays as checkRow left it.
        std::function<bool(int row, bool finished)> rowChecked;
        // The counts after a row started or ended; calls never show a count older than one shown before.
        std::function<void(const RowCounts&)> countsChanged;
    };

    struct Result {
        // Index into the rows of the first one not finished: rows.size() when every row was.
        std::size_t firstUnfinished = 0;
        // The run ended on a stop (by stopRequested, or a row cut short).
        bool stopped = false;
    };

    // window 0: 4 * jobs. jobs is brought into 1..kMaxJobs and to no more than the rows. A worker thread
    // that cannot be started leaves the run to the others; the calling thread always takes part.
    static Result Run(std::span<const int> rows, int jobs, const Hooks& hooks, int window = 0);
};

} // namespace ranq
