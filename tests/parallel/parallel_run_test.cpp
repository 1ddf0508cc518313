// Whole runs checking several rows at once, through the run workflow, the in-memory front end and the
// simulator: the list, the store, the run state and the notifications are those of one row at a time;
// a stop ends every query under way at once, and a resumed run checks each unfinished row once.
#include "app/result_table.h"
#include "app/run_workflow.h"
#include "app/settings.h"
#include "checks/check_id.h"
#include "checks/check_url.h"
#include "tests/app/fake_ui.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/service_simulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ranq {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Zero-padded, so that no address is a part of another in a request's query.
std::string Address(int row) {
    char text[32];
    std::snprintf(text, sizeof text, "row%03d.example", row);
    return text;
}

Settings Parallel(int jobs, int perService = 8, std::optional<int> gapMs = std::nullopt) {
    Settings settings;
    settings.jobs = jobs;
    settings.perService = perService;
    settings.gapMs = gapMs;
    return settings;
}

// The in-memory front end, also keeping the run's row counts.
class ProgressUi : public test::FakeUi {
public:
    void RunProgressChanged(const RunProgress& progress) override {
        const std::lock_guard lock(mutex_);
        progress_.push_back(progress);
    }
    [[nodiscard]] std::vector<RunProgress> Progresses() const {
        const std::lock_guard lock(mutex_);
        return progress_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<RunProgress> progress_;
};

// One list, its workflow and front end, checking against a simulator.
class ListRun {
public:
    ListRun(const ServiceSimulator& simulator, const std::string& store, Settings settings, int rows) {
        RunWorkflow::Options options;
        options.storePath = store;
        options.makeEngine = [&simulator] { return std::make_unique<CCheckUrl>(simulator.Hosts()); };
        options.settings = settings;
        workflow_ = std::make_unique<RunWorkflow>(ui_, std::move(options));
        for (int row = 0; row < rows; ++row) {
            EXPECT_TRUE(workflow_->AddAddressRow(Address(row)).added);
        }
        workflow_->AddRowFinishedObserver([this](const FinishedRow& finished) {
            const std::lock_guard lock(mutex_);
            finished_.push_back(finished);
        });
    }

    RunWorkflow& workflow() { return *workflow_; }
    ProgressUi& ui() { return ui_; }

    // Rescan and wait for the run's end.
    void Rescan() {
        workflow_->OnRescan();
        ASSERT_TRUE(workflow_->WaitForWorker(60s));
    }

    [[nodiscard]] std::vector<RowCells> Rows() const {
        return workflow_->WithRows([](const ResultTable& table) {
            std::vector<RowCells> rows;
            for (int row = 0; row < table.RowCount(); ++row) {
                rows.push_back(table.Row(row));
            }
            return rows;
        });
    }
    [[nodiscard]] std::vector<std::vector<Outcome>> Outcomes() const {
        std::vector<std::vector<Outcome>> outcomes;
        for (int row = 0; row < workflow_->RowCount(); ++row) {
            auto& kinds = outcomes.emplace_back();
            for (const CheckId id : kAllChecks) {
                kinds.push_back(workflow_->CellOutcome(row, ColumnOf(id)).kind);
            }
        }
        return outcomes;
    }
    // Whether every figure of the row was found.
    [[nodiscard]] bool Complete(int row) const {
        for (const CheckId id : kAllChecks) {
            if (workflow_->CellOutcome(row, ColumnOf(id)).kind != Outcome::Ok ||
                workflow_->CellText(row, ColumnOf(id)).empty()) {
                return false;
            }
        }
        return true;
    }
    [[nodiscard]] std::vector<FinishedRow> Finished() const {
        const std::lock_guard lock(mutex_);
        return finished_;
    }
    void ForgetFinished() {
        const std::lock_guard lock(mutex_);
        finished_.clear();
    }

private:
    ProgressUi ui_;
    std::unique_ptr<RunWorkflow> workflow_;
    mutable std::mutex mutex_;
    std::vector<FinishedRow> finished_;
};

class ParallelRunTest : public ::testing::Test {
protected:
    void Start(ServiceSimulator::Options options = {}) {
        options.keepLog = true;
        simulator_ = std::make_unique<ServiceSimulator>(options);
        ASSERT_TRUE(simulator_->Start());
    }

