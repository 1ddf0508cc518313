// ranq-cli's figure sources end to end: "sources update" and "sources list" as real processes against the
// simulator and scripted servers, with the key kept out of every output.
#include "tests/cli/cli_process.h"
#include "tests/support/raw_server.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/rank_sources.h"
#include "tools/simulator/service_simulator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ranq {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;

constexpr const char* kKey = "k3y-s3cr3t-XYZ";

struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

class CliSources : public ::testing::Test {
protected:
    Ran Run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment = {}) {
        std::vector<std::string> environment = test::CliEnvironment(dir_.File("RANQ.ini"), dir_.path());
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        const pid_t pid = test::SpawnCli({args, dir_.File("stdout"), dir_.File("stderr"), environment, {}});
        Ran ran;
        ran.status = test::WaitForExit(pid);
        ran.out = ReadFileBytes(dir_.File("stdout"));
        ran.err = ReadFileBytes(dir_.File("stderr"));
        return ran;
    }
    void WriteSettings(const std::string& lines) {
        WriteFileBytes(dir_.File("RANQ-settings.ini"), "[Settings]\r\n" + lines);
    }
    [[nodiscard]] std::string Index(const std::string& name) const {
        return ReadFileBytes(dir_.path() / ".cache/RANQ" / name);
    }

    test::TempDir dir_;
};

TEST_F(CliSources, UpdateDownloadsAndIndexesBothLists) {
    ServiceSimulator simulator({});
    ASSERT_TRUE(simulator.Start());
    WriteSettings("TrancoUrl=" + simulator.TrancoUrl() + "\r\nMajesticUrl=" + simulator.MajesticUrl() +
                  "\r\n");
    const Ran ran = Run({"sources", "update"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "Tranco: list of 2024-01-01, 1,000 domains\n"
                       "Majestic Million: list of 2024-01-01, 1,000 domains\n");
    EXPECT_EQ(ran.err, "");
    EXPECT_FALSE(Index("tranco.idx").empty());
    EXPECT_FALSE(Index("majestic.idx").empty());

    const Ran listed = Run({"sources"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_NE(listed.out.find("tranco (Tranco): Tranco 排名; not enabled\n"
                              "  list of 2024-01-01, 1,000 domains, indexed "),
              std::string::npos)
        << listed.out;
}

TEST_F(CliSources, UpdateFromAFileAndABrokenDownload) {
    WriteFileBytes(dir_.File("top-1m.csv.zip"), sim::ZipArchive("top-1m.csv", sim::TrancoCsv()));
    const Ran fromFile = Run({"sources", "update", "tranco", "--from", dir_.File("top-1m.csv.zip")});
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    const std::string before = Index("tranco.idx");
    ASSERT_FALSE(before.empty());

    test::RawServer broken("HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n1,cut.com\n");
    WriteSettings("TrancoUrl=" + broken.Url("/top-1m.csv.zip") + "\r\n");
    const Ran failed = Run({"sources", "update", "tranco"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err,
              "ranq-cli: cannot download the Tranco list from " + broken.Url("/top-1m.csv.zip") +
                  ": the connection closed before the whole list arrived; the list in use stays as "
                  "it was\n");
    EXPECT_EQ(Index("tranco.idx"), before);
}

TEST_F(CliSources, TheKeyIsNeverShown) {
    WriteSettings(std::string("OpenPageRankKey=") + kKey + "\r\n");
    for (const auto& environment : {std::vector<std::string>{},
                                    std::vector<std::string>{std::string("RANQ_OPENPAGERANK_KEY=") + kKey}}) {
        const Ran listed = Run({"sources", "list"}, environment);
        EXPECT_EQ(listed.status, 0);
        EXPECT_EQ(listed.out.find(kKey), std::string::npos);
        EXPECT_EQ(listed.err.find(kKey), std::string::npos);
        EXPECT_NE(listed.out.find(environment.empty() ? "  key: set in the settings\n"
                                                      : "  key: set by RANQ_OPENPAGERANK_KEY\n"),
                  std::string::npos)
            << listed.out;
    }
}

TEST_F(CliSources, WrongUsageExitsWithTwo) {
    const std::vector<std::string> cases[] = {
        {"sources", "update", "alexa"},
        {"sources", "update", "openpagerank"},
        {"sources", "list", "tranco"},
        {"sources", "update", "--from", "x.csv"},
        {"sources", "update", "tranco", "majestic", "--from", "x.csv"},
        {"sources", "update", "tranco", "--from"},
        {"sources", "--bogus"},
    };
    for (const std::vector<std::string>& args : cases) {
        const Ran ran = Run(args);
        EXPECT_EQ(ran.status, 2) << args.back();
        EXPECT_NE(ran.err.find("Usage: ranq-cli sources"), std::string::npos);
    }
    const Ran help = Run({"sources", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: ranq-cli sources", 0), 0U);
}

} // namespace
} // namespace ranq
