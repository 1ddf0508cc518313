// ranq-cli's figure sources end to end: "sources update" and "sources list" as real processes against the
// simulator and scripted servers, with the key kept out of every output.
#include "checks/service_hosts.h"
#include "tests/cli/cli_process.h"
#include "tests/support/raw_server.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/rank_sources.h"
#include "tools/simulator/service_simulator.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace ranq {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;

// The key tests search every output for this text, and the wrong key is built by prefixing it, so
// one search catches a leak of either key.
constexpr const char* kKey = "k3y-s3cr3t-XYZ";

struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

// Each test owns a fresh temporary directory that holds the store, serves as HOME and receives
// every output file.
class CliSources : public ::testing::Test {
protected:
    // Runs ranq-cli to its end with the test environment plus extraEnvironment appended. Both
    // streams go to the same two files on every run and are read back after the exit, so a Ran
    // holds only this run's output.
    Ran Run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment = {}) {
        std::vector<std::string> environment = test::CliEnvironment(dir_.File("RANQ.ini"), dir_.path());
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        // The empty last field means no address-space limit, so the posix_spawn path starts the
        // program.
        const pid_t pid = test::SpawnCli({args, dir_.File("stdout"), dir_.File("stderr"), environment, {}});
        Ran ran;
        ran.status = test::WaitForExit(pid);
        ran.out = ReadFileBytes(dir_.File("stdout"));
        ran.err = ReadFileBytes(dir_.File("stderr"));
        return ran;
    }
    // The settings file sits beside the store that RANQ_STORE names. Each call replaces the file
    // whole, so an empty string clears every setting.
    void WriteSettings(const std::string& lines) {
        WriteFileBytes(dir_.File("RANQ-settings.ini"), "[Settings]\r\n" + lines);
    }
    // HOME is the temporary directory, so the indexes of the downloaded lists land in its
    // .cache/RANQ.
    [[nodiscard]] std::string Index(const std::string& name) const {
        return ReadFileBytes(dir_.path() / ".cache/RANQ" / name);
    }

    test::TempDir dir_;
};

