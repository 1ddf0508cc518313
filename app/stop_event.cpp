/*
 * Set and Poll share one mutex, so each signal is consumed exactly once.
 */
#include "app/stop_event.h"

namespace ranq {

void StopEvent::Set() {
    std::lock_guard lock(mutex_);
    set_ = true;
}

bool StopEvent::Poll() {
    std::lock_guard lock(mutex_);
    const bool was = set_;
    set_ = false;
    return was;
}

} // namespace ranq
