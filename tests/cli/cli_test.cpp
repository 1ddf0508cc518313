// ranq-cli end to end: the real program against the service simulator, with real files.
#include "tests/cli/cli_process.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/service_simulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ranq {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class Cli : public ::testing::Test {
protected:
    // Starts ranq-cli with args, its output going to files in the temporary directory; with an address
    // space limit in bytes when one is given.
    pid_t Spawn(const std::vector<std::string>& args, std::optional<rlim_t> addressSpace = std::nullopt) {
        const pid_t pid =
            test::SpawnCli({args, dir_.File("stdout"), dir_.File("stderr"),
                            test::CliEnvironment(dir_.File("default.ini"), dir_.path()), addressSpace});
        EXPECT_GT(pid, 0);
        return pid;
    }

    Outcome Finish(pid_t pid) {
        Outcome o;
        o.status = test::WaitForExit(pid);
        o.out = ReadFileBytes(dir_.File("stdout"));
        o.err = ReadFileBytes(dir_.File("stderr"));
        return o;
    }

    Outcome RunCli(const std::vector<std::string>& args) { return Finish(Spawn(args)); }

    // As RunCli, but killed (status -1) when it has not ended within the time limit, and, outside the
    // sanitizer builds (whose shadow memory needs a huge address space), with its address space limited
    // so that an input read without end fails fast instead of filling the machine's memory.
    Outcome RunCliBounded(const std::vector<std::string>& args) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        const pid_t pid = Spawn(args);
#else
        const pid_t pid = Spawn(args, rlim_t{2} << 30);
#endif
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int raw = 0;
        while (waitpid(pid, &raw, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                waitpid(pid, &raw, 0);
                return Outcome{-1, ReadFileBytes(dir_.File("stdout")), "killed: still running"};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Outcome o;
        o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        o.out = ReadFileBytes(dir_.File("stdout"));
        o.err = ReadFileBytes(dir_.File("stderr"));
        return o;
    }

    std::string Store() const {
        return dir_.File("RANQ.ini");
    }

    TempDir dir_;
};

TEST_F(Cli, ChecksAddressesSavesAndExports) {
    const Outcome o = RunCli({"--simulate", "--store", Store(), "--csv", dir_.File("out.csv"), "example.com",
                              "\xE4\xB8\xAD\xE6\x96\x87.cn"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("simulator"), std::string::npos);
    EXPECT_NE(o.out.find("Id \xE5\xBA\x8F\xE5\x8F\xB7"), std::string::npos); // headings in UTF-8
    EXPECT_NE(o.out.find("\xE4\xB8\xAD\xE6\x96\x87.cn"), std::string::npos);
    const std::string store = ReadFileBytes(Store());
    EXPECT_TRUE(store.starts_with("[RESULT]\r\nCOUNT=2\r\n[1]\r\nURL=example.com\r\nGPR="));
    EXPECT_NE(store.find("URL=\xD6\xD0\xCE\xC4.cn\r\n"), std::string::npos); // stored as GBK
    EXPECT_EQ(store.find("GPR=\r\n"), std::string::npos);                    // every figure arrived
    const std::string csv = ReadFileBytes(dir_.File("out.csv"));
    EXPECT_NE(csv.find("\r\n1,\"example.com\","), std::string::npos);
    EXPECT_NE(csv.find("\r\n2,\"\xD6\xD0\xCE\xC4.cn\","), std::string::npos);

    // A known address in another case is checked in its row; no address prints the list.
    ASSERT_EQ(RunCli({"--simulate", "-q", "--store", Store(), "EXAMPLE.com"}).status, 0);
    EXPECT_TRUE(ReadFileBytes(Store()).starts_with("[RESULT]\r\nCOUNT=2\r\n[1]\r\nURL=example.com\r\n"));
    const Outcome list = RunCli({"--store", Store()});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 3);
}

TEST_F(Cli, ImportChecksTheNewRows) {
    WriteFileBytes(dir_.File("list.txt"), "a.example\nA.EXAMPLE\n\nb.example");
    const Outcome o = RunCli({"--simulate", "-q", "--store", Store(), "--import", dir_.File("list.txt")});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string store = ReadFileBytes(Store());
    EXPECT_NE(store.find("COUNT=2\r\n"), std::string::npos);
    EXPECT_NE(store.find("[2]\r\nURL=b.example\r\nGPR="), std::string::npos);
}

