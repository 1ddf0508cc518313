// The figure history through the real ranq-cli: runs against the service simulator add to it, "history"
// reads it, and neither a crash, a second process nor a bad history file costs the list.
#include "app/history_db.h"
#include "tests/cli/cli_process.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/service_simulator.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace ranq {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;

struct Finished {
    int status = -1;
    std::string out;
    std::string err;
};

class HistoryCliTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim_.Start()); }

    // ranq-cli with its store (and so its history) in the test's directory; output into files named by
    // tag, so that two processes may run at once.
    pid_t Spawn(const std::vector<std::string>& args, const std::string& tag = "run",
                std::vector<std::string> extraEnvironment = {}) {
        std::vector<std::string> environment = test::CliEnvironment(store_, dir_.path());
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        const pid_t pid =
            test::SpawnCli({args, dir_.File(tag + ".out"), dir_.File(tag + ".err"), environment, {}});
        EXPECT_GT(pid, 0);
        return pid;
    }
    Finished Finish(pid_t pid, const std::string& tag = "run") {
        Finished f;
        f.status = test::WaitForExit(pid);
        f.out = ReadFileBytes(dir_.File(tag + ".out"));
        f.err = ReadFileBytes(dir_.File(tag + ".err"));
        return f;
    }
    Finished Run(const std::vector<std::string>& args) { return Finish(Spawn(args)); }

    // Every service pointed at a simulator, then the addresses.
    static std::vector<std::string> CheckArgs(const ServiceSimulator& sim,
                                              std::vector<std::string> addresses) {
        std::vector<std::string> args = {"-q"};
        for (const char* name : {"google-toolbar", "google", "baidu", "alexa-data", "alexa"}) {
            args.push_back("--host");
            args.push_back(std::string(name) + "=" + sim.HostPort());
        }
        args.insert(args.end(), addresses.begin(), addresses.end());
        return args;
    }

    std::size_t Records(const std::string& address) {
        const Finished f = Run({"history", address, "--json"});
        EXPECT_EQ(f.status, 0) << f.err;
        return nlohmann::json::parse(f.out).size();
    }

    ServiceSimulator sim_{ServiceSimulator::Options{}};
    test::TempDir dir_;
    std::string store_ = dir_.File("RANQ.ini");
    std::string history_ = dir_.File("RANQ-history.sqlite");
};

TEST_F(HistoryCliTest, RunsAddToTheHistoryThatHistoryPrints) {
    for (int run = 0; run < 2; ++run) {
        const Finished f = Run(CheckArgs(sim_, {"a.example", "b.example"}));
        ASSERT_EQ(f.status, 0) << f.err;
        EXPECT_EQ(f.err, "");
    }
    EXPECT_EQ(Records("A.EXAMPLE"), 20U);
    const Finished table = Run({"history", "b.example"});
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_TRUE(table.out.starts_with("b.example: 2 checks, ")) << table.out;
    EXPECT_NE(table.out.find("\nTrend "), std::string::npos) << table.out;

    const Finished all = Run({"history", "--all", "--csv", dir_.File("all.csv")});
    EXPECT_EQ(all.status, 0) << all.err;
    const std::string csv = ReadFileBytes(dir_.File("all.csv"));
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 41);

    // Printing the list or the history writes nothing.
    const auto before = ReadFileBytes(history_);
    EXPECT_EQ(Run({}).status, 0);
    EXPECT_EQ(ReadFileBytes(history_), before);
}

TEST_F(HistoryCliTest, HistoryOffInTheSettingsWritesNoHistory) {
    WriteFileBytes(dir_.File("RANQ-settings.ini"), "[Settings]\nHistory=0\n");
    const Finished f = Run(CheckArgs(sim_, {"a.example"}));
    ASSERT_EQ(f.status, 0) << f.err;
    EXPECT_FALSE(std::filesystem::exists(history_));
    EXPECT_NE(ReadFileBytes(store_).find("URL=a.example"), std::string::npos);
}

