// How the figures of one run came out, counted per service and outcome, for the texts at its end.
#pragma once

#include "checks/check_id.h"
#include "checks/query_outcome.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ranq {

// Not thread-safe: the one thread that runs the queries (or the front end after the run) fills it.
class RunTally {
public:
    struct DetailCount {
        std::string detail;
        std::int64_t count = 0;
    };
    struct KindCount {
        std::int64_t count = 0;
        // The details seen, in the order first seen; at most kMaxDetails different ones are kept.
        std::vector<DetailCount> details;
    };
    struct ServiceCounts {
        std::int64_t asked = 0; // every counted outcome: found, failed or skipped
        std::int64_t found = 0; // Ok
        std::array<KindCount, kOutcomeCount> kinds{};

        [[nodiscard]] std::int64_t failed() const { return asked - found; }
    };

    static constexpr std::size_t kMaxDetails = 16;

    // Counts one figure of the run. Unknown (not asked) and Stopped (cut off by the stop, which the run's
    // status reports on its own) are not counted: only what the services made of the run is.
    void Add(CheckId check, const QueryOutcome& outcome);
    void Add(Service service, const QueryOutcome& outcome);
    void Clear();

    [[nodiscard]] std::int64_t Asked() const;
    [[nodiscard]] std::int64_t Found() const;
    [[nodiscard]] std::int64_t Failed() const { return Asked() - Found(); }
    [[nodiscard]] const ServiceCounts& Of(Service service) const;

private:
    std::array<ServiceCounts, kServiceCount> services_{};
};

} // namespace ranq
