// ranq-cli and the safety of its result store, with real processes: two runs on one store, and store
// paths that name something other than a store (a device, a FIFO, a user's file, a link loop).
#include "tests/cli/cli_process.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/service_simulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ranq {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Holds the exit status and stderr; the test never reads stdout.
struct Outcome {
    int status = -1;
    std::string err;
};

class CliStore : public ::testing::Test {
protected:
    // Each test needs the simulator running before ranq-cli is pointed at it.
    void SetUp() override { ASSERT_TRUE(sim_.Start()); }

    // Starts ranq-cli; `tag` names its output files, `storeVariable` is RANQ_STORE.
    pid_t Spawn(const std::vector<std::string>& args, const std::string& tag = "run",
                const std::string& storeVariable = "") {
        // Runs are quiet, and each of the five service hosts goes to the simulator, so no run
        // makes an outside request.
        std::vector<std::string> all = {"-q"};
        for (const char* name : {"google-toolbar", "google", "baidu", "alexa-data", "alexa"}) {
            all.push_back("--host");
            all.push_back(std::string(name) + "=" + sim_.HostPort());
        }
        all.insert(all.end(), args.begin(), args.end());
        // An empty storeVariable gives a default store in the test directory. The device case
        // passes a path here to exercise RANQ_STORE instead of --store.
        const std::string store = storeVariable.empty() ? dir_.File("default.ini") : storeVariable;
        const pid_t pid = test::SpawnCli({all,
                                          dir_.File(tag + ".out"),
                                          dir_.File(tag + ".err"),
                                          test::CliEnvironment(store, dir_.path()),
                                          {}});
        // EXPECT is used instead of ASSERT because gtest's ASSERT macros only work in functions
        // that return void.
        EXPECT_GT(pid, 0);
        return pid;
    }

    Outcome Finish(pid_t pid, const std::string& tag = "run") {
        return Outcome{test::WaitForExit(pid), ReadFileBytes(dir_.File(tag + ".err"))};
    }

    // Each reply waits 100 ms, so a run over many addresses holds its store long enough for a
    // second run to meet it.
    ServiceSimulator sim_{[] {
        ServiceSimulator::Options slow;
        slow.latencyMs = 100;
        return slow;
    }()};
    TempDir dir_;
};

TEST_F(CliStore, ASecondRunOnAStoreInUseWaitsThenExitsWithOneNamingTheHolder) {
    const std::string store = dir_.File("RANQ.ini");
    std::vector<std::string> first = {"--store", store};
    for (int i = 0; i < 20; ++i) {
        first.push_back("site" + std::to_string(i) + ".example");
    }
    const pid_t holder = Spawn(first, "first");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The first request that reaches the simulator is taken as the sign that the first run holds
    // its store and has started checking.
    while (sim_.RequestCount() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(sim_.RequestCount(), 0);

    // Without the lock this run would finish first and the first run's save would then drop its row.
    const auto started = std::chrono::steady_clock::now();
    const Outcome second = Finish(Spawn({"--store", store, "second.example"}, "second"), "second");
    EXPECT_EQ(second.status, 1) << second.err;
    // The second run does not fail at once: it waits at least two seconds for the store, then
    // gives up naming the holder's pid.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)); // it waited
    EXPECT_NE(second.err.find("in use by process " + std::to_string(holder)), std::string::npos)
        << second.err;

    ::kill(holder, SIGINT);
    // The interrupted holder exits with 130 and still saves its twenty rows, with no trace of the
    // refused run.
    EXPECT_EQ(Finish(holder, "first").status, 130);
    const std::string saved = ReadFileBytes(store);
    EXPECT_TRUE(saved.starts_with("[RESULT]\r\nCOUNT=20\r\n")) << saved.substr(0, 40);
    EXPECT_EQ(saved.find("second.example"), std::string::npos);

    // Once the first run has ended, the second one goes through and keeps the first one's rows.
    const Outcome again = Finish(Spawn({"--store", store, "second.example"}, "again"), "again");
    EXPECT_EQ(again.status, 0) << again.err;
    const std::string both = ReadFileBytes(store);
    // After the holder has ended, the same command succeeds and adds a twenty-first row.
    EXPECT_TRUE(both.starts_with("[RESULT]\r\nCOUNT=21\r\n")) << both.substr(0, 40);
    EXPECT_NE(both.find("URL=second.example"), std::string::npos);
}

TEST_F(CliStore, AStorePathThatNamesNoStoreExitsWithOneAndIsLeftAlone) {
    WriteFileBytes(dir_.File("notes.txt"), "my notes\n");
    ASSERT_EQ(::mkfifo(dir_.File("pipe").c_str(), 0644), 0);
    // A link named loop points at itself, so resolving it never ends.
    fs::create_symlink("loop", dir_.File("loop"));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string storeVariable;
        std::string path; // what must stay as it was
        const char* message;
    };
    // The second case gives the device through RANQ_STORE instead of --store. The text file is
    // refused with a hint about --force.
    const std::vector<Case> cases = {
        {"device option", {"--store", "/dev/zero"}, "", "/dev/zero", "character device"},
        {"device variable", {}, "/dev/full", "/dev/full", "character device"},
        {"FIFO", {"--store", dir_.File("pipe")}, "", dir_.File("pipe"), "FIFO"},
        {"text file", {"--store", dir_.File("notes.txt")}, "", dir_.File("notes.txt"), "--force"},
        {"link loop", {"--store", dir_.File("loop")}, "", dir_.File("loop"), "symbolic links"},
        {"directory", {"--store", dir_.path().string()}, "", dir_.path().string(), "directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // lstat looks at the link itself, because following the loop would fail. The inode, mode
        // and size must all stay the same.
        struct stat before {};
        ASSERT_EQ(::lstat(c.path.c_str(), &before), 0);
        std::vector<std::string> args = c.args;
        args.push_back("new.example");
        const Outcome o = Finish(Spawn(args, "run", c.storeVariable));
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_NE(o.err.find(c.path), std::string::npos) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        struct stat after {};
        ASSERT_EQ(::lstat(c.path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
    }
    EXPECT_EQ(ReadFileBytes(dir_.File("notes.txt")), "my notes\n");
    // No lock file may appear beside the devices.
    EXPECT_FALSE(fs::exists("/dev/zero.lock"));
    EXPECT_FALSE(fs::exists("/dev/full.lock"));

    // Asked for in so many words, the text file becomes the store.
    const Outcome forced = Finish(Spawn({"--store", dir_.File("notes.txt"), "--force", "new.example"}));
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_TRUE(ReadFileBytes(dir_.File("notes.txt")).starts_with("[RESULT]\r\nCOUNT=1\r\n"));
}

} // namespace
} // namespace ranq
