/*
 * Records goal verdicts and reads memory figures for the benchmark programs. Each ReportRatio or
 * ReportMemory call prints one line, flushes it, and sets a flag shared by the whole program when
 * its goal is missed; the flag is never cleared, so FinishReport returns 1 if any goal was missed.
 * Resident memory comes from /proc/self/status, and ResetPeakResident restarts the peak that
 * PeakResidentBytes reads.
 */
#include "bench/support/bench_report.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace ranq::bench {
namespace {

bool g_missed = false; // one benchmark program, one verdict

// Returns the number on the first line that starts with key and a colon, so "VmHWM:  2048 kB"
// gives 2048. Returns 0 when the key is absent or the file cannot be read.
std::size_t ReadStatusKilobytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0) {
            std::istringstream fields(line.substr(key.size() + 1));
            std::size_t kb = 0;
            fields >> kb;
            return kb;
        }
    }
    return 0;
}

} // namespace

void ReportRatio(const std::string& name, double value, Goal goal, double limit) {
    const bool ok = goal == Goal::AtLeast ? value >= limit : value <= limit;
    g_missed = g_missed || !ok;
    std::printf("ratio: %s = %.3f (goal %s %.2f) %s\n", name.c_str(), value,
                goal == Goal::AtLeast ? ">=" : "<=", limit, ok ? "ok" : "MISSED");
    std::fflush(stdout);
}

// The verdict uses the median, found by rounding share times (n - 1) to the nearest index. With 4
// samples, at(0.5) reads index 2, the upper of the two middle samples.
void ReportRatio(const std::string& name, std::vector<double> samples, Goal goal, double limit) {
    if (samples.empty()) {
        std::printf("ratio: %s: no samples\n", name.c_str());
        // No samples counts as a missed goal.
        g_missed = true;
        return;
    }
    std::sort(samples.begin(), samples.end());
    const auto at = [&samples](double share) {
        return samples[static_cast<std::size_t>(share * static_cast<double>(samples.size() - 1) + 0.5)];
    };
    const double median = at(0.5);
    const bool ok = goal == Goal::AtLeast ? median >= limit : median <= limit;
    g_missed = g_missed || !ok;
    std::printf(
        "ratio: %s = %.3f (lowest %.3f, quartiles %.3f-%.3f, highest %.3f; %zu samples) (goal %s %.2f) "
        "%s\n",
        name.c_str(), median, samples.front(), at(0.25), at(0.75), samples.back(), samples.size(),
        goal == Goal::AtLeast ? ">=" : "<=", limit, ok ? "ok" : "MISSED");
    std::fflush(stdout);
}

// With an even count the median is the upper middle sample. p90 is samples[n*9/10], so with 5
// samples it is the highest. Empty input gives a default Spread.
Spread SpreadOf(std::vector<double> samples) {
    Spread spread;
    if (samples.empty()) {
        return spread;
    }
    std::sort(samples.begin(), samples.end());
    spread.lowest = samples.front();
    spread.median = samples[samples.size() / 2];
    spread.p90 = samples[samples.size() * 9 / 10];
    spread.highest = samples.back();
    for (const double sample : samples) {
        spread.mean += sample;
    }
    spread.mean /= static_cast<double>(samples.size());
    return spread;
}

void ReportMemory(const std::string& name, double mebibytes, double limitMebibytes) {
    const bool ok = mebibytes <= limitMebibytes;
    g_missed = g_missed || !ok;
    std::printf("memory: %s = %.1f MiB (goal <= %.1f MiB) %s\n", name.c_str(), mebibytes, limitMebibytes,
                ok ? "ok" : "MISSED");
    std::fflush(stdout);
}

std::size_t PeakResidentBytes() {
    return ReadStatusKilobytes("VmHWM") * 1024;
}

std::size_t CurrentResidentBytes() {
    return ReadStatusKilobytes("VmRSS") * 1024;
}

// Writing "5" to clear_refs resets the kernel's peak resident figure (VmHWM) to the current
// resident size, so a later peak covers only what follows.
void ResetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

int FinishReport() {
    return g_missed ? 1 : 0;
}

} // namespace ranq::bench
