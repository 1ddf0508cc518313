// "ranq-cli history" run in process on real history files.
#include "cli/history_command.h"

#include "app/history_db.h"
#include "app/history_writer.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace ranq::cli {
namespace {

// HistoryTime counts milliseconds, so one day is 86,400,000. The six-hour offset on kMay1 is why
// every expected time below reads 06:00.
constexpr HistoryTime kDay = 24LL * 3600 * 1000;
constexpr HistoryTime kMay1 = 1'714'521'600'000 + 6 * 3600'000; // 2024-05-01 06:00 UTC

// The tests expect status 0 on success, 1 when the history file cannot be read, and 2 for a usage
// error.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// The command writes through this same FILE, so its position sits at the end. Flushing and
// rewinding first lets the loop read back everything that was written.
std::string Contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, n);
    }
    return text;
}

// Column picks the figure; the JSON and CSV outputs below name column 2 "GPR" and column 4
// "GSite". Outcome defaults to Ok with an empty detail.
HistoryFigure Figure(int column, std::string text, Outcome outcome = Outcome::Ok, std::string detail = {}) {
    return HistoryFigure{column, std::move(text), QueryOutcome{outcome, std::move(detail)}};
}

class HistoryCommandTest : public ::testing::Test {
protected:
    // With RANQ_HISTORY cleared, the command uses the history file beside the --store given in
    // Run, which is the file history_ names and the tests inspect.
    void SetUp() override { ::unsetenv("RANQ_HISTORY"); }

    // Runs "ranq-cli ARGS" (ARGS starting with "history") with the test's store.
    Result Run(std::vector<std::string> args) {
        // RunHistoryCommand takes only the arguments after the subcommand word. The "--store" pair
        // goes at the end, after any positional arguments a case supplies.
        if (!args.empty() && args.front() == "history") {
            args.erase(args.begin());
        }
        args.push_back("--store");
        args.push_back(store_);
        // Anonymous temporary files stand in for stdout and stderr, so each stream can be compared
        // exactly. unique_ptr closes them with fclose.
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), std::fclose);
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> err(std::tmpfile(), std::fclose);
        Result result;
        result.status = RunHistoryCommand(args, out.get(), err.get());
        result.out = Contents(out.get());
        result.err = Contents(err.get());
        return result;
    }

    void Append(const std::vector<HistoryRowCheck>& rows) {
        // Default options let Open create the file. PrunesRecordsOlderThanSomeDays calls this with
        // no history present yet.
        HistoryOpen opened = HistoryDb::Open(history_, {});
        ASSERT_TRUE(opened.db) << opened.error;
        ASSERT_TRUE(opened.db->Append(rows).ok);
    }

    // Three daily checks of example.com: PageRank 3, 4, 5; Google site counts with one blocked check;
    // Baidu site not asked on the last day. And one check of another address.
    void AppendThreeDays() {
        // The address is spelled two ways on purpose. Lookups match either spelling, and each
        // record keeps its own. Example.com ends up with nine figures in all: three on May 1,
        // three on May 2 and two on May 3. other.example adds one more.
        Append({
            {"Example.com", kMay1, {Figure(2, "3"), Figure(4, "1,000"), Figure(8, "20")}},
            {"example.com",
             kMay1 + kDay,
             {Figure(2, "4"), Figure(4, "", Outcome::Blocked, "HTTP 429"), Figure(8, "30")}},
            {"other.example", kMay1 + kDay, {Figure(2, "1")}},
            {"Example.com", kMay1 + 2 * kDay, {Figure(2, "5"), Figure(4, "100,000")}},
        });
    }

    test::TempDir dir_;
    std::string store_ = dir_.File("RANQ.ini");
    std::string history_ = dir_.File("RANQ-history.sqlite");
};

