#include "app/stop_event.h"

namespace ranq {

void StopEvent::Set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    signalled_.notify_one();
}

void StopEvent::Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool StopEvent::Poll() {
    std::lock_guard lock(mutex_);
    const bool was = set_;
    set_ = false;
    return was;
}

bool StopEvent::Wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!signalled_.wait_for(lock, timeout, [this] { return set_; })) {
        return false;
    }
    set_ = false;
    return true;
}

bool StopEvent::IsSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

} // namespace ranq
