// What runs make of the figures' outcomes: a service that stops answering is left out for the rest of a
// run, the run's summary, the rows finished as observers hear of them, and the outcomes kept in the store.
#include "app/outcome_codec.h"
#include "app/result_store.h"
#include "app/row_check.h"
#include "app/run_workflow.h"
#include "app/service_skip.h"
#include "checks/check_id.h"
#include "checks/check_url.h"
#include "tests/app/fake_ui.h"
#include "tests/support/own_google_simulator.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/service_simulator.h"
#include "util/code_page.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ranq {
namespace {

using namespace std::chrono_literals;
using test::FakeUi;

std::string Addr(int i) {
    return "site" + std::to_string(i) + ".example";
}

bool IsGoogleSearch(CheckId id) {
    return ServiceOf(id) == Service::Google;
}

// A workflow over a simulator whose Google web search misbehaves as asked; every other service answers.
class RunOutcomesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sims_.all.Start()); }

    void StartGoogle(ServiceSimulator::Options options) {
        ASSERT_TRUE(sims_.StartGoogle(std::move(options)));
    }
    void BlockGoogle() { ASSERT_TRUE(sims_.BlockGoogle()); }

    std::unique_ptr<RunWorkflow> MakeWorkflow(Settings settings = {}, FakeUi* ui = nullptr) {
        RunWorkflow::Options options;
        options.storePath = dir_.File("RANQ.ini");
        options.settings = settings;
        options.makeEngine = [this] { return std::make_unique<CCheckUrl>(sims_.Hosts()); };
        return std::make_unique<RunWorkflow>(ui != nullptr ? *ui : ui_, std::move(options));
    }

    static void AddRows(RunWorkflow& workflow, int n) {
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(workflow.AddAddressRow(Addr(i)).added);
        }
    }
    static void Rescan(RunWorkflow& workflow) {
        workflow.OnRescan();
        ASSERT_TRUE(workflow.WaitForWorker(60s));
    }

    // The outcome kinds of the Google search cells of the first `rows` rows, in run order.
    static std::vector<Outcome> GoogleKinds(const RunWorkflow& workflow, int rows) {
        std::vector<Outcome> kinds;
        for (int row = 0; row < rows; ++row) {
            for (const CheckId id : kAllChecks) {
                if (IsGoogleSearch(id)) {
                    kinds.push_back(workflow.CellOutcome(row, ColumnOf(id)).kind);
                }
            }
        }
        return kinds;
    }

    test::SimulatorWithOwnGoogle sims_;
    FakeUi ui_;
    test::TempDir dir_;
};

const std::vector<Outcome> kBlockedThenSkipped = {Outcome::Blocked, Outcome::Blocked, Outcome::Blocked,
                                                  Outcome::Skipped, Outcome::Skipped, Outcome::Skipped,
                                                  Outcome::Skipped, Outcome::Skipped};

