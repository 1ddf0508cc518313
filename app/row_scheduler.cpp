#include "app/row_scheduler.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ranq {
namespace {

// What became of a row handed out.
enum class Slot : std::uint8_t { Free, Running, Finished, CutShort, NotChecked };

// One run of the scheduler: positions are indices into the rows, handed out in order.
class RowRun {
public:
    RowRun(std::span<const int> rows, std::size_t window, const RowScheduler::Hooks& hooks)
        : rows_(rows), hooks_(hooks), window_(window), slots_(window, Slot::Free) {}

    void Work(int worker) {
        std::unique_lock lock(mutex_);
        for (;;) {
            room_.wait(lock,
                       [this] { return stopping_ || next_ >= rows_.size() || next_ < reported_ + window_; });
            if (stopping_ || next_ >= rows_.size()) {
                return;
            }
            const std::size_t position = next_++;
            SlotOf(position) = Slot::Running;
            lock.unlock();
            // As with one worker, the stop is looked at before each row; a stop another worker saw counts
            // too, since each stop request is seen only once.
            const bool asked = hooks_.stopRequested && hooks_.stopRequested();
            lock.lock();
            if (asked || stopping_) {
                Stopping();
                SlotOf(position) = Slot::NotChecked;
                ReportSettled(lock);
                continue;
            }
            lock.unlock();
            Count(+1, 0);
            const bool finished = hooks_.checkRow(worker, rows_[position]);
            Count(-1, 1);
            lock.lock();
            if (!finished) {
                Stopping();
            }
            SlotOf(position) = finished ? Slot::Finished : Slot::CutShort;
            ReportSettled(lock);
        }
    }

    [[nodiscard]] RowScheduler::Result Result() const {
        const std::lock_guard lock(mutex_);
        return RowScheduler::Result{frontier_, stopping_};
    }

private:
    Slot& SlotOf(std::size_t position) { return slots_[position % window_]; }

    // With the lock held: no row starts from now on.
    void Stopping() {
        stopping_ = true;
        room_.notify_all();
    }

    // Reports the settled rows from the first unreported one on, in order, unless another worker is doing
    // so already (it then reports this one too, since it looks again after each row).
    void ReportSettled(std::unique_lock<std::mutex>& lock) {
        if (reporting_) {
            return;
        }
        reporting_ = true;
        while (reported_ < next_ && SlotOf(reported_) != Slot::Running) {
            const std::size_t position = reported_;
            Slot state = SlotOf(position);
            if ((state == Slot::Finished || state == Slot::CutShort) && hooks_.rowChecked) {
                lock.unlock();
                const bool stillFinished = hooks_.rowChecked(rows_[position], state == Slot::Finished);
                lock.lock();
                if (state == Slot::Finished && !stillFinished) {
                    state = Slot::CutShort;
                    Stopping();
                }
            }
            if (!frontierBlocked_) {
                if (state == Slot::Finished) {
                    frontier_ = position + 1;
                } else {
                    frontierBlocked_ = true;
                }
            }
            SlotOf(position) = Slot::Free;
            ++reported_;
            room_.notify_all();
        }
        reporting_ = false;
    }

    void Count(int inFlight, int done) {
        RowCounts counts;
        std::uint64_t sequence = 0;
        {
            const std::lock_guard lock(mutex_);
            inFlight_ += inFlight;
            done_ += done;
            counts = RowCounts{static_cast<int>(rows_.size()), done_, inFlight_};
            sequence = ++countsMade_;
        }
        if (!hooks_.countsChanged) {
            return;
        }
        const std::lock_guard lock(countsMutex_);
        if (sequence > countsShown_) {
            countsShown_ = sequence;
            hooks_.countsChanged(counts);
        }
    }

    const std::span<const int> rows_;
    const RowScheduler::Hooks& hooks_;
    const std::size_t window_;

    mutable std::mutex mutex_;
    std::condition_variable room_;
    std::vector<Slot> slots_;      // positions reported_ to reported_ + window_ - 1, by position % window_
    std::size_t next_ = 0;         // the next position to hand out
    std::size_t reported_ = 0;     // every position before it is settled and reported
    std::size_t frontier_ = 0;     // every position before it was finished
    bool frontierBlocked_ = false; // a position at frontier_ was not finished
    bool stopping_ = false;
    bool reporting_ = false;
    int inFlight_ = 0;
    int done_ = 0;
    std::uint64_t countsMade_ = 0;

    std::mutex countsMutex_; // keeps the counts' calls in order
    std::uint64_t countsShown_ = 0;
};

} // namespace

RowScheduler::Result RowScheduler::Run(std::span<const int> rows, int jobs, const Hooks& hooks, int window) {
    const int rowCount = static_cast<int>(std::min<std::size_t>(rows.size(), kMaxJobs));
    jobs = std::clamp(jobs, 1, std::max(1, rowCount));
    const auto held = static_cast<std::size_t>(std::max(window > 0 ? window : 4 * jobs, jobs));
    RowRun run(rows, held, hooks);
    std::vector<std::thread> threads;
    for (int worker = 1; worker < jobs; ++worker) {
        try {
            threads.emplace_back([&run, worker] { run.Work(worker); });
        } catch (const std::system_error&) {
            break;
        }
    }
    run.Work(0);
    for (std::thread& thread : threads) {
        thread.join();
    }
    return run.Result();
}

} // namespace ranq
