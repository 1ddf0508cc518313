// ranq-cli checking several rows at once, as a real process against simulators on loopback ports: the same
// store and CSV as one row at a time, the politeness each service host gets (read from the simulators'
// own logs, since it is what keeps users from being banned), and Ctrl+C ending every query under way.
#include "tests/cli/cli_process.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/service_simulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ranq {
namespace {

// Under ThreadSanitizer the process's first request takes up to a tenth of a second longer from its turn
// at the gate to the simulator than the ones after it, which shortens the gap the simulator sees after it.
#if defined(__SANITIZE_THREAD__)
constexpr std::chrono::milliseconds kSanitizerSkew{150};
#else
constexpr std::chrono::milliseconds kSanitizerSkew{0};
#endif

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Log = std::vector<ServiceSimulator::RequestRecord>;

class ParallelCli : public ::testing::Test {
protected:
    // A list file of n addresses, a few of them in Chinese (UTF-8, as Linux writes them).
    std::string WriteList(int n) {
        std::string text;
        for (int i = 0; i < n; ++i) {
            char line[64];
            std::snprintf(line, sizeof line,
                          i % 7 == 3 ? "www.\xE4\xB8\xAD\xE6\x96\x87%03d.cn\n" : "row%03d.example\n", i);
            text += line;
        }
        const std::string path = dir_.File("list" + std::to_string(n) + ".txt");
        test::WriteFileBytes(path, text);
        return path;
    }

    // Runs ranq-cli to its end; its exit status.
    int Run(std::vector<std::string> args, const std::string& name = "run") {
        const pid_t pid = Spawn(std::move(args), name);
        return pid < 0 ? -1 : test::WaitForExit(pid);
    }

    pid_t Spawn(std::vector<std::string> args, const std::string& name = "run") {
        return test::SpawnCli({std::move(args), dir_.File(name + ".out"), dir_.File(name + ".err"),
                               test::CliEnvironment(dir_.File("default.ini"), dir_.path()), std::nullopt});
    }

    static std::vector<std::string> HostsOf(const ServiceSimulator& toolbar, const ServiceSimulator& alexa,
                                            const ServiceSimulator& google, const ServiceSimulator& baidu) {
        return {"--host", "google-toolbar=" + toolbar.HostPort(),
                "--host", "alexa-data=" + alexa.HostPort(),
                "--host", "alexa=" + alexa.HostPort(),
                "--host", "google=" + google.HostPort(),
                "--host", "baidu=" + baidu.HostPort()};
    }

