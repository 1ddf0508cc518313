// Several check engines at once, one per thread, as a parallel run uses them: each query's answer,
// headers included, belongs to that query alone.
#include "checks/check_id.h"
#include "checks/check_url.h"
#include "tools/simulator/service_simulator.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace ranq {
namespace {

using Figures = std::array<QueryResult, kCheckCount>;

} // namespace

void PrintTo(const QueryResult& result, std::ostream* out) {
    *out << '"' << result.text << "\" (" << OutcomeName(result.outcome.kind) << ": " << result.outcome.detail
         << ')';
}

namespace {

Figures AskAll(const CCheckUrl& engine, const std::string& address) {
    Figures figures;
    for (const CheckId id : kAllChecks) {
        figures[static_cast<std::size_t>(id)] = engine.Check(id, address);
    }
    return figures;
}

// Every answer is first a redirect and then a gzip-encoded page, so that each query reads its Location
// and its Content-Encoding: a header read on one thread must never be another thread's.
TEST(ParallelEngineTest, EnginesOnSeveralThreadsGetTheirOwnAnswers) {
    ServiceSimulator::Options options;
    options.redirect = true;
    options.gzip = true;
    ServiceSimulator simulator(options);
    ASSERT_TRUE(simulator.Start());
    constexpr int kThreads = 8;
    constexpr int kAddresses = 12;
    const auto address = [](int thread, int i) {
        return "site" + std::to_string(thread) + "-" + std::to_string(i) + ".example";
    };
    const auto clock = [] { return std::int64_t{1262304000}; };
    std::vector<std::vector<Figures>> expected(kThreads);
    {
        const CCheckUrl engine(simulator.Hosts(), clock);
        for (int t = 0; t < kThreads; ++t) {
            for (int i = 0; i < kAddresses; ++i) {
                expected[static_cast<std::size_t>(t)].push_back(AskAll(engine, address(t, i)));
            }
        }
    }
    std::vector<std::vector<Figures>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const CCheckUrl engine(simulator.Hosts(), clock);
            for (int i = 0; i < kAddresses; ++i) {
                got[static_cast<std::size_t>(t)].push_back(AskAll(engine, address(t, i)));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kAddresses; ++i) {
            SCOPED_TRACE(address(t, i));
            const Figures& figures = got[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)];
            EXPECT_EQ(figures, expected[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)]);
            EXPECT_EQ(figures[2].outcome.kind, Outcome::Ok);
        }
    }
}

} // namespace
} // namespace ranq