TEST_F(HistoryCliTest, TwoProcessesCheckingAtOnceBothKeepTheirHistory) {
    ServiceSimulator::Options slow;
    slow.latencyMs = 2;
    ServiceSimulator sim(slow);
    ASSERT_TRUE(sim.Start());
    // Two stores, one history.
    std::vector<std::string> first = CheckArgs(sim, {});
    std::vector<std::string> second = CheckArgs(sim, {});
    for (int i = 0; i < 15; ++i) {
        first.push_back("first" + std::to_string(i) + ".example");
        second.push_back("second" + std::to_string(i) + ".example");
    }
    first.insert(first.begin(), {"--store", dir_.File("first.ini")});
    second.insert(second.begin(), {"--store", dir_.File("second.ini")});
    const std::vector<std::string> shared = {"RANQ_HISTORY=" + history_};
    const pid_t a = Spawn(first, "first", shared);
    const pid_t b = Spawn(second, "second", shared);
    const Finished fa = Finish(a, "first");
    const Finished fb = Finish(b, "second");
    EXPECT_EQ(fa.status, 0) << fa.err;
    EXPECT_EQ(fb.status, 0) << fb.err;
    EXPECT_EQ(fa.err, "");
    EXPECT_EQ(fb.err, "");

    HistoryOpen opened = HistoryDb::Open(history_, {HistoryDb::Access::Read});
    ASSERT_TRUE(opened.db);
    EXPECT_EQ(opened.db->RecordCount(), 300);
}

TEST_F(HistoryCliTest, AKillMidRunLeavesWholeRowChecksAndTheStoreWhole) {
    // A first run leaves a store; a second, longer one is killed without warning half-way.
    ASSERT_EQ(Run(CheckArgs(sim_, {"kept.example"})).status, 0);
    const std::string storeBefore = ReadFileBytes(store_);

    ServiceSimulator::Options slow;
    slow.latencyMs = 5;
    ServiceSimulator sim(slow);
    ASSERT_TRUE(sim.Start());
    std::vector<std::string> addresses;
    for (int i = 0; i < 40; ++i) {
        addresses.push_back("site" + std::to_string(i) + ".example");
    }
    const pid_t pid = Spawn(CheckArgs(sim, addresses));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sim.RequestCount() < 55 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GE(sim.RequestCount(), 55);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(raw));

    // The store is the one the first run left (saves are atomic and come at a run's end).
    EXPECT_EQ(ReadFileBytes(store_), storeBefore);
    // The history holds the first run and whole rows of the killed one, and is sound.
    HistoryOpen opened = HistoryDb::Open(history_, {});
    ASSERT_TRUE(opened.db) << opened.error;
    const std::optional<std::int64_t> count = opened.db->RecordCount();
    ASSERT_TRUE(count.has_value());
    EXPECT_GE(*count, 10 + 40); // the first run, and at least the killed run's first five rows
    EXPECT_EQ(*count % 10, 0) << "a row check was kept in part";
    sqlite3* raw_db = nullptr;
    ASSERT_EQ(sqlite3_open(history_.c_str(), &raw_db), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    sqlite3_prepare_v2(raw_db, "PRAGMA integrity_check", -1, &check, nullptr);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(raw_db);

    // And the next run goes on as usual.
    EXPECT_EQ(Run(CheckArgs(sim_, {"after.example"})).status, 0);
    EXPECT_EQ(Records("after.example"), 10U);
}

TEST_F(HistoryCliTest, ADamagedHistoryIsToldOnceAndTheRunCompletes) {
    WriteFileBytes(history_, std::string(8192, 'x'));
    const Finished f = Run(CheckArgs(sim_, {"a.example", "b.example", "c.example"}));
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(std::count(f.err.begin(), f.err.end(), '\n'), 1) << f.err;
    EXPECT_TRUE(
        f.err.starts_with("ranq-cli: The figure history is not kept in this run: history file " + history_))
        << f.err;
    const std::string store = ReadFileBytes(store_);
    EXPECT_NE(store.find("URL=c.example"), std::string::npos) << store;
    EXPECT_EQ(ReadFileBytes(history_), std::string(8192, 'x'));

    const Finished read = Run({"history", "a.example"});
    EXPECT_EQ(read.status, 1);
    EXPECT_NE(read.err.find(history_), std::string::npos) << read.err;
}

TEST_F(HistoryCliTest, HistoryIsASubcommandOnlyAsTheFirstArgument) {
    const Finished help = Run({"history", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: ranq-cli history")) << help.out;
    // After "--" it is an address like any other.
    const Finished checked = Run(CheckArgs(sim_, {"--", "history"}));
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_NE(ReadFileBytes(store_).find("URL=history"), std::string::npos);
}

} // namespace
} // namespace ranq
