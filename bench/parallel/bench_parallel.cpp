// Goals of parallel checking, measured on ranq-cli as a user runs it (a child process importing a list,
// saving its store) against the in-process simulator answering every query after 50 ms:
//   1. 1,000 rows with --jobs 16 --per-service 16 --gap 0 take at most 1.25 times the floor
//      ceil(10 * 1000 / P) * 50 ms, P being the queries the run can have under way at the simulator at
//      once: its 16 rows, each asking one query at a time, as long as the simulator serves that many
//      together (measured first, and printed);
//   2. and are at least 10 times faster per row than --jobs 1 (measured on fewer rows: one row at a time
//      costs ten latencies a row, whatever the list's length);
//   3. CPU time per row at --jobs 16 at most 1.2 times that at --jobs 1 (the start of the process, measured
//      on its own, taken off both);
//   4. peak memory of a 10,000-row run with --jobs 16 under 64 MiB.
#include "bench/support/bench_report.h"
#include "bench/support/child_process.h"
#include "tools/simulator/service_simulator.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ranq {
namespace {

using bench::Spread;
using bench::SpreadOf;
using Clock = std::chrono::steady_clock;

constexpr int kLatencyMs = 50;
constexpr int kRows = 1000;
constexpr int kSerialRows = 40;
constexpr int kMemoryRows = 10000;
constexpr int kJobs = 16;
constexpr int kReps = 3;

std::filesystem::path WorkDir() {
    static const std::filesystem::path dir = bench::MakeWorkDir("parallel");
    return dir;
}

std::string WriteList(int rows) {
    const std::filesystem::path path = WorkDir() / ("list" + std::to_string(rows) + ".txt");
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < rows; ++i) {
        out << "www.site" << i << ".example.com\n";
    }
    return path.string();
}

// ranq-cli with these arguments, its output thrown away, with no settings file and no host variables
// of the environment it runs in.
bench::ChildRun RunCli(std::vector<std::string> args) {
    std::vector<std::string> environment = bench::ProcessEnvironment("RANQ_");
    environment.push_back("RANQ_SETTINGS=" + (WorkDir() / "no-settings.ini").string());
    args.insert(args.begin(), RANQ_CLI_PATH);
    bench::ChildRun run = bench::RunChild(args, std::move(environment));
    if (run.status != 0) {
        std::printf("ranq-cli failed (status %d): %s ...\n", run.status,
                    args.size() > 1 ? args[1].c_str() : "");
    }
    return run;
}

std::vector<std::string> HostArguments(const ServiceSimulator& simulator) {
    std::vector<std::string> args;
    for (const char* name : {"google-toolbar", "google", "baidu", "alexa-data", "alexa"}) {
        args.emplace_back("--host");
        args.push_back(std::string(name) + "=" + simulator.HostPort());
    }
    return args;
}

// A check of `list` into a new store, as ranq-cli --import does it, with these options.
bench::ChildRun CheckList(const ServiceSimulator& simulator, const std::string& list, const std::string& name,
                          std::vector<std::string> options) {
    const std::string store = (WorkDir() / (name + ".ini")).string();
    std::filesystem::remove(store);
    std::vector<std::string> args = {"--quiet", "--store", store, "--import", list};
    args.insert(args.end(), options.begin(), options.end());
    const std::vector<std::string> hosts = HostArguments(simulator);
    args.insert(args.end(), hosts.begin(), hosts.end());
    return RunCli(args);
}