    std::unique_ptr<ServiceSimulator> simulator_;
    test::TempDir dir_;
};

// The same list checked one row at a time and eight rows at a time: the same cells, outcomes, store file
// and row notifications, although the rows finish in another order.
TEST_F(ParallelRunTest, EightJobsLeaveWhatOneJobLeaves) {
    Start();
    constexpr int kRows = 40;
    ListRun one(*simulator_, dir_.File("one.ini"), Settings{}, kRows);
    one.Rescan();
    const int oneAtOnce = ServiceSimulator::MostAtOnce(simulator_->RequestLog());
    simulator_->ClearRequestLog();
    ListRun eight(*simulator_, dir_.File("eight.ini"), Parallel(8), kRows);
    eight.Rescan();
    const int eightAtOnce = ServiceSimulator::MostAtOnce(simulator_->RequestLog());

    EXPECT_EQ(oneAtOnce, 1) << "one job asks one query at a time";
    EXPECT_GT(eightAtOnce, 1);
    EXPECT_LE(eightAtOnce, 8);
    EXPECT_EQ(eight.Rows(), one.Rows());
    EXPECT_EQ(eight.Outcomes(), one.Outcomes());
    for (int row = 0; row < kRows; ++row) {
        EXPECT_TRUE(eight.Complete(row)) << row;
    }
    EXPECT_EQ(test::ReadFileBytes(dir_.File("eight.ini")), test::ReadFileBytes(dir_.File("one.ini")));
    // Every row told once, in list order, with its figures.
    const std::vector<FinishedRow> finished = eight.Finished();
    ASSERT_EQ(finished.size(), static_cast<std::size_t>(kRows));
    for (int row = 0; row < kRows; ++row) {
        const FinishedRow& told = finished[static_cast<std::size_t>(row)];
        EXPECT_EQ(told.row, row);
        EXPECT_EQ(told.address, Address(row));
        EXPECT_FALSE(told.stopped);
        EXPECT_EQ(told.results, one.Finished()[static_cast<std::size_t>(row)].results);
    }
    // The run state and the progress as after one job.
    EXPECT_TRUE(eight.workflow().RunComplete());
    EXPECT_EQ(eight.workflow().ResumeRow(), 0);
    EXPECT_EQ(eight.ui().Progress(), one.ui().Progress());
    EXPECT_EQ(eight.ui().Progress()[3], kRows * 10);
    EXPECT_EQ(eight.ui().Status(), one.ui().Status());
    const std::vector<RunProgress> progress = eight.ui().Progresses();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().rowsDone, kRows);
    EXPECT_EQ(progress.back().rowsInFlight, 0);
    EXPECT_EQ(progress.back().rowsTotal, kRows);
    EXPECT_EQ(progress.back().secondsLeft, 0);
    // While rows are under way, the status line says how far the run has come.
    const std::vector<std::string> statuses = eight.ui().StatusHistory();
    EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(), [](const std::string& status) {
        return status.find(" rows done, ") != std::string::npos;
    }));
    const std::vector<std::string> oneStatuses = one.ui().StatusHistory();
    EXPECT_TRUE(std::none_of(oneStatuses.begin(), oneStatuses.end(), [](const std::string& status) {
        return status.find(" rows done, ") != std::string::npos;
    })) << "one job shows the status texts it always showed";
}

// The run state a selected-only run leaves, and the rows it checks, do not depend on the jobs.
TEST_F(ParallelRunTest, SelectedOnlyRunsEndAsWithOneJob) {
    Start();
    for (const int jobs : {1, 4}) {
        SCOPED_TRACE(jobs);
        ListRun list(*simulator_, dir_.File("selected" + std::to_string(jobs) + ".ini"), Parallel(jobs), 12);
        for (const int row : {2, 5, 9}) {
            list.workflow().SetRowSelected(row, true);
        }
        list.ui().AnswerMessages({MessageResult::Yes});
        list.Rescan();
        EXPECT_EQ(list.ui().Progress()[1], 30);
        EXPECT_EQ(list.ui().Progress()[3], 30);
        EXPECT_FALSE(list.workflow().RunComplete());
        EXPECT_EQ(list.workflow().ResumeRow(), 10);
        for (int row = 0; row < 12; ++row) {
            EXPECT_EQ(list.Complete(row), row == 2 || row == 5 || row == 9) << row;
        }
        std::vector<int> told;
        for (const FinishedRow& finished : list.Finished()) {
            told.push_back(finished.row);
        }
        EXPECT_EQ(told, (std::vector<int>{2, 5, 9}));
    }
}

