// The figure history of real runs: the run workflow with the in-memory front end against the service
// simulator, its finished rows kept in a real history file.
#include "app/run_history.h"

#include "app/history_db.h"
#include "app/run_workflow.h"
#include "checks/check_url.h"
#include "checks/sources/list_update.h"
#include "checks/sources/open_pagerank.h"
#include "checks/sources/run_sources.h"
#include "tests/app/fake_ui.h"
#include "tests/support/enforced_permissions.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/rank_sources.h"
#include "tools/simulator/service_simulator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace ranq {
namespace {

using namespace std::chrono_literals;
using test::FakeUi;

constexpr HistoryTime kStart = 1'714'521'600'000;

// Reads every record through a read-only connection; a file that cannot be opened gives an empty
// list, and a failed iteration fails the test.
std::vector<HistoryRecord> ReadAll(const std::string& path) {
    std::vector<HistoryRecord> records;
    HistoryOpen opened = HistoryDb::Open(path, {HistoryDb::Access::Read});
    if (opened.db) {
        EXPECT_TRUE(opened.db
                        ->ForAll(0,
                                 [&](const HistoryRecord& r) {
                                     records.push_back(r);
                                     return true;
                                 })
                        .ok);
    }
    return records;
}

// One front end's session: a workflow over its own store, with its history as the settings say.
class Session {
public:
    // Store and history files sit side by side in the given directory. Sources are wired in only
    // when some are enabled, and their factory copies the settings and adds the run's abort
    // signal. The clock and a 200 ms busy timeout go to the history writer, and keep decides
    // whether the history is kept at all.
    Session(const std::string& directory, const ServiceHosts& hosts, bool keep,
            std::function<HistoryTime()> clock = {}, const SourceSettings& sources = {})
        : storePath_(directory + "/RANQ.ini"), historyPath_(directory + "/RANQ-history.sqlite") {
        RunWorkflow::Options options;
        options.storePath = storePath_;
        // Every engine is made against the simulator's hosts.
        options.makeEngine = [hosts] { return std::make_unique<CCheckUrl>(hosts); };
        if (!sources.enabled.empty()) {
            options.sources = sources.enabled;
            options.makeSources = [sources](std::shared_ptr<const AbortSignal> abort) {
                SourceSettings settings = sources;
                settings.abort = std::move(abort);
                return MakeSources(settings);
            };
        }
        workflow_ = std::make_unique<RunWorkflow>(ui_, std::move(options));
        // RunHistory observes the workflow it is given; because history_ is declared after
        // workflow_, it is destroyed first, while the workflow still exists.
        history_ = std::make_unique<RunHistory>(
            *workflow_, keep, HistoryWriter::Options{historyPath_, std::move(clock), 200ms});
    }

    // Fails the test if the address is not added.
    void Add(const std::string& address) { ASSERT_TRUE(workflow_->AddAddressRow(address).added); }
    // Checks the whole list and waits for the run's end, as ranq-cli does.
    void Rescan() {
        workflow_->OnRescan();
        ASSERT_TRUE(workflow_->WaitForWorker(60s));
        // EndRun after the worker stops lets the writer finish the run's rows and settle its
        // per-run problem.
        history_->EndRun();
    }

    FakeUi ui_;
    std::string storePath_;
    std::string historyPath_;
    std::unique_ptr<RunWorkflow> workflow_;
    std::unique_ptr<RunHistory> history_;
};

class RunHistoryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim_.Start()); }

    std::function<HistoryTime()> Clock() {
        // One second per tick, so successive row checks are 1000 ms apart.
        return [this] { return kStart + 1000 * ticks_++; };
    }

    ServiceSimulator sim_{ServiceSimulator::Options{}};
    test::TempDir dir_;
    std::atomic<HistoryTime> ticks_{0};
};

