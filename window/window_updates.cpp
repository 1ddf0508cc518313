#include "window/window_updates.h"

#include <QMetaObject>
#include <QThread>

#include <algorithm>

namespace ranq {

bool PendingUpdates::Empty() const {
    return !status && !address && enables.empty() && progress.empty() && changedRows.empty() &&
           runsFinished == 0 && !rowsArrived;
}

void PendingUpdates::AddProgress(Progress update) {
    if (update.kind == Progress::Kind::Steps && !progress.empty() &&
        progress.back().kind == Progress::Kind::Steps) {
        progress.back().a += update.a;
        return;
    }
    progress.push_back(update);
}

void PendingUpdates::AddChangedCells(int firstRow, int lastRow, int firstColumn, int lastColumn) {
    if (changedRows.empty()) {
        changedFirstColumn = firstColumn;
        changedLastColumn = lastColumn;
    } else {
        changedFirstColumn = std::min(changedFirstColumn, firstColumn);
        changedLastColumn = std::max(changedLastColumn, lastColumn);
    }
    // A worker fills a row cell by cell: the same row again costs nothing.
    if (!changedRows.empty() && changedRows.back().first == firstRow && changedRows.back().last == lastRow) {
        return;
    }
    changedRows.push_back(Rows{firstRow, lastRow});
}

CWindowUpdates::CWindowUpdates(Apply apply, QObject* parent) : QObject(parent), apply_(std::move(apply)) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &CWindowUpdates::Flush);
}

void CWindowUpdates::Post(const Edit& edit, bool soon) {
    const bool here = QThread::currentThread() == thread();
    bool poke = false;
    {
        const std::lock_guard lock(mutex_);
        edit(pending_);
        if (!here) {
            poke = !armed_ || (soon && !soon_);
            armed_ = true;
            soon_ = soon_ || soon;
        }
    }
    if (here) {
        Flush();
    } else if (poke) {
        // Only a poke travels through Qt's event queue; the updates stay behind our own lock. By name, so
        // that nothing this thread allocates is read on the other: the queue's own locking is inside Qt,
        // where a race detector does not see it.
        QMetaObject::invokeMethod(this, "Arm", Qt::QueuedConnection);
    }
}

void CWindowUpdates::Arm() {
    bool soon = false;
    {
        const std::lock_guard lock(mutex_);
        if (!armed_) {
            return; // flushed meanwhile
        }
        soon = soon_;
    }
    const auto since = std::chrono::steady_clock::now() - lastFlush_;
    const auto wait = soon || since >= kFrame ? std::chrono::milliseconds(0)
                                              : std::chrono::ceil<std::chrono::milliseconds>(kFrame - since);
    if (soon || !timer_.isActive()) {
        timer_.start(wait);
    }
}

void CWindowUpdates::Flush() {
    timer_.stop();
    PendingUpdates updates;
    {
        const std::lock_guard lock(mutex_);
        std::swap(updates, pending_);
        armed_ = false;
        soon_ = false;
    }
    lastFlush_ = std::chrono::steady_clock::now();
    if (!updates.Empty()) {
        apply_(updates);
    }
}

} // namespace ranq
