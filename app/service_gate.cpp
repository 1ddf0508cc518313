#include "app/service_gate.h"

#include "util/text_utils.h"

#include <algorithm>

namespace ranq {

void ServiceGate::Permit::Release() {
    if (gate_ != nullptr) {
        std::exchange(gate_, nullptr)->Leave();
    }
}

ServiceGate::ServiceGate(GateLimits limits, std::uint32_t seed) : limits_(limits), random_(seed) {}

ServiceGate::Permit ServiceGate::Enter(const StopCheck& stopRequested) {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = nextTicket_++;
    waiting_.push_back(ticket);
    const int maxInFlight = std::max(1, limits_.maxInFlight);
    for (;;) {
        const Clock::time_point now = Clock::now();
        const bool slotFree = waiting_.front() == ticket && inFlight_ < maxInFlight;
        if (slotFree && (!nextStart_ || now >= *nextStart_)) {
            waiting_.pop_front();
            ++inFlight_;
            if (limits_.minGap > std::chrono::milliseconds::zero()) {
                const auto jitter =
                    limits_.jitter.count() > 0
                        ? std::uniform_int_distribution<long long>(0, limits_.jitter.count())(random_)
                        : 0LL;
                nextStart_ = now + limits_.minGap + std::chrono::milliseconds(jitter);
            }
            // The next in line may be free to go now, or to start its own wait for the gap.
            changed_.notify_all();
            return Permit(this, now);
        }
        // Asked with the gate locked, so that no change made meanwhile goes unseen; the check only
        // reads flags.
        if (stopRequested && stopRequested()) {
            waiting_.erase(std::find(waiting_.begin(), waiting_.end(), ticket));
            changed_.notify_all();
            return Permit();
        }
        Clock::time_point wake = now + kStopPoll;
        if (slotFree && nextStart_) {
            wake = std::min(wake, *nextStart_);
        }
        changed_.wait_until(lock, wake);
    }
}

void ServiceGate::Leave() {
    {
        const std::lock_guard lock(mutex_);
        --inFlight_;
    }
    changed_.notify_all();
}

int ServiceGate::InFlight() const {
    const std::lock_guard lock(mutex_);
    return inFlight_;
}

int ServiceGate::Waiting() const {
    const std::lock_guard lock(mutex_);
    return static_cast<int>(waiting_.size());
}

GateLimits PolitenessPolicy::LimitsFor(std::string_view host) const {
    GateLimits limits;
    limits.maxInFlight = std::max(1, perService);
    limits.minGap = gap.value_or(IsLoopbackHost(host) ? std::chrono::milliseconds::zero() : kRemoteGap);
    limits.minGap = std::max(limits.minGap, std::chrono::milliseconds::zero());
    limits.jitter = limits.minGap / 10;
    return limits;
}

bool IsLoopbackHost(std::string_view host) {
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        return close != std::string_view::npos && host.substr(1, close - 1) == "::1";
    }
    const std::string_view name = host.substr(0, host.find(':'));
    if (EqualsIgnoringAsciiCase(name, "localhost")) {
        return true;
    }
    // Four decimal parts of at most three digits, the first 127.
    if (!name.starts_with("127.")) {
        return false;
    }
    int parts = 0;
    std::size_t from = 0;
    while (from <= name.size()) {
        const std::size_t dot = std::min(name.find('.', from), name.size());
        const std::string_view part = name.substr(from, dot - from);
        if (part.empty() || part.size() > 3 ||
            part.find_first_not_of("0123456789") != std::string_view::npos ||
            std::stoi(std::string(part)) > 255) {
            return false;
        }
        ++parts;
        from = dot + 1;
    }
    return parts == 4;
}

ServiceGates::ServiceGates(PolitenessPolicy policy) : policy_(policy) {}

ServiceGate& ServiceGates::For(const std::string& host) {
    const std::lock_guard lock(mutex_);
    auto found = gates_.find(host);
    if (found == gates_.end()) {
        found = gates_.emplace(host, std::make_unique<ServiceGate>(policy_.LimitsFor(host))).first;
    }
    return *found->second;
}

} // namespace ranq