    test::TempDir dir_;
};

TEST_F(ParallelCli, OneAndEightJobsWriteTheSameStoreAndCsv) {
    ServiceSimulator::Options options;
    options.latencyMs = 5;
    options.keepLog = true;
    ServiceSimulator simulator(options);
    ASSERT_TRUE(simulator.Start());
    const std::string list = WriteList(40);
    const std::vector<std::string> hosts = HostsOf(simulator, simulator, simulator, simulator);
    std::vector<std::string> runs[] = {
        {"--jobs", "1"},
        {"--jobs", "8", "--per-service", "8"},
    };
    std::vector<int> mostAtOnce;
    for (std::size_t i = 0; i < 2; ++i) {
        std::vector<std::string>& args = runs[i];
        const std::string name = "jobs" + args[1];
        args.insert(args.end(), {"--quiet", "--store", dir_.File(name + ".ini"), "--csv",
                                 dir_.File(name + ".csv"), "--import", list});
        args.insert(args.end(), hosts.begin(), hosts.end());
        simulator.ClearRequestLog();
        ASSERT_EQ(Run(args, name), 0) << test::ReadFileBytes(dir_.File(name + ".err"));
        const Log log = simulator.RequestLog();
        EXPECT_EQ(log.size(), 400U);
        mostAtOnce.push_back(ServiceSimulator::MostAtOnce(log));
    }
    EXPECT_EQ(mostAtOnce[0], 1);
    EXPECT_GT(mostAtOnce[1], 1);
    const std::string store = test::ReadFileBytes(dir_.File("jobs1.ini"));
    ASSERT_NE(store.find("row039.example"), std::string::npos);
    EXPECT_EQ(test::ReadFileBytes(dir_.File("jobs8.ini")), store);
    const std::string csv = test::ReadFileBytes(dir_.File("jobs1.csv"));
    ASSERT_FALSE(csv.empty());
    EXPECT_EQ(test::ReadFileBytes(dir_.File("jobs8.csv")), csv);
}

// With the figure sources on, each row's sources are asked after its ten queries, row by row in list order
// as with one job (Open PageRank in batches of the rows ahead): the same store, CSV and extended CSV. Some
// addresses are on the simulated rank lists, some not; 250 rows take Open PageRank three batches.
TEST_F(ParallelCli, WithFigureSourcesOneAndEightJobsWriteTheSameFiles) {
    std::string text;
    for (int i = 0; i < 250; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, i % 3 == 1 ? "row%03d.example\n" : "site-%d.example\n", i + 13);
        text += line;
    }
    const std::string list = dir_.File("sources-list.txt");
    test::WriteFileBytes(list, text);
    std::string stores[2];
    std::string csvs[2];
    std::string extended[2];
    for (const int jobs : {1, 8}) {
        const std::string name = "sources" + std::to_string(jobs);
        const std::string store = dir_.File(name + ".ini");
        ASSERT_EQ(Run({"--simulate", "--quiet", "--sources", "tranco,majestic,openpagerank", "--jobs",
                       std::to_string(jobs), "--per-service", "8", "--store", store, "--csv",
                       dir_.File(name + ".csv"), "--import", list},
                      name),
                  0)
            << test::ReadFileBytes(dir_.File(name + ".err"));
        ASSERT_EQ(Run({"--simulate", "--quiet", "--sources", "tranco,majestic,openpagerank", "--store", store,
                       "--csv", dir_.File(name + "-all.csv"), "--csv-extended"},
                      name + "-all"),
                  0)
            << test::ReadFileBytes(dir_.File(name + "-all.err"));
        const std::size_t at = jobs == 1 ? 0 : 1;
        stores[at] = test::ReadFileBytes(store);
        csvs[at] = test::ReadFileBytes(dir_.File(name + ".csv"));
        extended[at] = test::ReadFileBytes(dir_.File(name + "-all.csv"));
    }
    ASSERT_NE(stores[0].find("\r\nTranco="), std::string::npos) << "the sources were asked";
    ASSERT_NE(stores[0].find("site-262.example"), std::string::npos);
    EXPECT_EQ(stores[1], stores[0]);
    EXPECT_EQ(csvs[1], csvs[0]);
    ASSERT_NE(extended[0].find("site-262.example"), std::string::npos);
    EXPECT_EQ(extended[1], extended[0]);
}

// The starts of the queries to one service host, sorted, and the smallest gap between two of them.
std::chrono::steady_clock::duration SmallestGap(const Log& log) {
    std::vector<Clock::time_point> starts;
    for (const ServiceSimulator::RequestRecord& record : log) {
        starts.push_back(record.start);
    }
    std::sort(starts.begin(), starts.end());
    auto smallest = Clock::duration::max();
    for (std::size_t i = 1; i < starts.size(); ++i) {
        smallest = std::min(smallest, starts[i] - starts[i - 1]);
    }
    return smallest;
}

struct PolitenessCase {
    const char* name;
    int jobs;
    int rows;
    int perService;
    int gapMs;
    int latencyMs;
    bool capReached; // the rows under way want more queries at once than the cap lets through
};

class ParallelPoliteness : public ParallelCli, public ::testing::WithParamInterface<PolitenessCase> {};

