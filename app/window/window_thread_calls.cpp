#include "app/window/window_thread_calls.h"

#include <QMetaObject>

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
    for (;;) {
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
    }
}

} // namespace ranq