TEST_F(RunHistoryTest, TheWorkflowTellsItsObserversEachRowOnceItsCheckEnds) {
    Session session(dir_.path().string(), sim_.Hosts(), false);
    std::vector<FinishedRow> rows;
    std::mutex mutex;
    session.workflow_->AddRowFinishedObserver([&](const FinishedRow& row) {
        // The lock guards rows against calls coming from other threads.
        const std::lock_guard lock(mutex);
        rows.push_back(row);
    });
    session.Add("a.example");
    session.Add("b.example");
    session.Rescan();
    session.Rescan();
    // Two rows over two runs give four finished rows, in the order a, b, a, b, each carrying the
    // ten figures the list then shows.
    ASSERT_EQ(rows.size(), 4U);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].row, static_cast<int>(i % 2));
        EXPECT_EQ(rows[i].address, i % 2 == 0 ? "a.example" : "b.example");
        EXPECT_FALSE(rows[i].stopped);
        for (std::size_t f = 0; f < 10; ++f) {
            const int column = static_cast<int>(f) + 2;
            EXPECT_EQ(rows[i].results[f].text, session.workflow_->CellText(rows[i].row, column));
            EXPECT_EQ(rows[i].results[f].outcome, session.workflow_->CellOutcome(rows[i].row, column));
        }
    }
}

TEST_F(RunHistoryTest, KeepsEveryCheckAndRemovingOrClearingRowsKeepsTheirHistory) {
    Session session(dir_.path().string(), sim_.Hosts(), true, Clock());
    session.Add("a.example");
    session.Add("b.example");
    session.Rescan();
    session.Rescan();
    EXPECT_EQ(session.history_->TakeProblem(), "");

    std::vector<HistoryRecord> records = ReadAll(session.historyPath_);
    // Two addresses, two runs and ten figures make 40 records.
    ASSERT_EQ(records.size(), 40U);
    for (const HistoryRecord& record : records) {
        const int row = record.AddressAnsi() == "a.example" ? 0 : 1;
        EXPECT_EQ(record.text, session.workflow_->CellText(row, record.column));
        EXPECT_EQ(record.outcome, Outcome::Ok);
        EXPECT_TRUE(record.value.has_value()) << record.text;
    }
    EXPECT_EQ(records.front().time, kStart);
    // Ticks go per row check: a's first at kStart, b's first at kStart + 1000, a's second at
    // kStart + 2000; records[10] being a's second check means ForAll lists a.example's records
    // before b.example's.
    EXPECT_EQ(records[10].time, kStart + 2000); // a.example's second check, after b.example's first

    session.workflow_->OnRemoveAllItems();
    session.Add("a.example");
    session.workflow_->OnClearResults();
    EXPECT_EQ(session.workflow_->RowCount(), 0);
    // Removing and clearing the rows leaves all 40 records in place.
    EXPECT_EQ(ReadAll(session.historyPath_).size(), 40U);
}

