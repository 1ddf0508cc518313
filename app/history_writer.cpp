#include "app/history_writer.h"

#include <chrono>
#include <system_error>
#include <utility>

namespace ranq {

HistoryTime HistoryNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

HistoryWriter::HistoryWriter(Options options) : options_(std::move(options)) {
    if (!options_.clock) {
        options_.clock = HistoryNow;
    }
}

HistoryWriter::~HistoryWriter() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void HistoryWriter::Write(const std::string& address, std::vector<HistoryFigure> figures) {
    HistoryRowCheck check{address, options_.clock(), std::move(figures)};

    std::unique_lock lock(mutex_);
    kept_.wait(lock, [this] { return waiting_.size() < kMaxWaiting; });
    if (runs_ == run_ && failed_) {
        return; // this run has given its history up
    }
    waiting_.push_back(Item{runs_, std::move(check)});
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { Loop(); });
        } catch (const std::system_error&) {
            CommitWaiting(lock); // no thread for it: the row is kept on this one
            return;
        }
    }
    // The writer's thread is woken only when it waits for rows, or when a transaction is full: in its
    // pause after a commit, rows gather without a wake-up each.
    const bool wake = idle_ || waiting_.size() == kMaxBatch;
    lock.unlock();
    if (wake) {
        work_.notify_one();
    }
}

void HistoryWriter::EndRun() {
    std::unique_lock lock(mutex_);
    WaitUntilKept(lock);
    ++runs_;
}

void HistoryWriter::Flush() {
    std::unique_lock lock(mutex_);
    WaitUntilKept(lock);
}

void HistoryWriter::WaitUntilKept(std::unique_lock<std::mutex>& lock) {
    if (!thread_.joinable()) {
        return; // every row came in while no thread could be made, and was kept on its way in
    }
    ++hurried_;
    work_.notify_one();
    kept_.wait(lock, [this] { return waiting_.empty() && !committing_; });
    --hurried_;
}

void HistoryWriter::Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        idle_ = true;
        work_.wait(lock, [this] { return !waiting_.empty() || stopping_; });
        idle_ = false;
        if (waiting_.empty()) {
            return; // stopping, and nothing left to commit
        }
        CommitWaiting(lock);
        // The pause: rows that come now gather for one transaction, unless someone waits for them.
        work_.wait_for(lock, kCommitPause,
                       [this] { return stopping_ || hurried_ > 0 || waiting_.size() >= kMaxBatch; });
    }
}

void HistoryWriter::CommitWaiting(std::unique_lock<std::mutex>& lock) {
    committing_ = true;
    const std::uint64_t run = waiting_.front().run;
    std::vector<HistoryRowCheck> rows;
    while (!waiting_.empty() && waiting_.front().run == run && rows.size() < kMaxBatch) {
        rows.push_back(std::move(waiting_.front().check));
        waiting_.pop_front();
    }
    kept_.notify_all(); // room for workers that wait to hand a row over
    if (run != run_) {
        run_ = run;
        if (failed_) {
            db_.reset(); // a damaged or vanished file is looked at afresh
        }
        failed_ = false;
    }
    std::string failure;
    if (!failed_) {
        lock.unlock();
        failure = Keep(rows);
        lock.lock();
    }
    if (!failure.empty()) {
        failed_ = true;
        db_.reset();
        untold_ = std::move(failure);
    }
    committing_ = false;
    kept_.notify_all();
}

std::string HistoryWriter::Keep(const std::vector<HistoryRowCheck>& rows) {
    if (!db_) {
        if (options_.path.empty()) {
            return "The figure history is not kept: there is no place for its file.";
        }
        HistoryOpen opened = HistoryDb::Open(options_.path, {HistoryDb::Access::Write, options_.busyTimeout});
        if (opened.status != HistoryOpen::Status::Opened) {
            return "The figure history is not kept in this run: " + opened.error + ".";
        }
        db_ = std::move(opened.db);
        if (!checkpointer_) {
            checkpointer_ = std::make_unique<HistoryCheckpointer>(options_.path);
        }
        db_->HandOverCheckpoints(
            [checkpointer = checkpointer_.get()](int pages) { checkpointer->Committed(pages); });
    }
    if (const HistoryStatus status = db_->Append(rows); !status.ok) {
        return "The figure history is not kept for the rest of this run: " + status.error + ".";
    }
    return {};
}

std::string HistoryWriter::TakeProblem() {
    Flush();
    const std::lock_guard lock(mutex_);
    return std::exchange(untold_, std::string());
}

} // namespace ranq
