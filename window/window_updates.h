// The worker's calls into the window, carried out later on the window's thread. They are gathered as they
// come, from any thread and without waiting for the window, and applied at most once per frame: each kind
// of update in the order it was made, with only the last text of the status line and of the address field
// kept, progress steps added up and changed rows repainted once. A call made on the window's own thread
// first applies everything gathered before it, so that it lands after them.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ranq {

// What has been asked of the window and not yet shown.
struct PendingUpdates {
    struct Progress {
        enum class Kind : std::uint8_t { Range, Step, Position, Steps };
        Kind kind;
        std::int32_t a = 0; // Range: lower; Step: the step; Position: the position; Steps: how many
        std::int32_t b = 0; // Range: upper
    };
    struct Rows {
        int first = 0;
        int last = 0;
    };

    std::optional<std::string> status;         // ANSI
    std::optional<std::string> address;        // ANSI
    std::vector<std::pair<int, bool>> enables; // control and whether enabled, in order
    std::vector<Progress> progress;            // in order; consecutive steps taken together
    std::vector<Rows> changedRows;             // in any order, possibly overlapping
    int changedFirstColumn = 0;
    int changedLastColumn = -1;
    int runsFinished = 0;
    bool rowsArrived = false; // rows read in the background wait to be taken

    [[nodiscard]] bool Empty() const;
    void AddProgress(Progress update);
    void AddChangedCells(int firstRow, int lastRow, int firstColumn, int lastColumn);
};

class CWindowUpdates final : public QObject {
    Q_OBJECT
public:
    using Apply = std::function<void(PendingUpdates&)>;
    using Edit = std::function<void(PendingUpdates&)>;

    // The longest a gathered update waits before it is shown.
    static constexpr std::chrono::milliseconds kFrame{16};

    // apply shows the updates; it runs on this object's thread.
    explicit CWindowUpdates(Apply apply, QObject* parent = nullptr);
    CWindowUpdates(const CWindowUpdates&) = delete;
    CWindowUpdates& operator=(const CWindowUpdates&) = delete;

    // Any thread: adds an update. From another thread it is shown within a frame, or as soon as the
    // window's thread is free when `soon` is set; on this object's thread it is shown at once, after
    // everything gathered before it. Never waits for this object's thread.
    void Post(const Edit& edit, bool soon = false);
    // This object's thread: shows everything gathered so far.
    void Flush();

private:
    // Invoked by name from other threads (see Post).
    Q_INVOKABLE void Arm();

    Apply apply_;
    QTimer timer_;
    std::chrono::steady_clock::time_point lastFlush_{};
    std::mutex mutex_;
    PendingUpdates pending_;
    bool armed_ = false; // a flush has been asked for and has not happened yet
    bool soon_ = false;
};

} // namespace ranq
