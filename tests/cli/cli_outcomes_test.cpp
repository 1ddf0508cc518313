// What ranq-cli says about missing figures: a line per failed service on stderr, "-" in the table, the
// JSON output, exit status 3, the settings file with --timeout and --no-skip on top, and a store and CSV
// of a run where everything was found exactly as they were written before outcomes existed.
#include "tests/cli/cli_process.h"
#include "tests/support/own_google_simulator.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/service_simulator.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ranq {
namespace {

using namespace std::chrono_literals;
using test::ReadFileBytes;
using test::WriteFileBytes;

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

const std::vector<std::string> kServiceNames = {"google-toolbar", "google", "baidu", "alexa-data", "alexa"};

class CliOutcomes : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sims_.all.Start()); }

    void StartGoogle(ServiceSimulator::Options options) {
        ASSERT_TRUE(sims_.StartGoogle(std::move(options)));
    }
    void BlockGoogle() { ASSERT_TRUE(sims_.BlockGoogle()); }

    // ranq-cli on the store in the test's directory, every service pointed at the simulators.
    Result Run(std::vector<std::string> args) {
        std::vector<std::string> all = {"--store", Store()};
        ServiceHosts hosts = sims_.Hosts();
        for (const std::string& name : kServiceNames) {
            all.insert(all.end(), {"--host", name + "=" + *hosts.ByName(name)});
        }
        all.insert(all.end(), args.begin(), args.end());
        return RunPlain(all);
    }
    Result RunPlain(const std::vector<std::string>& args) {
        const pid_t pid =
            test::SpawnCli({args, dir_.File("stdout"), dir_.File("stderr"),
                            test::CliEnvironment(dir_.File("default.ini"), dir_.path()), std::nullopt});
        EXPECT_GT(pid, 0);
        Result result;
        result.status = test::WaitForExit(pid);
        result.out = ReadFileBytes(dir_.File("stdout"));
        result.err = ReadFileBytes(dir_.File("stderr"));
        return result;
    }

    [[nodiscard]] std::string Store() const { return dir_.File("RANQ.ini"); }
    void WriteSettings(const std::string& lines) {
        WriteFileBytes(dir_.File("RANQ-settings.ini"), "[Settings]\r\n" + lines);
    }

    test::SimulatorWithOwnGoogle sims_;
    test::TempDir dir_;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// A run where every figure is found writes the very bytes the program wrote before it kept outcomes