TEST_F(CliSources, UpdateDownloadsAndIndexesBothLists) {
    ServiceSimulator simulator({});
    ASSERT_TRUE(simulator.Start());
    // Both list URLs point at the local simulator, so the update fetches nothing from outside.
    WriteSettings("TrancoUrl=" + simulator.TrancoUrl() + "\r\nMajesticUrl=" + simulator.MajesticUrl() +
                  "\r\n");
    const Ran ran = Run({"sources", "update"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "Tranco: list of 2024-01-01, 1,000 domains\n"
                       "Majestic Million: list of 2024-01-01, 1,000 domains\n");
    EXPECT_EQ(ran.err, "");
    EXPECT_FALSE(Index("tranco.idx").empty());
    EXPECT_FALSE(Index("majestic.idx").empty());

    // With no subcommand, sources prints the listing. The source shows as not enabled because the
    // settings name no Sources.
    const Ran listed = Run({"sources"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_NE(listed.out.find("tranco (Tranco): Tranco 排名; not enabled\n"
                              "  list of 2024-01-01, 1,000 domains, indexed "),
              std::string::npos)
        << listed.out;
}

TEST_F(CliSources, UpdateFromAFileAndABrokenDownload) {
    // A zip of the simulator's Tranco CSV, imported with --from, gives a first list in use to
    // compare against.
    WriteFileBytes(dir_.File("top-1m.csv.zip"), sim::ZipArchive("top-1m.csv", sim::TrancoCsv()));
    const Ran fromFile = Run({"sources", "update", "tranco", "--from", dir_.File("top-1m.csv.zip")});
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    const std::string before = Index("tranco.idx");
    ASSERT_FALSE(before.empty());

    // The server promises 100000 bytes and sends only a few before the connection closes, so the
    // download ends short.
    test::RawServer broken("HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n1,cut.com\n");
    WriteSettings("TrancoUrl=" + broken.Url("/top-1m.csv.zip") + "\r\n");
    const Ran failed = Run({"sources", "update", "tranco"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err,
              "ranq-cli: cannot download the Tranco list from " + broken.Url("/top-1m.csv.zip") +
                  ": the connection closed before the whole list arrived; the list in use stays as "
                  "it was\n");
    // A failed download must leave the earlier index unchanged byte for byte.
    EXPECT_EQ(Index("tranco.idx"), before);
}

TEST_F(CliSources, AStopSignalEndsAnUpdateWithItsExitStatusAndKeepsTheListInUse) {
    WriteFileBytes(dir_.File("top-1m.csv.zip"), sim::ZipArchive("top-1m.csv", sim::TrancoCsv()));
    ASSERT_EQ(Run({"sources", "update", "tranco", "--from", dir_.File("top-1m.csv.zip")}).status, 0);
    const std::string before = Index("tranco.idx");

    struct Case {
        int signal;
        int status;
    };
    // SIGINT and SIGTERM both end the update with 130, and SIGHUP ends it with 129.
    for (const Case c : {Case{SIGINT, 130}, Case{SIGTERM, 130}, Case{SIGHUP, 129}}) {
        SCOPED_TRACE(strsignal(c.signal));
        // A download that starts and then stalls.
        test::RawServer stalled([](const test::RawExchange& exchange) {
            // The handler stalls only if the headers and the first body bytes were sent. A new
            // server starts each round.
            if (exchange.Send("HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\nPK")) {
                exchange.StallUntilStopped();
            }
        });
        WriteSettings("TrancoUrl=" + stalled.Url("/top-1m.csv.zip") + "\r\n");
        // The program is spawned directly instead of through Run, because Run waits for the exit
        // and the signal must arrive while the download hangs.
        const pid_t pid = test::SpawnCli({{"sources", "update", "tranco"},
                                          dir_.File("stdout"),
                                          dir_.File("stderr"),
                                          test::CliEnvironment(dir_.File("RANQ.ini"), dir_.path()),
                                          {}});
        // kill with a pid of -1 would signal every process the test may signal, so a failed start
        // stops the test here.
        ASSERT_GT(pid, 0);
        // Once the request has arrived, the program is inside the download when the signal comes.
        stalled.WaitForRequests(1);
        ASSERT_EQ(::kill(pid, c.signal), 0);
        EXPECT_EQ(test::WaitForExit(pid), c.status);
        EXPECT_EQ(ReadFileBytes(dir_.File("stderr")),
                  "ranq-cli: interrupted; the lists in use stay as they were\n");
        EXPECT_EQ(Index("tranco.idx"), before);
    }
}

TEST_F(CliSources, TheKeyIsNeverShown) {
    // The key is in the settings in both rounds. In the second round it is also in the
    // environment, and the listing then names the variable, so the variable takes precedence over
    // the settings.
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
        // args.back() identifies the failing case in the message.
        EXPECT_EQ(ran.status, 2) << args.back();
        EXPECT_NE(ran.err.find("Usage: ranq-cli sources"), std::string::npos);
    }
    const Ran help = Run({"sources", "--help"});
    EXPECT_EQ(help.status, 0);
    // rfind from position 0 matches only at the start of the output. Help goes to stdout and exits
    // with 0, while the wrong usages above write to stderr and exit with 2.
    EXPECT_EQ(help.out.rfind("Usage: ranq-cli sources", 0), 0U);
}

TEST_F(CliSources, SimulateShowsEveryFigureOfflineAndTouchesNoList) {
    // TMPDIR points into the test directory, so any temporary file a simulated run leaves behind
    // shows up in the check at the end.
    const Ran ran = Run({"--simulate", "--sources", "tranco,majestic,openpagerank", "example.com"},
                        {"TMPDIR=" + dir_.path().string()});
    EXPECT_EQ(ran.status, 0) << ran.err;
    const std::string header = ran.out.substr(0, ran.out.find('\n'));
    EXPECT_TRUE(header.ends_with(
        "Baidu 精确  Tranco 排名  Majestic 排名  Majestic 引用子网  OpenPR 评级  OpenPR 排名"))
        << header;
    const std::string row = ran.out.substr(ran.out.find('\n') + 1);
    // Two spaces on each side match whole cells of the row, not digits inside a longer number.
    for (const std::string figure : {"  8  ", "  7  ", "  71445  "}) {
        EXPECT_NE(row.find(figure), std::string::npos) << figure << " in " << row;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / ".cache"));
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("ranq-simulate-")) << entry.path();
    }
}

