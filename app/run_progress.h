// How far a run has come in rows, and an estimate of the time it has left, for the status line and the
// progress bar.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace ranq {

struct RunProgress {
    int rowsTotal = 0;             // rows the run is to check
    int rowsDone = 0;              // rows checked to their end (or cut short by a stop)
    int rowsInFlight = 0;          // rows being checked now
    std::int64_t secondsLeft = -1; // an estimate; -1 before one can be made

    friend bool operator==(const RunProgress&, const RunProgress&) = default;
};

// The time a run has left: the time its checks took so far, on average, for each check still to come.
// None until a check has ended.
[[nodiscard]] std::optional<std::chrono::seconds>
EstimateTimeLeft(std::chrono::steady_clock::duration elapsed, std::int64_t checksDone,
                 std::int64_t checksTotal);

// "about 40 s", "about 3 min", "about 2 h 5 min" (rounded up); "less than a second" for 0.
[[nodiscard]] std::string TimeLeftText(std::chrono::seconds left);

// "12 of 1000 rows done, 16 under way, about 3 min left" (the time when known); plain ASCII.
[[nodiscard]] std::string RunProgressText(const RunProgress& progress);

} // namespace ranq
