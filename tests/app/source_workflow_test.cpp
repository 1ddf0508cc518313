// The run workflow with figure sources: their columns after the twelve, asked in the run after each row's
// ten checks, kept in extra keys of the store, and nothing of them at all while no source is enabled.
#include "app/result_store.h"
#include "app/run_workflow.h"
#include "checks/check_url.h"
#include "checks/sources/list_update.h"
#include "checks/sources/open_pagerank.h"
#include "checks/sources/run_sources.h"
#include "tests/app/fake_ui.h"
#include "tests/support/simulated_sources.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/rank_sources.h"
#include "tools/simulator/service_simulator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace ranq {
namespace {

using namespace std::chrono_literals;
using test::FakeUi;

// Every source the tests can enable at once: with them the table has seventeen columns, the twelve
// plus one for Tranco and two each for Majestic and Open PageRank, matching the five keys Tranco,
// MajRank, MajSubnets, OprScore and OprRank in the store.
const std::vector<SourceId> kAllSources = {SourceId::Tranco, SourceId::Majestic, SourceId::OpenPageRank};

class SourceWorkflowTest : public ::testing::Test {
protected:
    // ASSERT in SetUp stops the test before its body when the simulator does not start or its
    // lists cannot be put into the cache directory the sources read.
    void SetUp() override {
        ASSERT_TRUE(sim_.Start());
        ASSERT_TRUE(test::InstallSimulatedLists(sim_, cache_));
    }

    // The same settings serve the workflow and the directly built sources, so both ask the same
    // simulated hosts and read the same cached lists, and their answers can be compared cell for
    // cell.
    SourceSettings Settings(std::vector<SourceId> enabled) const {
        return test::SimulatedSourceSettings(sim_.Hosts(), cache_, std::move(enabled));
    }

    // A workflow over the store, with these sources (none: the workflow as it is without sources).
    std::unique_ptr<RunWorkflow> Make(std::vector<SourceId> enabled, bool readInBackground = false) {
        RunWorkflow::Options options;
        options.readInBackground = readInBackground;
        options.storePath = dir_.File("RANQ.ini");
        // The ten checks go to the simulator's hosts, not to real services, so request counts and
        // figures are fixed.
        options.makeEngine = [this] { return std::make_unique<CCheckUrl>(sim_.Hosts()); };
        options.sources = enabled;
        // With no source enabled, makeSources stays empty and only the sources list, also empty,
        // is set, which is the plain workflow the byte-for-byte test needs.
        if (!enabled.empty()) {
            // The enabled list is captured by value because the lambda outlives this call; the
            // abort signal the workflow hands in replaces the one in the built settings, so the
            // sources get the run's own signal.
            options.makeSources = [this, enabled](std::shared_ptr<const AbortSignal> abort) {
                SourceSettings settings = Settings(enabled);
                settings.abort = std::move(abort);
                return MakeSources(settings);
            };
        }
        return std::make_unique<RunWorkflow>(ui_, std::move(options));
    }

    // An ASSERT failure here returns only from this helper, not from the calling test, so a test
    // keeps going after a failed run and its later expectations fail too.
    void Run(RunWorkflow& workflow, const std::vector<std::string>& addresses) {
        for (const std::string& address : addresses) {
            ASSERT_GE(workflow.AddAddressRow(address).row, 0);
        }
        // OnRescan starts the worker over every row, and WaitForWorker blocks for up to two
        // minutes until it has finished.
        workflow.OnRescan();
        ASSERT_TRUE(workflow.WaitForWorker(120s));
    }

    // The raw bytes are read so that the CRLF line ends and exact comparisons with an earlier
    // store hold.
    [[nodiscard]] std::string Store() const { return test::ReadFileBytes(dir_.File("RANQ.ini")); }

