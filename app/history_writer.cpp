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
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void HistoryWriter::Write(const std::string& address, std::vector<HistoryFigure> figures) {
    HistoryRowCheck check{address, options_.clock(), std::move(figures)};

    std::unique_lock lock(mutex_);
    // One row at a time: the one before is committed before this one is handed over.
    changed_.wait(lock, [this] { return !handedOver_ && !committing_; });
    Item item{runs_, std::move(check)};
    if (item.run == run_ && failed_) {
        return; // this run has given its history up
    }
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { Loop(); });
        } catch (const std::system_error&) {
            Commit(lock, std::move(item)); // no thread for it: the row is kept on this one
            return;
        }
    }
    handedOver_ = std::move(item);
    lock.unlock();
    changed_.notify_all();
}

void HistoryWriter::EndRun() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !handedOver_ && !committing_; });
    ++runs_;
}

void HistoryWriter::Flush() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !handedOver_ && !committing_; });
}

void HistoryWriter::Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return handedOver_ || stopping_; });
        if (!handedOver_) {
            return; // stopping, and nothing left to commit
        }
        Item item = std::move(*handedOver_);
        handedOver_.reset();
        Commit(lock, std::move(item));
    }
}

void HistoryWriter::Commit(std::unique_lock<std::mutex>& lock, Item item) {
    committing_ = true;
    if (item.run != run_) {
        run_ = item.run;
        if (failed_) {
            db_.reset(); // a damaged or vanished file is looked at afresh
        }
        failed_ = false;
    }
    std::string failure;
    if (!failed_) {
        lock.unlock();
        failure = Keep(item.check);
        lock.lock();
    }
    if (!failure.empty()) {
        failed_ = true;
        db_.reset();
        untold_ = std::move(failure);
    }
    committing_ = false;
    changed_.notify_all();
}

std::string HistoryWriter::Keep(const HistoryRowCheck& check) {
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
    if (const HistoryStatus status = db_->Append(check); !status.ok) {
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
