// Goal reports for benchmarks: every goal is a ratio against a reference, printed in one line
// that scripts/bench collects.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ranq::bench {

enum class Goal { AtLeast, AtMost };

// Prints "ratio: <name> = <value> (goal >= <goal>) ok|MISSED" and remembers a miss, so that
// FinishReport() can make the program's exit status tell.
void ReportRatio(const std::string& name, double value, Goal goal, double limit);

// A ratio measured several times, judged by its median: prints "ratio: <name> = <median> (lowest <lo>,
// quartiles <q1>-<q3>, highest <hi>; n samples) (goal ...) ok|MISSED".
void ReportRatio(const std::string& name, std::vector<double> samples, Goal goal, double limit);

// Where a set of samples lies; all zero when there are none.
struct Spread {
    double lowest = 0;
    double median = 0; // the upper one of an even count
    double p90 = 0;
    double highest = 0;
    double mean = 0;
};
[[nodiscard]] Spread SpreadOf(std::vector<double> samples);

// Prints "memory: <name> = <value> MiB (goal <= <limit> MiB) ok|MISSED".
void ReportMemory(const std::string& name, double mebibytes, double limitMebibytes);

// Peak resident set size of this process so far, in bytes (VmHWM).
[[nodiscard]] std::size_t PeakResidentBytes();
// Current resident set size in bytes (VmRSS).
[[nodiscard]] std::size_t CurrentResidentBytes();
// Resets the peak so that PeakResidentBytes() measures from now (Linux clear_refs).
void ResetPeakResident();

// Exit status for main(): 0 when every reported goal was met, 1 otherwise.
[[nodiscard]] int FinishReport();

} // namespace ranq::bench
