// Politeness towards the services: a gate per service host that lets at most a few of its queries be
// under way at once and keeps their starts a minimum time apart, so that checking many rows at once does
// not look like a burst to a service that bans bursts.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>

namespace ranq {

struct GateLimits {
    int maxInFlight = 2; // queries under way at once (at least 1)
    // The least time from one query's start to the next one's.
    std::chrono::milliseconds minGap{0};
    // Each gap is lengthened by a random time from 0 to this, so that starts fall into no fixed rhythm.
    std::chrono::milliseconds jitter{0};
};

// One service host's gate. Thread-safe; waiters go through in the order they came.
class ServiceGate {
public:
    using Clock = std::chrono::steady_clock;
    using StopCheck = std::function<bool()>;

    // The longest a waiter goes without asking whether it should give up.
    static constexpr std::chrono::milliseconds kStopPoll{50};

    // A query's place in the gate, from its start until it is destroyed (or Release() is called).
    class Permit {
    public:
        Permit() = default;
        ~Permit() { Release(); }
        Permit(Permit&& other) noexcept
            : gate_(std::exchange(other.gate_, nullptr)), started_(other.started_) {}
        Permit& operator=(Permit&& other) noexcept {
            if (this != &other) {
                Release();
                gate_ = std::exchange(other.gate_, nullptr);
                started_ = other.started_;
            }
            return *this;
        }
        Permit(const Permit&) = delete;
        Permit& operator=(const Permit&) = delete;

        // False when the wait was given up.
        [[nodiscard]] bool Granted() const { return gate_ != nullptr; }
        // When the gate let the query start: the moment the gaps are measured from.
        [[nodiscard]] Clock::time_point Started() const { return started_; }
        void Release();

    private:
        friend class ServiceGate;
        Permit(ServiceGate* gate, Clock::time_point started) : gate_(gate), started_(started) {}
        ServiceGate* gate_ = nullptr;
        Clock::time_point started_;
    };

    explicit ServiceGate(GateLimits limits, std::uint32_t seed = std::random_device{}());
    ServiceGate(const ServiceGate&) = delete;
    ServiceGate& operator=(const ServiceGate&) = delete;

    // Waits until a query may start, then counts it as started. Gives up, with a permit that is not
    // granted, as soon as stopRequested (asked at least every kStopPoll) says so.
    [[nodiscard]] Permit Enter(const StopCheck& stopRequested);

    [[nodiscard]] const GateLimits& Limits() const { return limits_; }
    [[nodiscard]] int InFlight() const;
    // Queries waiting to start.
    [[nodiscard]] int Waiting() const;

private:
    void Leave();

    const GateLimits limits_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int inFlight_ = 0;
    std::uint64_t nextTicket_ = 0;
    std::deque<std::uint64_t> waiting_; // tickets in the order they came
    std::optional<Clock::time_point> nextStart_;
    std::mt19937 random_;
};

// How polite a run is to every service host.
struct PolitenessPolicy {
    static constexpr int kDefaultPerService = 2;
    // The gap towards a host that is not this machine, unless one is given.
    static constexpr std::chrono::milliseconds kRemoteGap{1000};

    int perService = kDefaultPerService;
    // The gap between query starts to one host; none: kRemoteGap, or nothing for a loopback host.
    std::optional<std::chrono::milliseconds> gap;

    // The limits of a host's gate: the jitter is a tenth of the gap.
    [[nodiscard]] GateLimits LimitsFor(std::string_view host) const;
};

// Whether a "host" or "host:port" names this machine: 127.0.0.0/8, ::1 or localhost.
[[nodiscard]] bool IsLoopbackHost(std::string_view host);

// The gates of one run, one per service host, each made when first asked for. Thread-safe; a gate lives
// as long as the set.
class ServiceGates {
public:
    explicit ServiceGates(PolitenessPolicy policy);
    ServiceGates(const ServiceGates&) = delete;
    ServiceGates& operator=(const ServiceGates&) = delete;

    [[nodiscard]] ServiceGate& For(const std::string& host);
    [[nodiscard]] const PolitenessPolicy& Policy() const { return policy_; }

private:
    const PolitenessPolicy policy_;
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<ServiceGate>, std::less<>> gates_;
};

} // namespace ranq
