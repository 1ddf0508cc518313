// An automatic-reset event that asks the checking worker to stop: one Set() ends at most one run and is
// consumed by the poll that sees it. A signal given while no run is active stays pending for the next one.
#pragma once

#include <mutex>

namespace ranq {

class StopEvent {
public:
    StopEvent() = default;
    StopEvent(const StopEvent&) = delete;
    StopEvent& operator=(const StopEvent&) = delete;

    // Signals the event.
    void Set();
    // Zero-wait poll: true when the event was signalled, and clears it.
    [[nodiscard]] bool Poll();

private:
    std::mutex mutex_;
    bool set_ = false;
};

} // namespace ranq