    ServiceSimulator sim_{ServiceSimulator::Options{}};
    test::TempDir dir_;
    // cache_ is built from dir_, which works only because dir_ is declared, and so initialised,
    // before it.
    std::string cache_ = dir_.File("cache/RANQ");
    FakeUi ui_;
};

TEST_F(SourceWorkflowTest, ARunAsksTheSourcesAfterTheTenChecksOfEachRow) {
    const std::unique_ptr<RunWorkflow> workflow = Make(kAllSources);
    // Seventeen columns: twelve, plus Tranco's one, plus Majestic's two, plus Open PageRank's two.
    EXPECT_EQ(workflow->WithRows([](const ResultTable& table) { return table.ColumnCount(); }), 17);
    const std::vector<std::string> addresses = {"example.com", "www.bbc.co.uk", "nothing.invalid"};
    Run(*workflow, addresses);
    // Ten checks and three sources a row, one step each.
    EXPECT_EQ(ui_.Progress(), (std::array<int, 4>{0, 39, 1, 39}));
    // The sources run outside the workflow here; Row returns one result per source column in table
    // order, which must equal columns 12 to 16 of the same row.
    RunSources direct(MakeSources(Settings(kAllSources)));
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(addresses[static_cast<std::size_t>(row)]);
        const std::vector<QueryResult> expected = direct.Row(addresses[static_cast<std::size_t>(row)]);
        for (int column = 0; column < 5; ++column) {
            const QueryResult& want = expected[static_cast<std::size_t>(column)];
            EXPECT_EQ(workflow->CellText(row, 12 + column), want.text);
            EXPECT_EQ(workflow->CellOutcome(row, 12 + column), want.outcome);
        }
    }
    // The Tranco rank the simulated list gives example.com, the same 8 the store holds as
    // Tranco=8.
    EXPECT_EQ(workflow->CellText(0, 12), "8");
    const std::vector<std::string> history = ui_.StatusHistory();
    // Baidu Search is the last of the ten checks; the three statuses right after it must be the
    // sources in the order Tranco, Majestic Million, Open PageRank.
    const auto at = std::find(history.begin(), history.end(), "Checking example.com Baidu Search ... ...");
    ASSERT_NE(at, history.end());
    EXPECT_EQ(std::vector<std::string>(at + 1, at + 4),
              (std::vector<std::string>{"Checking example.com Tranco ...",
                                        "Checking example.com Majestic Million ...",
                                        "Checking example.com Open PageRank ..."}));
    // The store holds the figures in extra keys after the eleven, and the failures' outcomes.
    const std::string store = Store();
    // The source keys must follow BS2, the eleventh key, directly and end right before the "[2]"
    // section, so they are the last keys of row 1; BS2, OprScore and OprRank are taken from the
    // cells because the test does not fix their values.
    EXPECT_NE(store.find("BS2=" + workflow->CellText(0, 11) +
                         "\r\nTranco=8\r\nMajRank=7\r\nMajSubnets=71445\r\n"
                         "OprScore=" +
                         workflow->CellText(0, 15) + "\r\nOprRank=" + workflow->CellText(0, 16) + "\r\n[2]"),
              std::string::npos)
        << store;
    EXPECT_NE(store.find(
                  "TrancoOutcome=not-found:not among the 1,000 domains of the Tranco list of 2024-01-01\r\n"),
              std::string::npos);

    // Loaded again with the sources, the figures and their outcomes come back.
    const std::unique_ptr<RunWorkflow> again = Make(kAllSources);
    // A new workflow with the same sources reads the file the run wrote.
    ASSERT_EQ(again->LoadResults(), StoreLoad::Loaded);
    for (int row = 0; row < 3; ++row) {
        for (int column = 12; column < 17; ++column) {
            EXPECT_EQ(again->CellText(row, column), workflow->CellText(row, column));
            // Outcomes are compared only for failed cells, since only failures have outcome keys
            // in the store.
            if (IsFailure(workflow->CellOutcome(row, column).kind)) {
                EXPECT_EQ(again->CellOutcome(row, column), workflow->CellOutcome(row, column));
            }
        }
    }
}