TEST_F(HistoryCommandTest, PrintsAnAddressAsATableWithATrendPerFigure) {
    AppendThreeDays();
    const Result result = Run({"history", "EXAMPLE.COM"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The blocked check prints "-", and the Baidu figure never asked on May 3 prints nothing. In
    // each trend the smallest value maps to ▁ and the largest to █; PageRank 3, 4, 5 gives ▁▅█,
    // and the blocked check leaves a space.
    EXPECT_EQ(result.out, "Example.com: 3 checks, 2024-05-01 06:00 to 2024-05-03 06:00 UTC\n"
                          "\n"
                          "Time (UTC)        Google 评级  Google 收录  Baidu 收录\n"
                          "2024-05-01 06:00  3            1,000        20\n"
                          "2024-05-02 06:00  4            -            30\n"
                          "2024-05-03 06:00  5            100,000\n"
                          "Trend             ▁▅█          ▁ █          ▁█\n");
}

TEST_F(HistoryCommandTest, PrintsAnAddressAsJsonOrCsvFromADateOn) {
    AppendThreeDays();
    Result result = Run({"history", "example.com", "--json", "--since", "2024-05-02"});
    ASSERT_EQ(result.status, 0) << result.err;
    const nlohmann::json records = nlohmann::json::parse(result.out);
    // Only May 2 and May 3 pass the filter: three figures, then two. other.example is left out,
    // and records[1] is the blocked GSite check.
    ASSERT_EQ(records.size(), 5U);
    EXPECT_EQ(records[0],
              nlohmann::json::parse(R"({"time":"2024-05-02T06:00:00Z","address":"example.com",)"
                                    R"("column":2,"figure":"GPR","text":"4","value":4,"outcome":"ok"})"));
    EXPECT_EQ(records[1]["outcome"], "blocked");
    EXPECT_EQ(records[1]["detail"], "HTTP 429");
    EXPECT_TRUE(records[1]["value"].is_null());
    EXPECT_EQ(records[4]["address"], "Example.com");

    // "--since=" also takes a time of day. The bound is inclusive, so the check at exactly 06:00
    // on May 3 is kept. CSV lines end in CRLF, and "100,000" is quoted because it contains a
    // comma.
    result = Run({"history", "example.com", "--csv", "--since=2024-05-03T06:00"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "time_utc,address,column,figure,text,value,outcome,detail\r\n"
                          "2024-05-03T06:00:00Z,Example.com,2,GPR,5,5,ok,\r\n"
                          "2024-05-03T06:00:00Z,Example.com,4,GSite,\"100,000\",100000,ok,\r\n");
}

TEST_F(HistoryCommandTest, ExportsEverythingAsCsvIntoAFileOrAsJson) {
    AppendThreeDays();
    const std::string file = dir_.File("all.csv");
    test::WriteFileBytes(file, "previous");
    // The old contents of the target file are replaced and stdout stays empty. Ten newlines are
    // the header plus all nine stored figures; AppendThreeDays stores ten figures across both
    // addresses, so one is absent from this export.
    Result result = Run({"history", "--all", "--csv", file});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    const std::string csv = test::ReadFileBytes(file);
    EXPECT_TRUE(csv.starts_with("time_utc,address,column,figure,text,value,outcome,detail\r\n")) << csv;
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 10);
    EXPECT_NE(csv.find("2024-05-02T06:00:00Z,other.example,2,GPR,1,1,ok,\r\n"), std::string::npos) << csv;

    // Since May 2 across all addresses: three figures for example.com on May 2, one for
    // other.example and two for Example.com on May 3, six in all.
    result = Run({"history", "--all", "--json", "--since", "2024-05-02"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(nlohmann::json::parse(result.out).size(), 6U);
}

TEST_F(HistoryCommandTest, WithoutAHistoryFilePrintsNothingFoundAndCreatesNone) {
    const struct {
        std::vector<std::string> args;
        const char* out;
    } cases[] = {
        {{"history", "example.com"}, "No history of example.com in "},
        {{"history", "example.com", "--json"}, "[\n]\n"},
        {{"history", "example.com", "--csv"}, "time_utc,address,column,figure,text,value,outcome,detail\r\n"},
        {{"history", "--all", "--json"}, "[\n]\n"},
        {{"history", "--prune", "30"}, "No history file "},
    };
    // Only the start of each output is compared. The rest may name the history path, which differs
    // from run to run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Result result = Run(c.args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(result.out.starts_with(c.out)) << result.out;
    }
    EXPECT_FALSE(std::filesystem::exists(history_));
}

TEST_F(HistoryCommandTest, PrunesRecordsOlderThanSomeDays) {
    const HistoryTime now = HistoryNow();
    // Pruning at 30 days removes only the 40-day-old check's two figures. Pruning at 0 then
    // removes the two figures that are left, 20 days and 1 day old.
    Append({
        {"a.example", now - 40 * kDay, {Figure(2, "1"), Figure(3, "2")}},
        {"a.example", now - 20 * kDay, {Figure(2, "3")}},
        {"a.example", now - kDay, {Figure(2, "4")}},
    });
    Result result = Run({"history", "--prune", "30"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("Removed 2 records older than ")) << result.out;
    result = Run({"history", "a.example", "--json"});
    EXPECT_EQ(nlohmann::json::parse(result.out).size(), 2U);
    result = Run({"history", "--prune", "0"});
    EXPECT_TRUE(result.out.starts_with("Removed 2 records")) << result.out;
}

TEST_F(HistoryCommandTest, AHistoryFileThatCannotBeReadFailsAndLeavesTheOutputAlone) {
    // 8192 bytes of 'x' cannot be opened as a history. For each command, the file must stay
    // unchanged and so must the existing CSV target, nothing may go to stdout, and stderr must
    // name the path.
    test::WriteFileBytes(history_, std::string(8192, 'x'));
    const std::string file = dir_.File("all.csv");
    test::WriteFileBytes(file, "previous");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"history", "example.com"},
                                                 std::vector<std::string>{"history", "--all", "--csv", file},
                                                 std::vector<std::string>{"history", "--prune", "1"}}) {
        SCOPED_TRACE(args[1]);
        const Result result = Run(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(history_), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(test::ReadFileBytes(file), "previous");
    EXPECT_EQ(test::ReadFileBytes(history_), std::string(8192, 'x'));
}

// Every case must exit with status 2, name its fault on stderr and print nothing on stdout. 36501
// days is already past the accepted range for --prune.
TEST_F(HistoryCommandTest, RefusesWhatItCannotDoWithAUsageError) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"history"}, "needs an address"},
        {{"history", "a.example", "b.example"}, "one address"},
        {{"history", "a.example", "--json", "--csv"}, "exclude each other"},
        {{"history", "a.example", "--since", "yesterday"}, "--since takes a date"},
        {{"history", "a.example", "--since"}, "--since takes a date"},
        {{"history", "--all"}, "needs --csv or --json"},
        {{"history", "--all", "--csv", "a.csv", "b.csv"}, "at most one output file"},
        {{"history", "--prune", "-1"}, "whole number of days"},
        {{"history", "--prune", "ten"}, "whole number of days"},
        {{"history", "--prune", "36501"}, "whole number of days"},
        {{"history", "--prune", "3", "a.example"}, "--prune takes no address"},
        {{"history", "--csv=x"}, "takes no value"},
        {{"history", "--verbose", "a.example"}, "unknown option --verbose"},
        {{"history", "\xFF"}, "not UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const Result result = Run(c.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(HistoryCommandTest, HelpGoesToStdout) {
    // Help goes to stdout with status 0 and is not treated as a usage error.
    const Result result = Run({"history", "--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.out.starts_with("Usage: ranq-cli history ADDRESS")) << result.out;
}

} // namespace
} // namespace ranq::cli