// Three refusals in a row, then the service's other queries are not sent; the other services go on.
// The next run asks the service again, and with skipping off every query is sent.
TEST_F(RunOutcomesTest, AServiceThatRefusesThreeTimesIsSkippedForTheRestOfTheRun) {
    BlockGoogle();
    auto workflow = MakeWorkflow();
    AddRows(*workflow, 2);
    Rescan(*workflow);
    EXPECT_EQ(GoogleKinds(*workflow, 2), kBlockedThenSkipped);
    EXPECT_EQ(sims_.google->RequestCount(), ServiceSkipRule::kDeadAfter);
    EXPECT_EQ(workflow->CellOutcome(0, ColumnOf(CheckId::GoogleExact)), ServiceSkipRule::SkippedOutcome());
    EXPECT_EQ(workflow->CellText(0, ColumnOf(CheckId::GoogleExact)), "");
    for (const CheckId id : kAllChecks) {
        if (!IsGoogleSearch(id)) {
            EXPECT_EQ(workflow->CellOutcome(1, ColumnOf(id)).kind, Outcome::Ok) << ColumnOf(id);
        }
    }
    // The summary counts the figures asked (skipped ones too), found and failed per service.
    EXPECT_EQ(ui_.Status(), Utf8ToAnsi("OK — 12 of 20 figures; Google: blocked 3, skipped 5"));
    const RunReport report = workflow->LastRun();
    EXPECT_FALSE(report.stopped);
    EXPECT_EQ(report.tally.Asked(), 20);
    EXPECT_EQ(report.tally.Found(), 12);
    EXPECT_EQ(report.tally.Of(Service::Google).failed(), 8);

    Rescan(*workflow);
    EXPECT_EQ(GoogleKinds(*workflow, 2), kBlockedThenSkipped);
    EXPECT_EQ(sims_.google->RequestCount(), 2 * ServiceSkipRule::kDeadAfter);

    Settings noSkip;
    noSkip.skipDeadServices = false;
    FakeUi ui;
    auto asking = MakeWorkflow(noSkip, &ui);
    AddRows(*asking, 2);
    const long before = sims_.google->RequestCount();
    Rescan(*asking);
    EXPECT_EQ(GoogleKinds(*asking, 2), std::vector<Outcome>(8, Outcome::Blocked));
    EXPECT_EQ(sims_.google->RequestCount() - before, 8);
    EXPECT_EQ(ui.Status(), Utf8ToAnsi("OK — 12 of 20 figures; Google: blocked 8"));
}

// A service that takes the connection and never answers costs the settings' time-out three times, then
// is skipped.
TEST_F(RunOutcomesTest, AHangingServiceCostsThreeTimeOutsOfTheSettings) {
    ServiceSimulator::Options hanging;
    hanging.hang.insert(SimulatedService::Google);
    StartGoogle(hanging);
    Settings quick;
    quick.queryTimeoutSeconds = 1;
    auto workflow = MakeWorkflow(quick);
    AddRows(*workflow, 2);
    const auto started = std::chrono::steady_clock::now();
    Rescan(*workflow);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(GoogleKinds(*workflow, 2),
              (std::vector<Outcome>{Outcome::Network, Outcome::Network, Outcome::Network, Outcome::Skipped,
                                    Outcome::Skipped, Outcome::Skipped, Outcome::Skipped, Outcome::Skipped}));
    EXPECT_EQ(workflow->CellOutcome(0, ColumnOf(CheckId::GoogleSite)).detail, "no answer within 1 s");
    EXPECT_GE(took, 3s);
    sims_.google->Stop(); // lets the held queries go
}

// A run whose every figure is found ends on plain "OK"; a stopped one says so.
TEST_F(RunOutcomesTest, TheStatusAtTheEndSaysOkOnlyWhenEveryFigureWasFound) {
    auto workflow = MakeWorkflow();
    AddRows(*workflow, 3);
    Rescan(*workflow);
    EXPECT_EQ(ui_.Status(), "OK");
    EXPECT_EQ(workflow->LastRun().tally.Found(), 30);

    ui_.OnStatus([&](const std::string& status) {
        if (status == "Checking " + Addr(1) + " Google Site ...") {
            workflow->OnStopScan();
        }
    });
    Rescan(*workflow);
    EXPECT_EQ(ui_.Status(), Utf8ToAnsi("Stopped — 12 of 12 figures"));
    EXPECT_TRUE(workflow->LastRun().stopped);
}

