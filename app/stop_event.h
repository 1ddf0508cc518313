// An automatic-reset event that asks the checking worker to stop: one Set() ends at most one run and is
// consumed by the poll that sees it. A signal given while no run is active stays pending for the next one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ranq {

class StopEvent {
public:
    StopEvent() = default;
    StopEvent(const StopEvent&) = delete;
    StopEvent& operator=(const StopEvent&) = delete;

    // Signals the event; wakes one waiter.
    void Set();
    // Clears a pending signal.
    void Reset();
    // Zero-wait poll: true when the event was signalled, and clears it.
    [[nodiscard]] bool Poll();
    // Waits up to timeout for a signal; true (and cleared) when one came.
    [[nodiscard]] bool Wait(std::chrono::milliseconds timeout);
    // Whether a signal is pending, without consuming it.
    [[nodiscard]] bool IsSet() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable signalled_;
    bool set_ = false;
};

} // namespace ranq
