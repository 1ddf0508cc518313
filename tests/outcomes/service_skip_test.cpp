/*
 * Tests ServiceSkipRule, which counts each service's failures in a row and marks the service to be
 * skipped once the count reaches kDeadAfter, three in these cases. Record returns true only on the
 * call that first makes a service dead, and ShouldSkip reports whether it is dead. Each Step
 * checks both after one Record. The cases show that only Network and Blocked raise the count,
 * answers such as Ok, NotFound or HttpError set it back to zero, and Stopped, Skipped and Unknown
 * leave it as it was.
 */
#include "app/service_skip.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace ranq {
namespace {

struct Step {
    Service service;
    Outcome outcome;
    bool skipAfter;    // ShouldSkip(service) once the outcome is recorded
    bool reportedDead; // what Record returned
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

// Short names keep the step tables readable.
constexpr Service G = Service::Google;
constexpr Service B = Service::Baidu;

TEST(ServiceSkipRule, CountsFailuresInARowPerService) {
    const Case cases[] = {
        {"three network failures",
         {{G, Outcome::Network, false, false},
          {G, Outcome::Network, false, false},
          {G, Outcome::Network, true, true}}},
        {"blocked and network count together",
         {{G, Outcome::Blocked, false, false},
          {G, Outcome::Network, false, false},
          {G, Outcome::Blocked, true, true}}},
        {"an answer in between starts again",
         {{G, Outcome::Network, false, false},
          {G, Outcome::Network, false, false},
          {G, Outcome::Ok, false, false},
          {G, Outcome::Blocked, false, false},
          {G, Outcome::Blocked, false, false},
          {G, Outcome::Blocked, true, true}}},
        {"not-found, http-error, too-large and bad-body are answers",
         {{G, Outcome::Network, false, false},
          {G, Outcome::Network, false, false},
          {G, Outcome::NotFound, false, false},
          {G, Outcome::Network, false, false},
          {G, Outcome::Network, false, false},
          {G, Outcome::HttpError, false, false},
          {G, Outcome::Network, false, false},
          {G, Outcome::Network, false, false},
          {G, Outcome::TooLarge, false, false},
          {G, Outcome::Network, false, false},
          {G, Outcome::Network, false, false},
          {G, Outcome::BadBody, false, false},
          {G, Outcome::Network, false, false}}},
        {"stopped, skipped and unknown leave the count",
         {{G, Outcome::Network, false, false},
          {G, Outcome::Stopped, false, false},
          {G, Outcome::Network, false, false},
          {G, Outcome::Skipped, false, false},
          {G, Outcome::Unknown, false, false},
          {G, Outcome::Network, true, true}}},
        {"services are counted apart",
         {{G, Outcome::Network, false, false},
          {B, Outcome::Network, false, false},
          {G, Outcome::Network, false, false},
          {B, Outcome::Ok, false, false},
          {G, Outcome::Network, true, true},
          {B, Outcome::Network, false, false}}},
        {"death is reported once",
         {{G, Outcome::Network, false, false},
          {G, Outcome::Network, false, false},
          {G, Outcome::Network, true, true},
          {G, Outcome::Network, true, false}}},
        {"a late answer brings the service back",
         {{G, Outcome::Network, false, false},
          {G, Outcome::Network, false, false},
          {G, Outcome::Network, true, true},
          {G, Outcome::Ok, false, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rule for each case, so no counts carry over.
        ServiceSkipRule rule;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& step = c.steps[i];
            EXPECT_EQ(rule.Record(step.service, step.outcome), step.reportedDead);
            EXPECT_EQ(rule.ShouldSkip(step.service), step.skipAfter);
        }
        // Services never recorded in a case are never skipped.
        for (const Service other : {Service::GoogleToolbar, Service::AlexaData}) {
            EXPECT_FALSE(rule.ShouldSkip(other));
        }
    }
}

TEST(ServiceSkipRule, ResetTriesEveryServiceAgain) {
    ServiceSkipRule rule;
    // Record also takes a whole QueryOutcome; only its kind matters to the count.
    for (int i = 0; i < ServiceSkipRule::kDeadAfter; ++i) {
        rule.Record(Service::AlexaData, QueryOutcome{Outcome::Network, "connection refused"});
    }
    ASSERT_TRUE(rule.ShouldSkip(Service::AlexaData));
    rule.Reset();
    EXPECT_FALSE(rule.ShouldSkip(Service::AlexaData));
    // The count starts from nothing: two more failures do not kill it.
    rule.Record(Service::AlexaData, Outcome::Network);
    rule.Record(Service::AlexaData, Outcome::Network);
    EXPECT_FALSE(rule.ShouldSkip(Service::AlexaData));
}

TEST(ServiceSkipRule, SwitchedOffNeverSkips) {
    // A rule built with false starts switched off.
    ServiceSkipRule rule(false);
    EXPECT_FALSE(rule.Enabled());
    bool reported = false;
    for (int i = 0; i < 5; ++i) {
        // Record never reports a death while the rule is off, and ShouldSkip stays false.
        reported = rule.Record(Service::Google, Outcome::Blocked) || reported;
        EXPECT_FALSE(rule.ShouldSkip(Service::Google));
    }
    EXPECT_FALSE(reported);
    // The failures were counted: switched on, the rule skips at once.
    rule.SetEnabled(true);
    // The five failures counted while off are past kDeadAfter, so switching on skips at once.
    EXPECT_TRUE(rule.ShouldSkip(Service::Google));
}

TEST(ServiceSkipRule, SkippedOutcomeSaysWhy) {
    EXPECT_EQ(ServiceSkipRule::SkippedOutcome(),
              (QueryOutcome{Outcome::Skipped, "service did not answer earlier in this run"}));
}

// The rule is shared by four threads: two record Network for Google and two record Ok for Baidu,
// each also calling ShouldSkip.
TEST(ServiceSkipRule, ManyThreadsRecordAndAsk) {
    ServiceSkipRule rule;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&rule, t] {
            const Service service = t % 2 == 0 ? Service::Google : Service::Baidu;
            for (int i = 0; i < 1000; ++i) {
                rule.Record(service, t % 2 == 0 ? Outcome::Network : Outcome::Ok);
                (void)rule.ShouldSkip(service);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // After 2,000 network failures in a row Google must be dead, while Baidu never failed.
    EXPECT_TRUE(rule.ShouldSkip(Service::Google));
    EXPECT_FALSE(rule.ShouldSkip(Service::Baidu));
}

} // namespace
} // namespace ranq