// Addresses given as arguments find their rows whatever their case, among the rows just imported too,
// and each row is checked once.
TEST_F(Cli, ArgumentsFindTheirRowsIgnoringCase) {
    WriteFileBytes(dir_.File("list.txt"), "a.example\nb.example\n");
    const Outcome o = RunCli({"--simulate", "-q", "--store", Store(), "--import", dir_.File("list.txt"),
                              "B.EXAMPLE", "c.example", "C.example"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string store = ReadFileBytes(Store());
    EXPECT_TRUE(store.starts_with("[RESULT]\r\nCOUNT=3\r\n[1]\r\nURL=a.example\r\n")) << store;
    EXPECT_NE(store.find("[2]\r\nURL=b.example\r\n"), std::string::npos);
    EXPECT_NE(store.find("[3]\r\nURL=c.example\r\n"), std::string::npos);
    EXPECT_EQ(store.find("GPR=\r\n"), std::string::npos); // every row checked
}

// Inputs that never end or are too large to read are refused before anything is added: exit 1 with the
// reason, the store as it was, no crash.
TEST_F(Cli, ImportRefusesEndlessAndHugeFiles) {
    ASSERT_EQ(RunCli({"--simulate", "-q", "--store", Store(), "kept.example"}).status, 0);
    const std::string before = ReadFileBytes(Store());
    const std::string fifo = dir_.File("list.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = dir_.File("huge.txt");
    WriteFileBytes(huge, "");
    std::filesystem::resize_file(huge, (std::uintmax_t{1} << 30) + 1); // sparse: no disk used

    struct Case {
        std::string file;
        std::string says;
    };
    const Case cases[] = {
        {"/dev/zero", "not a regular file but a character device"},
        {fifo, "not a regular file but a pipe"},
        {dir_.path().string(), "not a regular file but a directory"},
        {huge, "larger than the import limit of 1 GiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Outcome o = RunCliBounded({"--simulate", "-q", "--store", Store(), "--import", c.file});
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_NE(o.err.find("cannot import " + c.file + ": " + c.says), std::string::npos) << o.err;
        EXPECT_EQ(ReadFileBytes(Store()), before);
    }
}

// A file without a byte-order mark that is UTF-8 is read as UTF-8; lines the store cannot keep (too
// long, or a character GBK lacks) are named with their line numbers and left out, the rest imported.
TEST_F(Cli, ImportReadsUtf8AndNamesTheLinesItRefuses) {
    WriteFileBytes(dir_.File("list.txt"),
                   "\xE4\xB8\xAD\xE6\x96\x87.cn\n" + std::string(4095, 'x') + "\n" +
                       "\xF0\x9F\x98\x80.cn\r\nb.example\n\xE4\xB8\xAD\xE6\x96\x87.CN\n" +
                       std::string(4094, 'y') + "\n");
    const Outcome o = RunCli({"--simulate", "-q", "--store", Store(), "--import", dir_.File("list.txt")});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("list.txt line 2: longer than the 4094 bytes"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("list.txt line 3: a character that GBK cannot hold"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("3 added, 1 already listed, 2 lines refused"), std::string::npos) << o.err;
    const std::string store = ReadFileBytes(Store());
    EXPECT_NE(store.find("COUNT=3\r\n[1]\r\nURL=\xD6\xD0\xCE\xC4.cn\r\n"), std::string::npos);
    EXPECT_NE(store.find("[2]\r\nURL=b.example\r\n"), std::string::npos);
    EXPECT_NE(store.find("[3]\r\nURL=" + std::string(4094, 'y') + "\r\n"), std::string::npos);
}

// Command-line addresses the store could not give back unchanged are a usage error: nothing is done.
TEST_F(Cli, AddressesTheStoreCannotKeepAreRefused) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string(4095, 'x'), "address 1: longer than the 4094 bytes (in GBK)"},
        {"\xF0\x9F\x98\x80.example", "address 1: not UTF-8, or a character that GBK cannot hold"},
        {"bad\xFF.example", "address 1: not UTF-8"},
        {"two\nlines.example", "address 1: holds a line break"},
    };
    for (const auto& [address, says] : cases) {
        SCOPED_TRACE(says);
        const Outcome o = RunCli({"--simulate", "-q", "--store", Store(), address, "fine.example"});
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(o.err.find(says), std::string::npos) << o.err;
        EXPECT_FALSE(std::filesystem::exists(Store()));
    }
    // 4,094 bytes of GBK fit, also when the UTF-8 text is longer.
    const std::string wide = "\xE4\xB8\xAD" + std::string(4092, 'z'); // 4,095 bytes of UTF-8, 4,094 of GBK
    const Outcome o = RunCli({"--simulate", "-q", "--store", Store(), wide});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(ReadFileBytes(Store()).find("URL=\xD6\xD0" + std::string(4092, 'z') + "\r\n"),
              std::string::npos);
}

// Ctrl+C while a large list is read ends the import itself: what was read stays, numbered without gaps,
// the store is saved and the exit status is 130; no run starts.
TEST_F(Cli, InterruptDuringImportKeepsWhatWasRead) {
    constexpr int kLines = 1'500'000;
    const std::string list = dir_.File("big.txt");
    {
        std::ofstream out(list, std::ios::binary);
        for (int i = 0; i < kLines; ++i) {
            out << "www.site" << i << ".example\n";
        }
    }
    const auto size = std::filesystem::file_size(list);
    if (!std::ifstream("/proc/self/io")) {
        GTEST_SKIP() << "no /proc/PID/io here to tell when the import is under way";
    }
    const pid_t pid = Spawn({"--simulate", "-q", "--store", Store(), "--import", list});
    // The whole file is read once to decide its encoding; interrupt once the second pass, which adds the
    // rows, is a tenth through. Everything the process reads counts (a sanitizer's runtime reads half a
    // megabyte of its own at start), so the mark lies well past the first pass.
    const auto bytesRead = [pid] {
        std::ifstream io("/proc/" + std::to_string(pid) + "/io");
        std::string key;
        unsigned long long value = 0;
        while (io >> key >> value) {
            if (key == "rchar:") {
                return value;
            }
        }
        return 0ULL;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (bytesRead() < size + size / 10 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid, SIGINT);
    const Outcome o = Finish(pid);
    EXPECT_EQ(o.status, 130) << o.err;
    const std::string store = ReadFileBytes(Store());
    ASSERT_TRUE(store.starts_with("[RESULT]\r\nCOUNT=")) << store.substr(0, 100);
    const long count = std::stol(store.substr(std::string("[RESULT]\r\nCOUNT=").size()));
    EXPECT_GT(count, 0);
    EXPECT_LT(count, kLines);
    const std::string last = "[" + std::to_string(count) + "]\r\nURL=www.site" + std::to_string(count - 1) +
                             ".example\r\nGPR=\r\n"; // read in order, and not checked
    EXPECT_NE(store.find(last), std::string::npos);
    EXPECT_EQ(store.find("[" + std::to_string(count + 1) + "]"), std::string::npos);
}

TEST_F(Cli, WrongUsageExitsWithTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},          {"--store"},     {"--host", "nosuch=1.2.3.4"},
        {"--host", "google"}, {"--quiet=yes"}, {"--host", "google=a/b", "x.example"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0]);
        const Outcome o = RunCli(args);
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(o.err.find("ranq-cli:"), std::string::npos);
    }
    EXPECT_EQ(RunCli({"--help"}).status, 0);
    EXPECT_EQ(RunCli({"--version"}).out, "ranq-cli 1.0.0\n");
}