// Observers hear of each row the run checked, on the worker's thread, with the figures as the cells hold
// them; a row the stop cut short says so; rows passed over are not reported.
TEST_F(RunOutcomesTest, RowFinishedObserversHearOfEveryRowChecked) {
    BlockGoogle();
    auto workflow = MakeWorkflow();
    AddRows(*workflow, 5);
    std::mutex mutex;
    std::vector<FinishedRow> heard;
    std::vector<std::thread::id> threads;
    const int id = workflow->AddRowFinishedObserver([&](const FinishedRow& row) {
        std::lock_guard lock(mutex);
        heard.push_back(row);
        threads.push_back(std::this_thread::get_id());
    });
    int second = 0;
    workflow->AddRowFinishedObserver([&](const FinishedRow&) { ++second; });

    for (const int row : {1, 3, 4}) {
        workflow->SetRowSelected(row, true);
    }
    ui_.AnswerMessages({MessageResult::Yes});
    ui_.OnStatus([&](const std::string& status) {
        if (status == "Checking " + Addr(4) + " Baidu Site ...") {
            workflow->OnStopScan();
        }
    });
    Rescan(*workflow);

    ASSERT_EQ(heard.size(), 3U);
    EXPECT_EQ(second, 3);
    const int rows[] = {1, 3, 4};
    for (std::size_t i = 0; i < heard.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(threads[i], std::this_thread::get_id());
        EXPECT_EQ(heard[i].row, rows[i]);
        EXPECT_EQ(heard[i].address, Addr(rows[i]));
        EXPECT_EQ(heard[i].stopped, rows[i] == 4);
        for (const CheckId check : kAllChecks) {
            const QueryResult& result = heard[i].results[static_cast<std::size_t>(check)];
            EXPECT_EQ(result.text, workflow->CellText(rows[i], ColumnOf(check)));
            EXPECT_EQ(result.outcome, workflow->CellOutcome(rows[i], ColumnOf(check)));
        }
    }
    // Row 4: its seventh query was cut short; the checks after it never ran.
    EXPECT_EQ(heard[2].results[6].outcome.kind, Outcome::Stopped);
    EXPECT_EQ(heard[2].results[7].outcome.kind, Outcome::Unknown);

    workflow->RemoveRowFinishedObserver(id);
    ui_.OnStatus(nullptr);
    workflow->OnRemoveAllItems();
    AddRows(*workflow, 1);
    Rescan(*workflow);
    EXPECT_EQ(heard.size(), 3U);
    EXPECT_EQ(second, 4);
}

// The row unit on its own: the order of its calls, a stop between checks, and a service held dead from
// the start.
TEST_F(RunOutcomesTest, CheckRowReportsEachFigureAndHonoursStopAndSkip) {
    class Recorder final : public RowCheckSink {
    public:
        void CheckStarting(CheckId id) override { calls.push_back("start " + std::to_string(ColumnOf(id))); }
        void FigureArrived(CheckId id, const QueryResult& result) override {
            calls.push_back("figure " + std::to_string(ColumnOf(id)) + " " +
                            std::string(OutcomeName(result.outcome.kind)));
        }
        bool StopRequested() override { return ++asked == stopAfter; }
        std::vector<std::string> calls;
        int asked = 0;
        int stopAfter = 0;
    };
    const CCheckUrl engine(sims_.all.Hosts());

    ServiceSkipRule skip;
    for (int i = 0; i < ServiceSkipRule::kDeadAfter; ++i) {
        skip.Record(Service::AlexaData, Outcome::Network);
    }
    Recorder all;
    const long before = sims_.all.RequestCount();
    const RowCheck row = CheckRow(engine, "a.example", skip, all);
    EXPECT_FALSE(row.stopped);
    EXPECT_EQ(sims_.all.RequestCount() - before, 9); // Alexa was not asked
    ASSERT_EQ(all.calls.size(), 20U);
    EXPECT_EQ(all.calls[0], "start 2");
    EXPECT_EQ(all.calls[1], "figure 2 ok");
    EXPECT_EQ(all.calls[3], "figure 3 skipped");
    EXPECT_EQ(all.calls[19], "figure 11 ok");
    EXPECT_EQ(all.asked, 9); // not after the tenth check
    EXPECT_EQ(row.results[1].outcome, ServiceSkipRule::SkippedOutcome());
    EXPECT_EQ(row.results[9], engine.Check(CheckId::BaiduExact, "a.example"));

    Recorder stopping;
    stopping.stopAfter = 3;
    const RowCheck cut = CheckRow(engine, "a.example", skip, stopping);
    EXPECT_TRUE(cut.stopped);
    EXPECT_EQ(stopping.calls.size(), 6U);
    EXPECT_EQ(cut.results[2].outcome.kind, Outcome::Ok);
    EXPECT_EQ(cut.results[3], QueryResult{});
}