TEST_F(RunHistoryTest, KeepsFailuresAndTheFiguresOfARowCutShortButNotTheQueryTheStopCut) {
    ServiceSimulator::Options options;
    // The simulator refuses requests to this one service with status 429.
    options.block[SimulatedService::Baidu] = Refusal::Status429;
    ServiceSimulator blocking(options);
    ASSERT_TRUE(blocking.Start());
    Session session(dir_.path().string(), blocking.Hosts(), true, Clock());
    session.Add("a.example");
    session.Add("b.example");
    // Stopped as the second row's fifth query goes out: the stop cuts that query short.
    std::atomic<bool> fired{false};
    // Stops the run when the second row's fifth query is announced; exchange makes the stop fire
    // only once.
    session.ui_.OnStatus([&](const std::string& status) {
        if (status == "Checking b.example Google Search ..." && !fired.exchange(true)) {
            session.workflow_->OnStopScan();
        }
    });
    session.Rescan();

    const std::vector<HistoryRecord> records = ReadAll(session.historyPath_);
    std::map<std::string, std::vector<int>> columns;
    for (const HistoryRecord& record : records) {
        columns[record.AddressAnsi()].push_back(record.column);
        // Columns 8 to 11 belong to the refused service: 8, 9 and 10 were refused, and 11 was
        // skipped.
        if (record.column >= 8) {
            // Three refusals in a row, then the service is left out for the rest of the run.
            EXPECT_EQ(record.outcome, record.column < 11 ? Outcome::Blocked : Outcome::Skipped);
            EXPECT_FALSE(record.value.has_value());
        }
    }
    // The first row ran to its end, so all ten of its figures are kept.
    EXPECT_EQ(columns["a.example"], (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    // The four figures answered before the stop are kept; the query it cut short (column 6) is not.
    EXPECT_EQ(columns["b.example"], (std::vector<int>{2, 3, 4, 5}));
}

// A source's figures move to other list columns as other sources are enabled; the history keeps each under
// its own name, so that one figure's history stays one line.
TEST_F(RunHistoryTest, KeepsTheSourcesFiguresUnderTheirOwnNamesWhicheverColumnsTheyHad) {
    SourceSettings sources;
    sources.cacheDirectory = dir_.File("cache");
    sources.openPageRankKey = std::string(sim::kSimulatorOpenPageRankKey);
    sources.openPageRankEndpoint = OpenPageRankEndpoint(sim_.Hosts().openPageRank);
    ListUpdateRequest update;
    update.list = SourceId::Tranco;
    update.cacheDirectory = sources.cacheDirectory;
    update.url = sim_.TrancoUrl();
    // The rank list is downloaded from the simulator into the cache before any run.
    ASSERT_TRUE(UpdateList(update).ok);

    // The first run shows Tranco, OprScore, OprRank in columns 12 to 14; the second OprScore, OprRank in
    // 12 and 13.
    const std::vector<std::vector<SourceId>> runs = {{SourceId::Tranco, SourceId::OpenPageRank},
                                                     {SourceId::OpenPageRank}};
    std::map<std::string, std::vector<std::string>> shown; // by figure name, run after run
    for (const std::vector<SourceId>& enabled : runs) {
        sources.enabled = enabled;
        // A new session for each run over the same directory, so both runs write into one history
        // file.
        Session session(dir_.path().string(), sim_.Hosts(), true, Clock(), sources);
        session.Add("example.com");
        session.Rescan();
        EXPECT_EQ(session.history_->TakeProblem(), "");
        // Source figures follow the ten list figures, at kColumnCount plus their position among
        // the enabled sources' columns.
        const std::vector<SourceColumn> columns = SourceColumnsOf(enabled);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            shown[std::string(FigureOf(columns[i]).key)].push_back(
                session.workflow_->CellText(0, kColumnCount + static_cast<int>(i)));
        }
    }
    // The first source is enabled only in the first run, so it has one shown value; OprRank shows
    // in both runs.
    ASSERT_EQ(shown["Tranco"], std::vector<std::string>{"8"});
    ASSERT_EQ(shown["OprRank"].size(), 2U);
    ASSERT_FALSE(shown["OprRank"][0].empty());

    std::map<std::string, std::vector<std::string>> kept;
    for (const HistoryRecord& record : ReadAll(dir_.File("RANQ-history.sqlite"))) {
        // A kept column is either one of the list figures or a fixed source code, never a list
        // column that a source happened to occupy.
        EXPECT_TRUE(record.column < kColumnCount || record.column >= kFirstSourceFigureCode) << record.column;
        if (record.column >= kFirstSourceFigureCode) {
            kept[HistoryFigureKey(record.column)].push_back(record.text);
        }
    }
    // Each source figure's kept texts, in run order, equal what the list showed, even though its
    // column moved between runs.
    EXPECT_EQ(kept, shown);
}

TEST_F(RunHistoryTest, WithTheHistoryOffNothingIsWrittenAndTheStoreAndCsvAreTheSame) {
    struct Outcome {
        std::string store;
        std::string csv;
        long requests = 0;
        bool historyFile = false;
    };
    // Runs one session in its own subdirectory with the history on or off, then gathers the store,
    // the exported CSV, the simulator's request count and whether a history file exists. The inner
    // scope destroys the session before the files are read.
    const auto runWith = [&](bool keep) {
        const std::filesystem::path directory = dir_.path() / (keep ? "on" : "off");
        std::filesystem::create_directories(directory);
        Outcome outcome;
        const long before = sim_.RequestCount();
        {
            Session session(directory.string(), sim_.Hosts(), keep);
            session.Add("a.example");
            session.Add("b.example");
            session.Rescan();
            EXPECT_TRUE(session.workflow_->ExportResults((directory / "list.csv").string()).ok);
        }
        outcome.requests = sim_.RequestCount() - before;
        outcome.store = test::ReadFileBytes(directory / "RANQ.ini");
        outcome.csv = test::ReadFileBytes(directory / "list.csv");
        outcome.historyFile = std::filesystem::exists(directory / "RANQ-history.sqlite");
        return outcome;
    };
    const Outcome on = runWith(true);
    const Outcome off = runWith(false);
    EXPECT_TRUE(on.historyFile);
    EXPECT_FALSE(off.historyFile);
    EXPECT_FALSE(off.store.empty());
    EXPECT_EQ(off.store, on.store);
    EXPECT_EQ(off.csv, on.csv);
    // Keeping the history makes no extra requests and changes neither the store nor the export.
    EXPECT_EQ(off.requests, on.requests);
}

// History files a run cannot use: the run completes, the store is saved, the user is told once.
TEST_F(RunHistoryTest, AHistoryThatCannotBeKeptNeitherStopsTheRunNorTouchesTheStore) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> spoil;
        const char* words;
    };
    const Case cases[] = {
        {"damaged", [](const std::string& p) { test::WriteFileBytes(p, std::string(8192, 'x')); },
         "cannot read"},
        {"read-only",
         [](const std::string& p) {
             {
                 // A valid history file is created first and then made read-only.
                 HistoryOpen opened = HistoryDb::Open(p, {});
                 ASSERT_TRUE(opened.db);
             }
             ::chmod(p.c_str(), 0444);
         },
         "read-only"},
        {"a directory", [](const std::string& p) { std::filesystem::create_directory(p); },
         "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path directory = dir_.path() / c.name;
        std::filesystem::create_directories(directory);
        test::EnforcedPermissions enforced; // so that a read-only file is read-only for root as well
        Session session(directory.string(), sim_.Hosts(), true);
        c.spoil(session.historyPath_);
        // Takes the bytes of a regular file only; a directory leaves this empty, which skips the
        // comparison.
        const std::string before = std::filesystem::is_regular_file(session.historyPath_)
                                       ? test::ReadFileBytes(session.historyPath_)
                                       : "";
        session.Add("a.example");
        session.Add("b.example");
        session.Rescan();

        // The workflow's status is plain OK despite the history failure.
        EXPECT_EQ(session.ui_.Status(), "OK");
        EXPECT_TRUE(session.workflow_->RunComplete());
        // The second row's last list figure (column 11) has text, so the run reached its end.
        EXPECT_EQ(session.workflow_->CellText(1, 11).empty(), false);
        const std::string store = test::ReadFileBytes(session.storePath_);
        EXPECT_NE(store.find("URL=b.example"), std::string::npos) << store;

        const std::string problem = session.history_->TakeProblem();
        // Root may write a read-only file when permissions are not enforced, so that case's
        // message is checked only when the enforcement took effect.
        if (std::string(c.name) != "read-only" || enforced.Effective()) {
            EXPECT_NE(problem.find(c.words), std::string::npos) << problem;
            EXPECT_NE(problem.find(session.historyPath_), std::string::npos) << problem;
        }
        // A second TakeProblem is empty: the problem is told only once.
        EXPECT_EQ(session.history_->TakeProblem(), "");
        if (!before.empty()) {
            EXPECT_EQ(test::ReadFileBytes(session.historyPath_), before);
        }
    }
}

} // namespace
} // namespace ranq