// A host the queries could not use is refused before anything is done, with what is wrong with it; the
// same rule refuses it in RANQ_HOST_*.
TEST_F(Cli, ARefusedHostSaysWhatIsWrongAndDoesNothing) {
    struct Case {
        std::string host;
        std::string says;
    };
    const Case cases[] = {
        {"google=a\\b", "the host holds '\\', which would send the query elsewhere"},
        {"google=u@h", "the host holds '@'"},
        {"baidu=h\xC3\xA9.example", "outside ASCII"},
        {"alexa=a\x7F"
         "b",
         "a space or a control character"},
        {"alexa=" + std::string(256, 'h'), "longer than 255 bytes"},
        {"alexa-data=host:99999", "the port must be a number from 1 to 65535"},
        {"alexa-data=host:", "the port must be a number from 1 to 65535"},
        {"google-toolbar=::1", "an IPv6 address goes in brackets"},
        {"google-toolbar=[::1", "closing ']'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        const Outcome o = RunCli({"--store", Store(), "--host", c.host, "x.example"});
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(o.err.find("ranq-cli: --host " + c.host + ": "), std::string::npos) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_FALSE(std::filesystem::exists(Store()));
    }
}

TEST_F(Cli, FileProblemsExitWithOneAndKeepTheStore) {
    ASSERT_EQ(RunCli({"--simulate", "-q", "--store", Store(), "kept.example"}).status, 0);
    const std::string before = ReadFileBytes(Store());

    Outcome o = RunCli({"--simulate", "--store", Store(), "--import", dir_.File("missing.txt")});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("missing.txt"), std::string::npos);

    o = RunCli(
        {"--simulate", "-q", "--store", Store(), "--csv", dir_.File("no/such/dir/out.csv"), "new.example"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("out.csv"), std::string::npos);

    o = RunCli({"--store", dir_.path().string()});
    EXPECT_EQ(o.status, 1);

    if (::geteuid() != 0) {
        const std::string locked = dir_.File("locked");
        ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
        WriteFileBytes(locked + "/RANQ.ini", before);
        ::chmod(locked.c_str(), 0555);
        o = RunCli({"--simulate", "-q", "--store", locked + "/RANQ.ini", "other.example"});
        ::chmod(locked.c_str(), 0755);
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find("RANQ.ini"), std::string::npos);
        EXPECT_EQ(ReadFileBytes(locked + "/RANQ.ini"), before);
    }
    EXPECT_NE(ReadFileBytes(Store()).find("URL=kept.example"), std::string::npos);
}

