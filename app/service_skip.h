// Within one run, a service that keeps failing to answer is not asked again: its remaining queries end
// as skipped, so a dead or refusing service costs a few deadlines instead of one per query.
#pragma once

#include "checks/check_id.h"
#include "checks/query_outcome.h"

#include <array>
#include <mutex>
#include <string_view>

namespace ranq {

// The detail of a query the rule left out.
inline constexpr std::string_view kSkippedDetail = "service did not answer earlier in this run";

// Counts, per service, the failures in a row that mean "no answer": Network (no connection, time-out)
// and Blocked (the service refuses scripts). kDeadAfter of them in a row mark the service dead until
// Reset. Any answer of the service (Ok, NotFound, HttpError, TooLarge, BadBody) starts the count again;
// Stopped, Skipped and Unknown say nothing about the service and leave the count as it is.
//
// The count is kept per service, not per host: every service may be pointed at the same host (the
// simulator answers all of them on one port), and one hanging service must not silence the others. A
// real host that is down costs each of its services its own kDeadAfter failures, still a bounded time.
//
// Safe to use from several threads at once.
class ServiceSkipRule {
public:
    static constexpr int kDeadAfter = 3;

    explicit ServiceSkipRule(bool enabled = true) : enabled_(enabled) {}

    // Off: ShouldSkip is always false. Outcomes are still counted, so switching on mid-run takes
    // effect at once.
    void SetEnabled(bool enabled);
    [[nodiscard]] bool Enabled() const;

    // Whether the next query of that service is to be left out.
    [[nodiscard]] bool ShouldSkip(Service service) const;
    // Counts a finished query's outcome. True when the rule is on and this outcome made the service dead
    // (once per run), so that a front end may say so.
    bool Record(Service service, Outcome outcome);
    bool Record(Service service, const QueryOutcome& outcome) { return Record(service, outcome.kind); }
    // Forgets every count: a new run tries every service again.
    void Reset();

    // What a query the rule left out ends as: Skipped with kSkippedDetail.
    [[nodiscard]] static QueryOutcome SkippedOutcome();

private:
    mutable std::mutex mutex_;
    bool enabled_;
    std::array<int, kServiceCount> failuresInRow_{};
};

} // namespace ranq