// Without sources, nothing of them: twelve columns, ten steps a row, and a store without their keys, even
// when it is the store a run with sources wrote.
TEST_F(SourceWorkflowTest, WithoutSourcesTheStoreIsByteForByteAsBefore) {
    const std::vector<std::string> addresses = {"example.com", "nothing.invalid"};
    {
        const std::unique_ptr<RunWorkflow> plain = Make({});
        EXPECT_EQ(plain->WithRows([](const ResultTable& table) { return table.ColumnCount(); }), 12);
        Run(*plain, addresses);
        // Two rows of ten checks give 20 steps, with no step for any source.
        EXPECT_EQ(ui_.Progress(), (std::array<int, 4>{0, 20, 1, 20}));
    }
    const std::string before = Store();
    {
        const std::unique_ptr<RunWorkflow> reader = Make({});
        ASSERT_EQ(reader->LoadResults(), StoreLoad::Loaded);
        // Rebuilding the store from the loaded cells must give the same bytes, so the plain store
        // holds nothing but its cells.
        EXPECT_EQ(before, FormatResultStore(2, [&](std::size_t row, int column) {
                      return reader->CellText(static_cast<int>(row), column);
                  }));
    }
    EXPECT_EQ(before.find("Tranco"), std::string::npos);
    {
        // A run with sources over the loaded rows adds their keys to the same file.
        const std::unique_ptr<RunWorkflow> withSources = Make(kAllSources);
        ASSERT_EQ(withSources->LoadResults(), StoreLoad::Loaded);
        withSources->OnRescan();
        ASSERT_TRUE(withSources->WaitForWorker(120s));
        EXPECT_NE(Store().find("Tranco=8"), std::string::npos);
    }
    // Loaded and saved without sources, the store is again what a run without sources wrote.
    const std::unique_ptr<RunWorkflow> plainAgain = Make({});
    ASSERT_EQ(plainAgain->LoadResults(), StoreLoad::Loaded);
    ASSERT_TRUE(plainAgain->SaveResults());
    EXPECT_EQ(Store(), before);
}

// Read by either way, the plain one or beside the front end in batches, a store comes back whole: the
// figures' outcomes and the sources' figures with theirs, so that saving it again changes no byte.
TEST_F(SourceWorkflowTest, EitherWayOfReadingTheStoreKeepsOutcomesAndSourceFigures) {
    {
        // The hand-set Blocked outcome on column 4 makes sure the store also holds an outcome key
        // for one of the twelve figures, beside the source outcomes.
        const std::unique_ptr<RunWorkflow> writer = Make(kAllSources);
        Run(*writer, {"example.com", "nothing.invalid"});
        writer->StoreFigure(0, 4, QueryResult{"", {Outcome::Blocked, "HTTP 429"}});
        ASSERT_TRUE(writer->SaveResults());
    }
    const std::string before = Store();
    ASSERT_NE(before.find("Outcome="), std::string::npos);
    ASSERT_NE(before.find("TrancoOutcome=not-found"), std::string::npos);
    // Each pass saves and compares with the first bytes, so the background pass reads a store the
    // plain pass has just written again.
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background);
        const std::unique_ptr<RunWorkflow> reader = Make(kAllSources, background);
        if (background) {
            // Rows arrive in batches while loading goes on; the loop takes them every millisecond
            // until loading ends or 30 seconds pass, and the ASSERT below fails on a timeout.
            ASSERT_EQ(reader->StartLoadingResults(), StoreLoad::Loaded);
            const auto until = std::chrono::steady_clock::now() + 30s;
            while (reader->IsLoading() && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(1ms);
                reader->TakeArrivedRows();
            }
            ASSERT_FALSE(reader->IsLoading());
        } else {
            ASSERT_EQ(reader->LoadResults(), StoreLoad::Loaded);
        }
        EXPECT_EQ(reader->CellOutcome(0, 4), (QueryOutcome{Outcome::Blocked, "HTTP 429"}));
        EXPECT_EQ(reader->CellText(0, 12), "8");
        // nothing.invalid is in no list, so its Tranco cell is not-found.
        EXPECT_EQ(reader->CellOutcome(1, 12).kind, Outcome::NotFound);
        ASSERT_TRUE(reader->SaveResults());
        EXPECT_EQ(Store(), before);
    }
}

