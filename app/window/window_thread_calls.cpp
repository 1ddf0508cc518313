#include "app/window/window_thread_calls.h"

#include <QMetaObject>

#include <chrono>

namespace ranq {

CWindowThreadCalls::CWindowThreadCalls(QObject* parent) : QObject(parent) {}

CWindowThreadCalls::~CWindowThreadCalls() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        for (const auto& pending : queue_) {
            pending->done = true;
        }
        queue_.clear();
    }
    finished_.notify_all();
}

bool CWindowThreadCalls::RunAndWait(std::function<void()> call) {
    auto pending = std::make_shared<Pending>();
    pending->call = std::move(call);
    std::unique_lock lock(mutex_);
    if (closed_) {
        return false;
    }
    queue_.push_back(pending);
    // Only a poke by name: nothing of ours travels inside Qt's event. Posted under the lock, so this
    // object cannot go between the check above and the post (its destructor takes the lock first).
    QMetaObject::invokeMethod(this, "RunPending", Qt::QueuedConnection);
    finished_.wait(lock, [&pending] { return pending->done; });
    return pending->ran;
}

std::size_t CWindowThreadCalls::PendingCount() {
    const std::lock_guard lock(mutex_);
    return queue_.size();
}

void CWindowThreadCalls::RunPending() {
    // Calls that keep coming while this runs are taken on the same turn, which saves a trip through the
    // event loop per call, but only for a few milliseconds: a busy caller cannot keep the window from
    // its own events. What is left waits for the pokes already posted.
    constexpr auto kTurn = std::chrono::milliseconds(5);
    const auto start = std::chrono::steady_clock::now();
    do {
        std::shared_ptr<Pending> pending;
        {
            const std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                return;
            }
            pending = queue_.front();
            queue_.pop_front();
        }
        pending->call();
        {
            const std::lock_guard lock(mutex_);
            pending->ran = true;
            pending->done = true;
        }
        finished_.notify_all();
    } while (std::chrono::steady_clock::now() - start < kTurn);
}

} // namespace ranq
