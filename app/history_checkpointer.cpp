#include "app/history_checkpointer.h"

#include "app/sqlite_handle.h"

#include <sqlite3.h>

namespace ranq {

HistoryCheckpointer::HistoryCheckpointer(std::string path) : path_(std::move(path)) {}

HistoryCheckpointer::~HistoryCheckpointer() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void HistoryCheckpointer::Committed(int walPages) {
    if (walPages < kPagesPerCheckpoint) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        if (walPages < pagesCopied_) {
            pagesCopied_ = 0; // the log has started over
        }
        // A copy that could not catch up with the writer is not asked for again at every commit: each
        // one ends with a disk flush.
        if (stopping_ || walPages - pagesCopied_ < kPagesPerCheckpoint) {
            return;
        }
        due_ = true;
        pages_ = walPages;
        pagesCopied_ = walPages;
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { Loop(); });
            } catch (const std::system_error&) {
                return; // no thread: the log grows until the writer's connection closes and copies it
            }
        }
    }
    wake_.notify_one();
}

int HistoryCheckpointer::Checkpoints() const {
    const std::lock_guard lock(mutex_);
    return checkpoints_;
}

void HistoryCheckpointer::Loop() {
    SqliteConnection db;
    for (;;) {
        int mode = SQLITE_CHECKPOINT_PASSIVE;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return due_ || stopping_; });
            if (stopping_) {
                return;
            }
            due_ = false;
            if (pages_ >= kPagesPerRestart) {
                mode = SQLITE_CHECKPOINT_RESTART;
            }
        }
        if (!db) {
            sqlite3* raw = nullptr;
            const int rc =
                sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
            db.reset(raw);
            if (rc != SQLITE_OK) {
                db.reset();
                continue; // tried again at the next commit that finds the log long
            }
            sqlite3_busy_timeout(raw, 1000);
            // A connection learns that the file is in WAL mode only once it has read it.
            if (sqlite3_exec(raw, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) !=
                SQLITE_OK) {
                db.reset();
                continue;
            }
        }
        // A copy that cannot run now (another process copies, say) runs at a later commit.
        (void)sqlite3_wal_checkpoint_v2(db.get(), "main", mode, nullptr, nullptr);
        const std::lock_guard lock(mutex_);
        ++checkpoints_;
    }
}

} // namespace ranq
