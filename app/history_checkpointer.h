// Copies a history file's write-ahead log back into the file on a thread of its own, so that the thread
// that writes the history (a run's worker) never waits for the disk flush each such copy ends with.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace ranq {

class HistoryCheckpointer {
public:
    // How many pages the log may hold before they are copied back: SQLite's own default. Such a copy
    // waits for nobody; but while rows keep coming faster than the disk flushes, it never catches up with
    // the writer, and the log only starts over once it has. At kPagesPerRestart pages the copy makes the
    // writer wait until it is done, so the log starts over (and is cut down to kLogSizeLimit bytes).
    static constexpr int kPagesPerCheckpoint = 1000;
    static constexpr int kPagesPerRestart = 10 * kPagesPerCheckpoint;
    static constexpr long long kLogSizeLimit = 16LL << 20;

    explicit HistoryCheckpointer(std::string path);
    // Stops the thread, after the copy under way.
    ~HistoryCheckpointer();
    HistoryCheckpointer(const HistoryCheckpointer&) = delete;
    HistoryCheckpointer& operator=(const HistoryCheckpointer&) = delete;

    // Told after every commit of the writer, with the pages the log now holds; wakes the thread (started
    // on first need) when kPagesPerCheckpoint pages came since the last copy. Cheap: it runs inside the
    // writer's commit.
    void Committed(int walPages);

    // How many copies ran (for tests).
    [[nodiscard]] int Checkpoints() const;

private:
    void Loop();

    std::string path_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool due_ = false;
    int pages_ = 0;       // in the log at the last commit
    int pagesCopied_ = 0; // in the log when the last copy was asked for
    bool stopping_ = false;
    int checkpoints_ = 0;
    std::thread thread_;
};

} // namespace ranq