// Stop with eight rows under way: every query under way ends at once; the run resumes at its first
// unfinished row, and the resumed run checks each row from there once, ending with every row filled.
TEST_F(ParallelRunTest, StopWithEightRowsUnderWayThenResume) {
    ServiceSimulator::Options options;
    options.latencyMs = 60;
    Start(options);
    constexpr int kRows = 30;
    ListRun list(*simulator_, dir_.File("RANQ.ini"), Parallel(8), kRows);
    std::atomic<bool> fired{false};
    Clock::time_point stopped;
    const std::string stopAt = "Checking " + Address(12) + " Google Site ...";
    list.ui().OnStatus([&](const std::string& status) {
        if (status.starts_with(stopAt) && !fired.exchange(true)) {
            stopped = Clock::now();
            list.workflow().OnStopScan();
        }
    });
    list.workflow().OnRescan();
    ASSERT_TRUE(list.workflow().WaitForWorker(60s));
    const auto stopTook = Clock::now() - stopped;
    ASSERT_TRUE(fired);
    EXPECT_LT(stopTook, 1s) << "the queries under way were not cut short";
    EXPECT_FALSE(list.workflow().RunComplete());
    const int resume = list.workflow().ResumeRow();
    ASSERT_GE(resume, 4) << "rows 0 to 3 were done long before row 12 began";
    ASSERT_LE(resume, 12);
    for (int row = 0; row < resume; ++row) {
        EXPECT_TRUE(list.Complete(row)) << row;
    }
    EXPECT_FALSE(list.Complete(resume));
    // Rows after the first unfinished one may have finished; none started further ahead than the window.
    for (int row = resume + 4 * 8; row < kRows; ++row) {
        EXPECT_EQ(list.Outcomes()[static_cast<std::size_t>(row)], std::vector<Outcome>(10, Outcome::Unknown))
            << row;
    }
    const std::vector<FinishedRow> told = list.Finished();
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end(),
                               [](const FinishedRow& a, const FinishedRow& b) { return a.row < b.row; }));
    EXPECT_TRUE(std::any_of(told.begin(), told.end(), [](const FinishedRow& row) { return row.stopped; }));

    // Resume: "Keep checking?" Yes. The simulator first answers the queries the stop cut short, which it
    // still holds for their latency.
    list.ui().OnStatus({});
    list.ForgetFinished();
    const Clock::time_point settled = Clock::now() + 10s;
    while (static_cast<long>(simulator_->RequestLog().size()) < simulator_->RequestCount() &&
           Clock::now() < settled) {
        std::this_thread::sleep_for(5ms);
    }
    simulator_->ClearRequestLog();
    list.ui().ClearRowNotes();
    list.ui().AnswerMessages({MessageResult::Yes});
    list.Rescan();
    EXPECT_TRUE(list.workflow().RunComplete());
    for (int row = 0; row < kRows; ++row) {
        EXPECT_TRUE(list.Complete(row)) << row;
    }
    // Each row from the resume row on asked each of its ten queries once, and no row before it was asked.
    std::map<std::string, int> asked;
    for (const ServiceSimulator::RequestRecord& record : simulator_->RequestLog()) {
        for (int row = 0; row < kRows; ++row) {
            if (record.target.find(Address(row)) != std::string::npos) {
                ++asked[Address(row)];
            }
        }
    }
    for (int row = 0; row < kRows; ++row) {
        EXPECT_EQ(asked[Address(row)], row < resume ? 0 : 10) << row;
    }
    // Each of those figures was stored once.
    std::map<std::string, int> stored;
    for (const std::string& note : list.ui().RowNotes(true)) {
        if (note.starts_with("changed ")) {
            ++stored[note];
        }
    }
    for (int row = resume; row < kRows; ++row) {
        for (const CheckId id : kAllChecks) {
            const std::string r = std::to_string(row);
            const std::string c = std::to_string(ColumnOf(id));
            EXPECT_EQ(stored["changed " + r + "-" + r + " " + c + "-" + c], 1) << row << " " << c;
        }
    }
    std::vector<int> rowsTold;
    for (const FinishedRow& finished : list.Finished()) {
        rowsTold.push_back(finished.row);
    }
    std::vector<int> expected;
    for (int row = resume; row < kRows; ++row) {
        expected.push_back(row);
    }
    EXPECT_EQ(rowsTold, expected);
}