// Each service on a simulator of its own, so that each simulator's log is one service host's: never more
// queries under way at once than --per-service, and never two starts closer than --gap (less the little
// the two requests may differ in reaching the simulator, at most the jitter's tenth of the gap).
TEST_P(ParallelPoliteness, TheSimulatorsLogsShowTheCapAndTheGap) {
    const PolitenessCase& c = GetParam();
    ServiceSimulator::Options options;
    options.latencyMs = c.latencyMs;
    options.keepLog = true;
    ServiceSimulator toolbar(options);
    ServiceSimulator alexa(options);
    ServiceSimulator google(options);
    ServiceSimulator baidu(options);
    for (ServiceSimulator* simulator : {&toolbar, &alexa, &google, &baidu}) {
        ASSERT_TRUE(simulator->Start());
    }
    std::vector<std::string> args = {"--quiet",
                                     "--store",
                                     dir_.File("RANQ.ini"),
                                     "--import",
                                     WriteList(c.rows),
                                     "--jobs",
                                     std::to_string(c.jobs),
                                     "--per-service",
                                     std::to_string(c.perService),
                                     "--gap",
                                     std::to_string(c.gapMs)};
    const std::vector<std::string> hosts = HostsOf(toolbar, alexa, google, baidu);
    args.insert(args.end(), hosts.begin(), hosts.end());
    ASSERT_EQ(Run(args), 0) << test::ReadFileBytes(dir_.File("run.err"));

    const struct {
        const char* name;
        ServiceSimulator& simulator;
        std::size_t queriesPerRow;
    } services[] = {{"toolbar", toolbar, 1}, {"alexa", alexa, 1}, {"google", google, 4}, {"baidu", baidu, 4}};
    for (const auto& service : services) {
        SCOPED_TRACE(service.name);
        const Log log = service.simulator.RequestLog();
        ASSERT_EQ(log.size(), service.queriesPerRow * static_cast<std::size_t>(c.rows));
        EXPECT_LE(ServiceSimulator::MostAtOnce(log), c.perService);
        if (c.capReached && service.queriesPerRow == 4) {
            EXPECT_EQ(ServiceSimulator::MostAtOnce(log), c.perService);
        }
        const auto gap = std::chrono::milliseconds(c.gapMs);
        EXPECT_GE(SmallestGap(log), gap - gap / 10 - kSanitizerSkew);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParallelPoliteness,
    ::testing::Values(PolitenessCase{"CapOfTwo", 6, 6, 2, 0, 300, true},
                      PolitenessCase{"CapOfTwoAndGapOfOneSecond", 3, 2, 2, 1000, 100, false}),
    [](const ::testing::TestParamInfo<PolitenessCase>& info) { return info.param.name; });

// Ctrl+C with eight rows under way, each with a query the services hold: every one ends at once, the list
// is saved and ranq-cli exits with 130.
TEST_F(ParallelCli, CtrlCEndsEveryQueryUnderWay) {
    ServiceSimulator::Options options;
    options.hang = {SimulatedService::GoogleToolbar, SimulatedService::Google, SimulatedService::Baidu,
                    SimulatedService::AlexaData};
    ServiceSimulator simulator(options);
    ASSERT_TRUE(simulator.Start());
    std::vector<std::string> args = {"--store", dir_.File("RANQ.ini"), "--import", WriteList(20), "--jobs",
                                     "8",       "--per-service",       "8"};
    const std::vector<std::string> hosts = HostsOf(simulator, simulator, simulator, simulator);
    args.insert(args.end(), hosts.begin(), hosts.end());
    const pid_t pid = Spawn(args);
    ASSERT_GT(pid, 0);
    const Clock::time_point deadline = Clock::now() + 20s;
    while (simulator.RequestCount() < 8 && Clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(simulator.RequestCount(), 8);
    const Clock::time_point interrupted = Clock::now();
    ::kill(pid, SIGINT);
    EXPECT_EQ(test::WaitForExit(pid), 130);
    EXPECT_LT(Clock::now() - interrupted, 1500ms);
    EXPECT_EQ(simulator.RequestCount(), 8);
    EXPECT_NE(test::ReadFileBytes(dir_.File("RANQ.ini")).find("row019.example"), std::string::npos);
}

} // namespace
} // namespace ranq