// (the fixtures were written by that program for the same simulator run) and exits with 0.
TEST_F(CliOutcomes, AllFoundWritesTheStoreAndCsvAsBefore) {
    const Result result =
        RunPlain({"--simulate", "-q", "--store", Store(), "--csv", dir_.File("RANQ.csv"), "example.com",
                  "www.\xE4\xBE\x8B\xE5\xAD\x90.cn", "Site-3.example/path?q=1"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::filesystem::path fixtures = RANQ_CLI_FIXTURES;
    EXPECT_EQ(ReadFileBytes(Store()), ReadFileBytes(fixtures / "all_found.ini"));
    EXPECT_EQ(ReadFileBytes(dir_.File("RANQ.csv")), ReadFileBytes(fixtures / "all_found.csv"));
}

// A refusing service: one line for it on stderr, "-" in its cells of the table, empty fields in the CSV,
// exit status 3. --no-skip asks it every time.
TEST_F(CliOutcomes, FailedFiguresAreExplainedAndEndWithStatusThree) {
    BlockGoogle();
    const Result result = Run({"--csv", dir_.File("out.csv"), "a.example", "b.example"});
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_EQ(result.err, "Google: 8 of 8 figures failed (blocked: HTTP 429; 5 skipped)\n");
    EXPECT_EQ(sims_.google->RequestCount(), 3);
    const std::vector<std::string> table = Lines(result.out);
    ASSERT_EQ(table.size(), 3U) << result.out;
    for (const std::string& row : {table[1], table[2]}) {
        SCOPED_TRACE(row);
        // Number, address, two found figures, four dashes, four found figures.
        std::vector<std::string> fields;
        for (std::size_t at = row.find_first_not_of(' '); at != std::string::npos;
             at = row.find_first_not_of(' ', row.find(' ', at))) {
            fields.push_back(row.substr(at, row.find(' ', at) - at));
        }
        ASSERT_EQ(fields.size(), 12U);
        for (std::size_t i = 2; i < 12; ++i) {
            EXPECT_EQ(fields[i] == "-", i >= 4 && i <= 7) << i;
        }
    }
    const std::vector<std::string> csv = Lines(ReadFileBytes(dir_.File("out.csv")));
    ASSERT_GE(csv.size(), 2U);
    const std::size_t googleFields = csv[1].find(",,,,,");
    EXPECT_NE(googleFields, std::string::npos) << csv[1];
    EXPECT_EQ(csv[1].find('-'), std::string::npos);

    const Result asking = Run({"--no-skip", "--rescan"});
    EXPECT_EQ(asking.status, 3);
    EXPECT_EQ(asking.err, "Google: 8 of 8 figures failed (blocked: HTTP 429)\n");
    EXPECT_EQ(sims_.google->RequestCount(), 3 + 8);
}

// --json prints one object per row with each figure's text, outcome and detail, also with --quiet; the
// exit status still tells that figures failed.
TEST_F(CliOutcomes, JsonCarriesEachFiguresOutcome) {
    BlockGoogle();
    const Result result = Run({"--json", "-q", "a.example", "b.example"});
    EXPECT_EQ(result.status, 3) << result.err;
    const nlohmann::json list = nlohmann::json::parse(result.out);
    ASSERT_TRUE(list.is_array());
    ASSERT_EQ(list.size(), 2U);
    const char* const keys[] = {"GPR", "APR", "GSite", "GLink", "GS1", "GS2", "BSite", "BLink", "BS1", "BS2"};
    for (std::size_t row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        const nlohmann::json& object = list[row];
        EXPECT_EQ(object.size(), 12U);
        EXPECT_EQ(object["id"], std::to_string(row + 1));
        EXPECT_EQ(object["address"], row == 0 ? "a.example" : "b.example");
        for (std::size_t k = 0; k < 10; ++k) {
            SCOPED_TRACE(keys[k]);
            const nlohmann::json& figure = object[keys[k]];
            const bool google = k >= 2 && k <= 5;
            const bool skipped = google && (row == 1 || k == 5);
            if (!google) {
                EXPECT_EQ(figure["outcome"], "ok");
                EXPECT_FALSE(figure["text"].get<std::string>().empty());
                EXPECT_FALSE(figure.contains("detail"));
            } else if (skipped) {
                EXPECT_EQ(figure,
                          nlohmann::json::parse(R"({"text":"","outcome":"skipped",)"
                                                R"("detail":"service did not answer earlier in this run"})"));
            } else {
                EXPECT_EQ(figure,
                          nlohmann::json::parse(R"({"text":"","outcome":"blocked","detail":"HTTP 429"})"));
            }
        }
    }

    // A list loaded from a store: outcomes kept for the failed rows only.
    const Result listed = Run({"--json"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(nlohmann::json::parse(listed.out)[0]["GSite"]["outcome"], "blocked");
    EXPECT_EQ(nlohmann::json::parse(listed.out)[0]["GPR"]["outcome"], "ok");
}

// The time-out and the skip rule come from the settings file beside the store; --timeout and --no-skip
// override it; a value that is not valid is named on stderr and its default used.
TEST_F(CliOutcomes, SettingsFileWithOptionsOnTop) {
    ServiceSimulator::Options hanging;
    hanging.hang.insert(SimulatedService::Google);
    StartGoogle(hanging);
    const std::string line = "Google: 4 of 4 figures failed (network: no answer within 1 s";

    WriteSettings("QueryTimeout=1\r\nSkipDeadServices=0\r\n");
    const Result fromFile = Run({"-q", "a.example"});
    EXPECT_EQ(fromFile.status, 3);
    EXPECT_EQ(fromFile.err, line + ")\n");

    WriteSettings("QueryTimeout=soon\r\n");
    const auto started = std::chrono::steady_clock::now();
    const Result overridden = Run({"-q", "--timeout", "1", "--rescan"});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 25s); // not the default 30 s
    EXPECT_EQ(overridden.status, 3);
    const std::vector<std::string> err = Lines(overridden.err);
    ASSERT_EQ(err.size(), 2U) << overridden.err;
    EXPECT_TRUE(err[0].starts_with("ranq-cli: " + dir_.File("RANQ-settings.ini") + ": QueryTimeout="))
        << err[0];
    EXPECT_EQ(err[1], line + "; 1 skipped)");
    sims_.google->Stop();
}

} // namespace
} // namespace ranq
