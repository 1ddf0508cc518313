// The ranq-simulator program: it announces its port and serves until asked to stop.
#include "checks/check_url.h"
#include "tools/simulator/service_pages.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ranq {
namespace {

// Runs the program with its standard output on a pipe; kills and reaps it on destruction.
class Program {
public:
    explicit Program(std::vector<std::string> arguments) {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = ::fdopen(fds[0], "r");
    }
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ != nullptr) {
            std::fclose(out_);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // One line of its output, without the line break; empty at the end of its output.
    std::string ReadLine() {
        std::string line;
        for (int c = std::fgetc(out_); c != EOF && c != '\n'; c = std::fgetc(out_)) {
            line.push_back(static_cast<char>(c));
        }
        return line;
    }
    // Asks it to stop and returns its exit status (-1 when it did not exit normally).
    int Terminate() {
        ::kill(pid_, SIGTERM);
        return Wait();
    }
    // Waits for it to exit; its exit status, or -1 when it did not exit normally.
    int Wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    [[nodiscard]] bool running() const { return pid_ > 0 && out_ != nullptr; }

private:
    pid_t pid_ = -1;
    std::FILE* out_ = nullptr;
};

TEST(SimulatorProgramTest, AnnouncesItsPortAndAnswers) {
    Program program({RANQ_SIMULATOR_PATH, "--port", "0", "--gzip"});
    ASSERT_TRUE(program.running());
    const std::string line = program.ReadLine();
    const std::string prefix = "listening on 127.0.0.1:";
    ASSERT_EQ(line.rfind(prefix, 0), 0U) << line;
    const std::string hostPort = line.substr(std::string("listening on ").size());
    const int port = std::stoi(line.substr(prefix.size()));
    EXPECT_GT(port, 0);
    EXPECT_LE(port, 65535);

    const CCheckUrl check(ServiceHosts{hostPort, hostPort, hostPort, hostPort, hostPort, hostPort});
    EXPECT_EQ(check.BaiduSiteCount("http://example.com/x"), sim::BaiduCountFigure("site:example.com"));
    EXPECT_EQ(check.AlexaTrafficRank("example.com"), sim::AlexaRankFigure("example.com"));
    EXPECT_EQ(program.Terminate(), 0);
}

TEST(SimulatorProgramTest, BlocksAndHoldsTheServicesNamed) {
    Program program({RANQ_SIMULATOR_PATH, "--block", "google:429,alexa-data", "--hang", "baidu"});
    ASSERT_TRUE(program.running());
    const std::string line = program.ReadLine();
    const std::string hostPort = line.substr(std::string("listening on ").size());
    const int port = std::stoi(hostPort.substr(hostPort.find(':') + 1));
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(0, 300'000);
    const auto google = client.Get("/search?hl=en&q=x");
    ASSERT_TRUE(google);
    EXPECT_EQ(google->status, 429);
    const auto alexaData = client.Get("/data/x?url=host");
    ASSERT_TRUE(alexaData);
    EXPECT_EQ(alexaData->status, 403);
    EXPECT_FALSE(client.Get("/s?wd=x")); // held without an answer
    const auto alexa = client.Get("/search?q=host&r=site_screener");
    ASSERT_TRUE(alexa);
    EXPECT_EQ(alexa->status, 200);
    // A held query does not keep the program from stopping.
    EXPECT_EQ(program.Terminate(), 0);
}

TEST(SimulatorProgramTest, RefusesBadArguments) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"--fail-rate", "nonsense"},
        {"--port", "nonsense"},
        {"--block", "nonsense"},
        {"--block", "google:418"},
        {"--block", "google,,baidu"},
        {"--hang", "google:429"},
        {"--hang", ""},
    };
    for (const auto& [bad, value] : cases) {
        SCOPED_TRACE(std::string(bad) + " " + value);
        Program program({RANQ_SIMULATOR_PATH, bad, value});
        ASSERT_TRUE(program.running());
        EXPECT_EQ(program.ReadLine(), "");
        EXPECT_EQ(program.Wait(), 2);
    }
}

} // namespace
} // namespace ranq
