// The per-host gate: how many queries it lets through at once, how far apart their starts are, and how
// fast a waiter gives up on a stop.
#include "app/service_gate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace ranq {
namespace {

using namespace std::chrono_literals;
using Clock = ServiceGate::Clock;

struct Span {
    Clock::time_point start;
    Clock::time_point end;
};

// The most spans that overlap at one moment.
int MostAtOnce(std::vector<Span> spans) {
    std::vector<std::pair<Clock::time_point, int>> edges;
    for (const Span& span : spans) {
        edges.emplace_back(span.start, +1);
        edges.emplace_back(span.end, -1);
    }
    // At equal times an end comes before a start: the slot was free again.
    std::sort(edges.begin(), edges.end());
    int now = 0;
    int most = 0;
    for (const auto& [time, change] : edges) {
        now += change;
        most = std::max(most, now);
    }
    return most;
}

struct LimitCase {
    const char* name;
    GateLimits limits;
    int threads;
    std::chrono::milliseconds hold; // how long each query takes
};

class GateLimitsTest : public ::testing::TestWithParam<LimitCase> {};

// Many threads through one gate at once: the starts are spaced and the queries under way capped as asked,
// and the cap is reached when the queries last longer than the gaps allow for.
TEST_P(GateLimitsTest, CapsQueriesAndSpacesTheirStarts) {
    const LimitCase& c = GetParam();
    ServiceGate gate(c.limits, 7);
    std::mutex mutex;
    std::vector<Span> spans;
    std::vector<std::thread> threads;
    // The first queries wait for each other before they take their time, so that the cap is reached even
    // when threads start slowly; the gap keeps later ones apart anyway.
    const int together = c.limits.minGap == 0ms ? std::min(c.threads, c.limits.maxInFlight) : 1;
    std::atomic<int> entered{0};
    for (int i = 0; i < c.threads; ++i) {
        threads.emplace_back([&] {
            ServiceGate::Permit permit = gate.Enter({});
            ASSERT_TRUE(permit.Granted());
            ++entered;
            const Clock::time_point waitUntil = Clock::now() + 5s;
            while (entered < together && Clock::now() < waitUntil) {
                std::this_thread::sleep_for(1ms);
            }
            std::this_thread::sleep_for(c.hold);
            const Clock::time_point end = Clock::now();
            const Clock::time_point start = permit.Started();
            permit.Release();
            const std::lock_guard lock(mutex);
            spans.push_back({start, end});
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    ASSERT_EQ(spans.size(), static_cast<std::size_t>(c.threads));
    EXPECT_LE(MostAtOnce(spans), c.limits.maxInFlight);
    if (c.limits.minGap == 0ms) {
        EXPECT_EQ(MostAtOnce(spans), std::min(c.threads, c.limits.maxInFlight));
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    for (std::size_t i = 1; i < spans.size(); ++i) {
        SCOPED_TRACE(i);
        const auto gap = spans[i].start - spans[i - 1].start;
        EXPECT_GE(gap, c.limits.minGap);
    }
    EXPECT_EQ(gate.InFlight(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, GateLimitsTest,
                         ::testing::Values(LimitCase{"OneAtATime", {1, 0ms, 0ms}, 6, 20ms},
                                           LimitCase{"TwoAtATime", {2, 0ms, 0ms}, 8, 30ms},
                                           LimitCase{"SixteenAtATime", {16, 0ms, 0ms}, 16, 30ms},
                                           LimitCase{"GapShorterThanQueries", {2, 40ms, 4ms}, 6, 100ms},
                                           LimitCase{"GapLongerThanQueries", {2, 60ms, 6ms}, 5, 10ms},
                                           LimitCase{"GapWithoutJitter", {4, 30ms, 0ms}, 5, 5ms}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

TEST(ServiceGateTest, JitterLengthensGapsByAtMostItsBound) {
    ServiceGate gate(GateLimits{1, 30ms, 20ms}, 11);
    std::vector<Clock::time_point> starts;
    for (int i = 0; i < 8; ++i) {
        starts.push_back(gate.Enter({}).Started());
    }
    bool varied = false;
    for (std::size_t i = 1; i < starts.size(); ++i) {
        const auto gap = starts[i] - starts[i - 1];
        EXPECT_GE(gap, 30ms);
        // Scheduling may add a little; the jitter's bound is what matters.
        EXPECT_LT(gap, 30ms + 20ms + 100ms);
        varied = varied || gap > 33ms;
    }
    EXPECT_TRUE(varied) << "no gap took any of the jitter";
}

TEST(ServiceGateTest, WaitersGoThroughInTheOrderTheyCame) {
    ServiceGate gate(GateLimits{1, 0ms, 0ms});
    ServiceGate::Permit first = gate.Enter({});
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread> threads;
    for (int i = 0; i < 5; ++i) {
        threads.emplace_back([&, i] {
            ServiceGate::Permit permit = gate.Enter({});
            const std::lock_guard lock(mutex);
            order.push_back(i);
        });
        // Each waiter queues before the next one comes.
        while (gate.Waiting() < i + 1) {
            std::this_thread::sleep_for(1ms);
        }
    }
    first.Release();
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

struct StopCase {
    const char* name;
    GateLimits limits;
    bool holdSlot; // a query already under way takes the only slot
};

class GateStopTest : public ::testing::TestWithParam<StopCase> {};

// A waiter, whether it waits for a slot or for the gap, gives up within a fraction of a second of a stop,
// and leaves the gate as it found it.
TEST_P(GateStopTest, WaiterGivesUpPromptlyOnStop) {
    const StopCase& c = GetParam();
    ServiceGate gate(c.limits);
    ServiceGate::Permit before = gate.Enter({}); // starts the gap, or takes the slot
    if (!c.holdSlot) {
        before.Release();
    }
    std::atomic<bool> stop{false};
    std::atomic<bool> granted{true};
    Clock::time_point gaveUp;
    std::thread waiter([&] {
        ServiceGate::Permit permit = gate.Enter([&] { return stop.load(); });
        granted = permit.Granted();
        gaveUp = Clock::now();
    });
    std::this_thread::sleep_for(100ms);
    const Clock::time_point stopped = Clock::now();
    stop = true;
    waiter.join();
    EXPECT_FALSE(granted);
    EXPECT_LT(gaveUp - stopped, 500ms);
    EXPECT_EQ(gate.InFlight(), c.holdSlot ? 1 : 0);
    // The queue holds nobody who gave up: the next one goes through when the gate allows.
    before.Release();
    if (c.limits.minGap == 0ms) {
        EXPECT_TRUE(gate.Enter({}).Granted());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GateStopTest,
                         ::testing::Values(StopCase{"WaitingForASlot", {1, 0ms, 0ms}, true},
                                           StopCase{"WaitingForTheGap", {4, 60s, 0ms}, false},
                                           StopCase{"WaitingForBoth", {1, 60s, 6s}, true}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

TEST(ServiceGateTest, StopBeforeEnteringIsSeenWhenTheGateIsBusy) {
    ServiceGate gate(GateLimits{1, 0ms, 0ms});
    ServiceGate::Permit held = gate.Enter({});
    EXPECT_FALSE(gate.Enter([] { return true; }).Granted());
    // A free gate lets a query through even when a stop is pending: the caller looks at its stop itself.
    held.Release();
    EXPECT_TRUE(gate.Enter([] { return true; }).Granted());
}

TEST(ServiceGateTest, PermitsMoveAndReleaseOnce) {
    ServiceGate gate(GateLimits{2, 0ms, 0ms});
    ServiceGate::Permit a = gate.Enter({});
    ServiceGate::Permit b = std::move(a);
    EXPECT_FALSE(a.Granted()); // NOLINT(bugprone-use-after-move): a moved-from permit holds nothing
    EXPECT_TRUE(b.Granted());
    EXPECT_EQ(gate.InFlight(), 1);
    ServiceGate::Permit c = gate.Enter({});
    c = std::move(b);
    EXPECT_EQ(gate.InFlight(), 1);
    c.Release();
    c.Release();
    EXPECT_EQ(gate.InFlight(), 0);
}

TEST(ServiceGateTest, LoopbackHostsAreKnown) {
    struct Case {
        const char* host;
        bool loopback;
    };
    const Case cases[] = {
        {"127.0.0.1", true},  {"127.0.0.1:8080", true},  {"127.1.2.3:80", true},
        {"localhost", true},  {"LocalHost:631", true},   {"[::1]", true},
        {"[::1]:8080", true}, {"www.google.com", false}, {"127.0.0.1.example.com", false},
        {"127.0.0", false},   {"127.0.0.256", false},    {"128.0.0.1", false},
        {"[::2]:80", false},  {"[::1", false},           {"localhost.example", false},
        {"", false},          {"127..0.1", false},       {"127.0.0.1.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(IsLoopbackHost(c.host), c.loopback);
    }
}

TEST(ServiceGateTest, PolicyGivesRemoteHostsAGapByDefault) {
    struct Case {
        const char* name;
        PolitenessPolicy policy;
        const char* host;
        int maxInFlight;
        std::chrono::milliseconds gap;
        std::chrono::milliseconds jitter;
    };
    const Case cases[] = {
        {"default remote", {}, "www.baidu.com", 2, 1000ms, 100ms},
        {"default loopback", {}, "127.0.0.1:9000", 2, 0ms, 0ms},
        {"given gap, loopback", {4, 250ms}, "localhost", 4, 250ms, 25ms},
        {"no gap, remote", {16, 0ms}, "www.google.com", 16, 0ms, 0ms},
        {"cap below one", {0, std::nullopt}, "www.google.com", 1, 1000ms, 100ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GateLimits limits = c.policy.LimitsFor(c.host);
        EXPECT_EQ(limits.maxInFlight, c.maxInFlight);
        EXPECT_EQ(limits.minGap, c.gap);
        EXPECT_EQ(limits.jitter, c.jitter);
    }
}

TEST(ServiceGateTest, OneGatePerHost) {
    ServiceGates gates(PolitenessPolicy{3, std::nullopt});
    ServiceGate& google = gates.For("www.google.com");
    EXPECT_EQ(&google, &gates.For("www.google.com"));
    EXPECT_NE(&google, &gates.For("www.baidu.com"));
    EXPECT_EQ(google.Limits().maxInFlight, 3);
    EXPECT_EQ(google.Limits().minGap, 1000ms);
    EXPECT_EQ(gates.For("127.0.0.1:1").Limits().minGap, 0ms);
}

} // namespace
} // namespace ranq
