// Waits for SIGINT, SIGTERM and SIGHUP on a thread of its own (they are blocked in every other thread), so
// that Ctrl+C, a kill or a closed terminal asks the command under way to stop through its ordinary stop
// path, which keeps what must be kept.
#pragma once

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

namespace ranq::cli {

class SignalWatcher {
public:
    // The exit status after a hang-up: 128 + SIGHUP, as a shell reports a process the signal ended.
    static constexpr int kExitHangUp = 128 + SIGHUP;

    // Blocks the signals in this thread: make it before any other thread starts, so that all of them
    // inherit the blocked mask.
    SignalWatcher();
    // Stops watching.
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // From now on each signal that comes is told to stop, on the watcher's thread.
    void Watch(std::function<void()> stop);
    // Stops watching: a signal that comes later waits, blocked, until the program ends.
    void Stop();

    [[nodiscard]] bool Interrupted() const { return first_ != 0; }
    // The exit status of an interrupted command: after the first signal that came.
    [[nodiscard]] int InterruptedStatus() const;

private:
    sigset_t set_{};
    std::thread thread_;
    std::atomic<bool> done_{false};
    std::atomic<int> first_{0};
};

} // namespace ranq::cli