struct StopCase {
    const char* name;
    bool hang;                // every service holds its queries without an answer
    std::optional<int> gapMs; // the queries wait for the gap instead
    bool exit;                // Exit instead of Stop
    long queriesBeforeStop;   // the stop comes once this many queries have reached the simulator
};

class ParallelStopTest : public ParallelRunTest, public ::testing::WithParamInterface<StopCase> {};

// Stop and Exit end every query under way, and every wait for a service's turn, within a fraction of a
// second.
TEST_P(ParallelStopTest, EndsEveryQueryUnderWayAtOnce) {
    const StopCase& c = GetParam();
    ServiceSimulator::Options options;
    if (c.hang) {
        options.hang = {SimulatedService::GoogleToolbar, SimulatedService::Google, SimulatedService::Baidu,
                        SimulatedService::AlexaData};
    }
    Start(options);
    ListRun list(*simulator_, dir_.File("RANQ.ini"), Parallel(8, 8, c.gapMs), 20);
    list.workflow().OnRescan();
    const Clock::time_point deadline = Clock::now() + 20s;
    while (simulator_->RequestCount() < c.queriesBeforeStop && Clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_GE(simulator_->RequestCount(), c.queriesBeforeStop);
    std::this_thread::sleep_for(50ms); // the other rows are waiting now
    const Clock::time_point stopped = Clock::now();
    if (c.exit) {
        list.workflow().OnExit();
    } else {
        list.workflow().OnStopScan();
    }
    ASSERT_TRUE(list.workflow().WaitForWorker(10s));
    EXPECT_LT(Clock::now() - stopped, 1s);
    EXPECT_FALSE(list.workflow().RunComplete());
    EXPECT_EQ(list.workflow().ResumeRow(), 0);
    EXPECT_EQ(simulator_->RequestCount(), c.queriesBeforeStop) << "no query started after the stop";
}

INSTANTIATE_TEST_SUITE_P(Cases, ParallelStopTest,
                         ::testing::Values(StopCase{"StopWithEightQueriesHeld", true, std::nullopt, false, 8},
                                           StopCase{"ExitWithEightQueriesHeld", true, std::nullopt, true, 8},
                                           StopCase{"StopWhileWaitingForTheGap", false, 60'000, false, 1}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

// A service that stopped answering is left out across all the rows under way: only the queries sent
// before its third failure cost a time-out.
TEST_F(ParallelRunTest, SkipRuleHoldsAcrossRowsUnderWay) {
    ServiceSimulator::Options options;
    options.hang = {SimulatedService::Google};
    Start(options);
    constexpr int kRows = 16;
    constexpr int kJobs = 8;
    Settings settings = Parallel(kJobs);
    settings.queryTimeoutSeconds = 1;
    ListRun list(*simulator_, dir_.File("RANQ.ini"), settings, kRows);
    const Clock::time_point began = Clock::now();
    list.Rescan();
    const auto took = Clock::now() - began;
    simulator_->Stop(); // the held queries end, and are logged
    int googleAsked = 0;
    for (const ServiceSimulator::RequestRecord& record : simulator_->RequestLog()) {
        googleAsked += record.service == SimulatedService::Google ? 1 : 0;
    }
    EXPECT_GE(googleAsked, 3);
    EXPECT_LE(googleAsked, kJobs + 2) << "queries went to Google after it was held dead";
    EXPECT_LT(took, 5s);
    int skipped = 0;
    for (int row = 0; row < kRows; ++row) {
        for (const CheckId id : kAllChecks) {
            const Outcome outcome = list.workflow().CellOutcome(row, ColumnOf(id)).kind;
            if (ServiceOf(id) == Service::Google) {
                EXPECT_TRUE(outcome == Outcome::Network || outcome == Outcome::Skipped) << row;
                skipped += outcome == Outcome::Skipped ? 1 : 0;
            } else {
                EXPECT_EQ(outcome, Outcome::Ok) << row;
            }
        }
    }
    EXPECT_EQ(skipped + googleAsked, kRows * 4);
}

} // namespace
} // namespace ranq