// With the sources off (the default) the store and the CSV are what they were without sources, byte for
// byte, even after a run with sources; and --csv keeps its twelve columns while sources are on.
TEST_F(CliSources, WithSourcesOffStoreAndCsvAreByteForByteAsBefore) {
    // Sources are off in this run, so it gives the reference store and CSV.
    const Ran plain = Run({"--simulate", "-q", "--csv", dir_.File("plain.csv"), "a.example", "example.com"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string store = ReadFileBytes(dir_.File("RANQ.ini"));
    const std::string csv = ReadFileBytes(dir_.File("plain.csv"));

    WriteSettings("Sources=tranco,majestic,openpagerank\r\n");
    // --rescan with no addresses checks the stored rows again, this time with the list figures.
    const Ran with = Run({"--simulate", "-q", "--rescan", "--csv", dir_.File("with.csv")});
    ASSERT_EQ(with.status, 0) << with.err;
    // The store gains a Tranco line, while the CSV keeps its columns and matches the reference.
    EXPECT_NE(ReadFileBytes(dir_.File("RANQ.ini")).find("\r\nTranco=8\r\n"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(dir_.File("with.csv")), csv);

    WriteSettings("");
    const Ran again = Run({"--simulate", "-q", "--rescan", "--csv", dir_.File("again.csv")});
    ASSERT_EQ(again.status, 0) << again.err;
    // With sources off again, the rescan drops the source lines and the store equals the first
    // run's store byte for byte.
    EXPECT_EQ(ReadFileBytes(dir_.File("RANQ.ini")), store);
    EXPECT_EQ(ReadFileBytes(dir_.File("again.csv")), csv);
    // --sources none wins over the settings.
    WriteSettings("Sources=tranco\r\n");
    ASSERT_EQ(Run({"--simulate", "-q", "--rescan", "--sources", "none"}).status, 0);
    EXPECT_EQ(ReadFileBytes(dir_.File("RANQ.ini")), store);
}

// The key goes to the API in its header and nowhere else: not to stdout, stderr, the store or the CSV,
// whether the API takes it or refuses it.
TEST_F(CliSources, TheKeyNeverAppearsInAnyOutput) {
    ServiceSimulator::Options options;
    options.openPageRankKey = kKey;
    ServiceSimulator simulator(options);
    ASSERT_TRUE(simulator.Start());
    std::vector<std::string> args = {"--sources", "openpagerank",       "--json",
                                     "--csv",     dir_.File("all.csv"), "--csv-extended"};
    // Every service host is sent to the simulator, so this run makes real requests to it instead
    // of using --simulate.
    for (const std::string_view name : kServiceHostNames) {
        args.push_back("--host");
        args.push_back(std::string(name) + "=" + simulator.HostPort());
    }
    args.push_back("example.com");
    for (const std::string& key : {std::string(kKey), std::string("wrong-") + kKey}) {
        SCOPED_TRACE(key);
        const Ran ran = Run(args, {"RANQ_OPENPAGERANK_KEY=" + key});
        EXPECT_EQ(ran.status, 0) << ran.err;
        const bool right = key == kKey;
        // A refused key still exits with 0, and its figure is empty with the outcome blocked.
        EXPECT_NE(
            ran.out.find(right ? R"("OprScore":{"text":")" : R"("OprScore":{"text":"","outcome":"blocked")"),
            std::string::npos)
            << ran.out;
        // The check covers the store and the extended CSV as well as both streams.
        for (const std::string& output :
             {ran.out, ran.err, ReadFileBytes(dir_.File("RANQ.ini")), ReadFileBytes(dir_.File("all.csv"))}) {
            EXPECT_EQ(output.find(kKey), std::string::npos) << output;
        }
    }
}

TEST_F(CliSources, WrongSourceOptionsExitWithTwo) {
    // An unknown source name, --sources without a value, and --csv-extended with no source named
    // all exit with 2.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--sources", "tranco,alexa", "a.example"},
          std::vector<std::string>{"--sources"}, std::vector<std::string>{"--csv-extended", "a.example"}}) {
        const Ran ran = Run(args);
        EXPECT_EQ(ran.status, 2) << args.front();
        EXPECT_NE(ran.err.find("Usage: ranq-cli"), std::string::npos);
    }
}

} // namespace
} // namespace ranq