// The most requests the simulator answers at once: many more than that sent together, its log read.
int MeasureSimulatorCapacity(ServiceSimulator& simulator) {
    simulator.ClearRequestLog();
    constexpr int kProbe = 2 * ServiceSimulator::kConcurrentRequests;
    std::vector<std::thread> clients;
    for (int i = 0; i < kProbe; ++i) {
        clients.emplace_back([&simulator, i] {
            httplib::Client client("127.0.0.1", simulator.port());
            (void)client.Get("/s?wd=probe" + std::to_string(i));
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    const int most = ServiceSimulator::MostAtOnce(simulator.RequestLog());
    simulator.ClearRequestLog();
    return most;
}

void SpeedAndCpuGoals() {
    ServiceSimulator::Options options;
    options.latencyMs = kLatencyMs;
    options.keepLog = true;
    ServiceSimulator simulator(options);
    if (!simulator.Start()) {
        std::printf("simulator did not start\n");
        bench::ReportRatio("1,000 rows at --jobs 16 vs the floor", 99, bench::Goal::AtMost, 1.25);
        return;
    }
    const int capacity = MeasureSimulatorCapacity(simulator);
    const int inFlight = std::min(capacity, kJobs);
    const double floor = std::ceil(10.0 * kRows / inFlight) * kLatencyMs / 1000.0;
    std::printf("simulator: %d requests answered at once (of %d sent together); a run of %d rows at a time "
                "has P = %d queries under way; floor for %d rows: ceil(10 * %d / %d) * %d ms = %.2f s\n",
                capacity, 2 * ServiceSimulator::kConcurrentRequests, kJobs, inFlight, kRows, kRows, inFlight,
                kLatencyMs, floor);

    const std::string list = WriteList(kRows);
    const std::string serialList = WriteList(kSerialRows);
    const std::string jobs = std::to_string(kJobs);
    const std::vector<std::string> parallel = {"--jobs", jobs, "--per-service", jobs, "--gap", "0"};
    const std::vector<std::string> serial = {"--jobs", "1"};
    // The start and end of the process alone: the empty list it reads and prints.
    const std::string emptyStore = (WorkDir() / "empty.ini").string();
    std::vector<double> startCpu;
    for (int i = 0; i < 5; ++i) {
        const bench::ChildRun empty = RunCli({"--quiet", "--store", emptyStore});
        startCpu.push_back(empty.cpuSeconds);
    }
    const double startCost = SpreadOf(startCpu).lowest;

    std::vector<double> parallelSeconds;
    std::vector<double> serialSeconds;
    std::vector<double> parallelCpu;
    std::vector<double> serialCpu;
    int mostAtOnce = 0;
    long requests = 0;
    for (int rep = 0; rep < kReps; ++rep) {
        // Alternating order, so that both sides see the same machine load.
        for (const bool first : {rep % 2 == 0, rep % 2 != 0}) {
            if (first) {
                simulator.ClearRequestLog();
                const bench::ChildRun run = CheckList(simulator, list, "parallel", parallel);
                if (run.status != 0) {
                    bench::ReportRatio("1,000 rows at --jobs 16 vs the floor", 99, bench::Goal::AtMost, 1.25);
                    return;
                }
                const std::vector<ServiceSimulator::RequestRecord> log = simulator.RequestLog();
                mostAtOnce = std::max(mostAtOnce, ServiceSimulator::MostAtOnce(log));
                requests = static_cast<long>(log.size());
                parallelSeconds.push_back(run.seconds);
                parallelCpu.push_back((run.cpuSeconds - startCost) / kRows);
            } else {
                const bench::ChildRun run = CheckList(simulator, serialList, "serial", serial);
                if (run.status != 0) {
                    bench::ReportRatio("per row, --jobs 16 vs --jobs 1", 0, bench::Goal::AtLeast, 10);
                    return;
                }
                serialSeconds.push_back(run.seconds / kSerialRows);
                serialCpu.push_back((run.cpuSeconds - startCost) / kSerialRows);
            }
        }
    }
    const Spread parallelTime = SpreadOf(parallelSeconds);
    const Spread serialRow = SpreadOf(serialSeconds);
    const Spread parallelRowCpu = SpreadOf(parallelCpu);
    const Spread serialRowCpu = SpreadOf(serialCpu);
    std::printf("--jobs 16 --per-service 16 --gap 0, %d rows: %.2f s best, %.2f s median, %.2f s highest "
                "(%ld requests, at most %d under way at once at the simulator)\n",
                kRows, parallelTime.lowest, parallelTime.median, parallelTime.highest, requests, mostAtOnce);
    std::printf(
        "--jobs 1, %d rows: %.1f ms a row best, %.1f median, %.1f highest (%d rows would take %.0f s)\n",
        kSerialRows, serialRow.lowest * 1e3, serialRow.median * 1e3, serialRow.highest * 1e3, kRows,
        serialRow.lowest * kRows);
    std::printf("CPU a row (process start of %.1f ms taken off): --jobs 16 %.3f ms best, %.3f median, %.3f "
                "highest; --jobs 1 %.3f ms best, %.3f median, %.3f highest\n",
                startCost * 1e3, parallelRowCpu.lowest * 1e3, parallelRowCpu.median * 1e3,
                parallelRowCpu.highest * 1e3, serialRowCpu.lowest * 1e3, serialRowCpu.median * 1e3,
                serialRowCpu.highest * 1e3);
    std::printf("time vs floor per repetition: lowest %.3f, median %.3f, highest %.3f; speed-up per row: "
                "lowest %.1f, median %.1f, highest %.1f\n",
                parallelTime.lowest / floor, parallelTime.median / floor, parallelTime.highest / floor,
                serialRow.lowest * kRows / parallelTime.highest,
                serialRow.median * kRows / parallelTime.median,
                serialRow.highest * kRows / parallelTime.lowest);
    // Other work on the machine only ever adds time, so the best of each side is the figure nearest to
    // the code's own cost.
    bench::ReportRatio("1,000 rows at --jobs 16 vs the floor ceil(10*1000/P)*50 ms (best)",
                       parallelTime.lowest / floor, bench::Goal::AtMost, 1.25);
    bench::ReportRatio("time a row, --jobs 1 vs --jobs 16 (best of each)",
                       serialRow.lowest * kRows / parallelTime.lowest, bench::Goal::AtLeast, 10.0);
    bench::ReportRatio("CPU a row, --jobs 16 vs --jobs 1 (median of each)",
                       parallelRowCpu.median / serialRowCpu.median, bench::Goal::AtMost, 1.2);
}

void MemoryGoal() {
    // No latency: memory depends on the rows and the queries under way, not on how long they take.
    ServiceSimulator simulator(ServiceSimulator::Options{});
    if (!simulator.Start()) {
        bench::ReportMemory("ranq-cli --jobs 16, 10,000 rows (peak)", 1e6, 64);
        return;
    }
    const std::string list = WriteList(kMemoryRows);
    const std::string jobs = std::to_string(kJobs);
    const bench::ChildRun run =
        CheckList(simulator, list, "memory", {"--jobs", jobs, "--per-service", jobs, "--gap", "0"});
    if (run.status != 0) {
        bench::ReportMemory("ranq-cli --jobs 16, 10,000 rows (peak)", 1e6, 64);
        return;
    }
    std::printf("ranq-cli --jobs 16, %d rows: %.1f s, CPU %.1f s, peak %.1f MiB (%ld requests)\n",
                kMemoryRows, run.seconds, run.cpuSeconds, run.peakMib, simulator.RequestCount());
    bench::ReportMemory("ranq-cli --jobs 16, 10,000 rows (peak)", run.peakMib, 64);
}

} // namespace
} // namespace ranq

int main() {
    ranq::SpeedAndCpuGoals();
    ranq::MemoryGoal();
    std::filesystem::remove_all(ranq::WorkDir());
    return ranq::bench::FinishReport();
}