TEST_F(SourceWorkflowTest, OpenPageRankIsAskedAHundredRowsToARequest) {
    const std::unique_ptr<RunWorkflow> workflow = Make({SourceId::OpenPageRank});
    std::vector<std::string> addresses;
    for (int i = 0; i < 150; ++i) {
        addresses.push_back("site-" + std::to_string(i) + ".example");
    }
    // The count is taken after SetUp, so only the run's requests are counted.
    const long before = sim_.RequestCount();
    Run(*workflow, addresses);
    // 150 rows of ten checks each, and two requests for their Open PageRank figures.
    EXPECT_EQ(sim_.RequestCount() - before, 150 * 10 + 2);
    RunSources direct(MakeSources(Settings({SourceId::OpenPageRank})));
    // Rows 0 and 99 are the first and last of the first request of a hundred, 100 and 149 those of
    // the second.
    for (const int row : {0, 99, 100, 149}) {
        EXPECT_EQ(workflow->CellText(row, 12), direct.Row(addresses[static_cast<std::size_t>(row)])[0].text);
    }
}

// The stop comes once b.example has had its ten checks and Tranco and is about to ask Majestic.
TEST_F(SourceWorkflowTest, AStopBetweenSourcesLeavesTheRowToBeCheckedAgain) {
    const std::unique_ptr<RunWorkflow> workflow = Make(kAllSources);
    std::atomic<bool> fired{false};
    ui_.OnStatus([&](const std::string& status) {
        // exchange lets only the first matching status stop the run, even if the status comes
        // again.
        if (status == "Checking b.example Majestic Million ..." && !fired.exchange(true)) {
            workflow->OnStopScan();
        }
    });
    Run(*workflow, {"a.example", "b.example", "c.example"});
    EXPECT_FALSE(workflow->RunComplete());
    // The half-done row b.example is where a resume starts, and c.example's cells stay empty since
    // it was never checked.
    EXPECT_EQ(workflow->ResumeRow(), 1);
    EXPECT_EQ(workflow->CellText(2, 2), "");
}

TEST_F(SourceWorkflowTest, TheExtendedCsvHoldsEveryColumnInUtf8) {
    const std::unique_ptr<RunWorkflow> workflow = Make({SourceId::Tranco});
    Run(*workflow, {"example.com"});
    ASSERT_TRUE(workflow->ExportExtendedResults(dir_.File("all.csv")).ok);
    const std::string csv = test::ReadFileBytes(dir_.File("all.csv"));
    const std::string header =
        "\xEF\xBB\xBFId 序号,Url 网址,Google 评级,Alexa 排名,Google 收录,Google 链接,Google 模糊,"
        "Google 精确,Baidu 收录,Baidu 链接,Baidu 模糊,Baidu 精确,Tranco 排名\r\n";
    ASSERT_EQ(csv.substr(0, header.size()), header);
    // The last field is the Tranco rank, 8 for example.com.
    EXPECT_TRUE(csv.ends_with(",8\r\n")) << csv;
    EXPECT_TRUE(csv.substr(header.size()).starts_with("1,\"example.com\",")) << csv;
    // The twelve-column export is the one it always was.
    ASSERT_TRUE(workflow->ExportResults(dir_.File("twelve.csv")).ok);
    EXPECT_EQ(test::ReadFileBytes(dir_.File("twelve.csv")).find("Tranco"), std::string::npos);
}

} // namespace
} // namespace ranq