// The outcomes survive a save and a load; a row whose figures were all found has no Outcome key; a store
// without the key loads as before, with unknown outcomes; a reader that knows no outcomes reads the same
// rows from the new store.
TEST_F(RunOutcomesTest, TheStoreKeepsTheOutcomesAndOlderStoresLoadAsBefore) {
    BlockGoogle();
    auto workflow = MakeWorkflow();
    AddRows(*workflow, 3);
    Rescan(*workflow);
    // Row 2 again, with Google answering: all found.
    sims_.google.reset();
    ui_.SetAddress(Addr(2));
    workflow->OnAddScan();
    ASSERT_TRUE(workflow->WaitForWorker(60s));
    ASSERT_TRUE(workflow->SaveResults());

    const std::string text = test::ReadFileBytes(dir_.File("RANQ.ini"));
    const std::string skipped = "skipped:service did not answer earlier in this run";
    EXPECT_NE(text.find("\r\nBS2=" + workflow->CellText(0, 11) +
                        "\r\nOutcome=ok|ok|blocked:HTTP 429|blocked:HTTP 429|blocked:HTTP 429|" + skipped +
                        "|ok|ok|ok|ok\r\n[2]\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\r\nOutcome=ok|ok|" + skipped + "|" + skipped + "|" + skipped + "|" + skipped +
                        "|ok|ok|ok|ok\r\n[3]\r\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Outcome=", text.find("[3]")), std::string::npos); // all found: no key

    FakeUi other;
    auto loaded = MakeWorkflow({}, &other);
    ASSERT_EQ(loaded->LoadResults(), StoreLoad::Loaded);
    ASSERT_EQ(loaded->RowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < kColumnCount; ++column) {
            SCOPED_TRACE(std::to_string(row) + "," + std::to_string(column));
            EXPECT_EQ(loaded->CellText(row, column), workflow->CellText(row, column));
            // A row without the key reads as unknown, which shows as a found figure does.
            const QueryOutcome expected = row == 2 ? QueryOutcome{} : workflow->CellOutcome(row, column);
            EXPECT_EQ(loaded->CellOutcome(row, column), expected);
        }
    }

    // The reader without outcomes gives the same rows.
    std::vector<StoredCells> plain;
    ASSERT_EQ(ReadResultStore(dir_.File("RANQ.ini"),
                              [&](std::string_view, const StoredCells& cells) { plain.push_back(cells); }),
              StoreLoad::Loaded);
    ASSERT_EQ(plain.size(), 3U);
    EXPECT_EQ(plain[0][0], Addr(0));
    EXPECT_EQ(plain[0][10], loaded->CellText(0, 11));

    // The same store without its Outcome keys: the same texts, every outcome unknown.
    std::string older;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at) + 2;
        if (text.compare(at, 8, "Outcome=") != 0) {
            older.append(text, at, end - at);
        }
        at = end;
    }
    const std::string olderPath = dir_.File("older.ini");
    test::WriteFileBytes(olderPath, older);
    FakeUi third;
    RunWorkflow::Options options;
    options.storePath = olderPath;
    RunWorkflow fromOlder(third, options);
    ASSERT_EQ(fromOlder.LoadResults(), StoreLoad::Loaded);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < kColumnCount; ++column) {
            EXPECT_EQ(fromOlder.CellText(row, column), workflow->CellText(row, column));
            EXPECT_EQ(fromOlder.CellOutcome(row, column), QueryOutcome{});
        }
    }
    // Saved again, it is the file it was.
    ASSERT_TRUE(fromOlder.SaveResults());
    EXPECT_EQ(test::ReadFileBytes(olderPath), older);
}

} // namespace
} // namespace ranq