TEST_F(Cli, StopSignalsEndTheRunSavedWithTheirExitStatus) {
    struct Case {
        int signal;
        bool ignoredAtStart; // as under nohup: the signal changes nothing
        int status;
    };
    const Case cases[] = {
        {SIGINT, false, 130},
        {SIGTERM, false, 130},
        {SIGHUP, false, 129},
        {SIGHUP, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.ignoredAtStart ? " ignored" : ""));
        ServiceSimulator::Options slow;
        slow.latencyMs = 50;
        ServiceSimulator sim(slow);
        ASSERT_TRUE(sim.Start());
        const std::string store =
            dir_.File("RANQ-" + std::to_string(c.signal) + "-" + std::to_string(c.ignoredAtStart) + ".ini");
        std::vector<std::string> args = {"-q", "--store", store};
        for (const char* name : {"google-toolbar", "google", "baidu", "alexa-data", "alexa"}) {
            args.push_back("--host");
            args.push_back(std::string(name) + "=" + sim.HostPort());
        }
        for (int i = 0; i < 3; ++i) {
            args.push_back("site" + std::to_string(i) + ".example");
        }
        struct sigaction previous {};
        if (c.ignoredAtStart) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            ::sigaction(c.signal, &ignore, &previous);
        }
        const pid_t pid = Spawn(args);
        if (c.ignoredAtStart) {
            ::sigaction(c.signal, &previous, nullptr);
        }
        // Wait until the first row is checked and the second under way, then send the signal.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (sim.RequestCount() <= 10 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_GT(sim.RequestCount(), 10);
        ::kill(pid, c.signal);
        const Outcome o = Finish(pid);
        EXPECT_EQ(o.status, c.status) << o.err;
        const std::string saved = ReadFileBytes(store);
        EXPECT_TRUE(saved.starts_with("[RESULT]\r\nCOUNT=3\r\n[1]\r\nURL=site0.example\r\nGPR=")) << saved;
        EXPECT_EQ(saved.find("[1]\r\nURL=site0.example\r\nGPR=\r\n"), std::string::npos); // row 1 kept
        if (c.ignoredAtStart) {
            EXPECT_EQ(sim.RequestCount(), 30);
            EXPECT_EQ(saved.find("=\r\n"), std::string::npos); // every figure arrived
        } else {
            EXPECT_LT(sim.RequestCount(), 30);
        }
    }
}

} // namespace
} // namespace ranq
