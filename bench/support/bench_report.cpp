#include "bench/support/bench_report.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace ranq::bench {
namespace {

bool g_missed = false; // one benchmark program, one verdict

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

void ReportMemory(const std::string& name, double mebibytes, double limitMebibytes) {
    const bool ok = mebibytes <= limitMebibytes;
    g_missed = g_missed || !ok;
    std::printf("memory: %s = %.1f MiB (goal <= %.1f MiB) %s\n", name.c_str(), mebibytes, limitMebibytes,
                ok ? "ok" : "MISSED");
    std::fflush(stdout);
}

std::size_t PeakResidentBytes() { return ReadStatusKilobytes("VmHWM") * 1024; }

std::size_t CurrentResidentBytes() { return ReadStatusKilobytes("VmRSS") * 1024; }

void ResetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

int FinishReport() { return g_missed ? 1 : 0; }

} // namespace ranq::bench
