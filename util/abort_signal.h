// A flag that another thread raises to make work in progress (a transfer, a run) stop at once.
#pragma once

#include <atomic>

namespace ranq {

// Thread-safe: any thread may raise or lower it while the owner of a transfer polls it.
class AbortSignal {
public:
    void Abort() { aborted_.store(true, std::memory_order_release); }
    void Reset() { aborted_.store(false, std::memory_order_release); }
    [[nodiscard]] bool Aborted() const { return aborted_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> aborted_{false};
};

} // namespace ranq
