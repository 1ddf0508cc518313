// The run workflow end to end through the in-memory front end and the service simulator.
#include "app/address_limits.h"
#include "app/result_store.h"
#include "app/run_workflow.h"

#include "app/service_skip.h"
#include "app/ui_texts.h"
#include "checks/check_id.h"
#include "checks/check_url.h"
#include "tests/app/fake_ui.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/service_simulator.h"
#include "util/code_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace ranq {
namespace {

using namespace std::chrono_literals;
using test::FakeUi;
using Figures = std::array<std::string, 10>;

std::vector<RowCells> RowsOf(const RunWorkflow& workflow) {
    return workflow.WithRows([](const ResultTable& table) {
        std::vector<RowCells> rows;
        for (int row = 0; row < table.RowCount(); ++row) {
            rows.push_back(table.Row(row));
        }
        return rows;
    });
}

class RunWorkflowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim_.Start());
        hosts_ = sim_.Hosts();
        workflow_ = MakeWorkflow();
    }

    // Each run's engine asks hosts_ as it is when the run starts.
    std::unique_ptr<RunWorkflow> MakeWorkflow() {
        RunWorkflow::Options options;
        options.storePath = StorePath();
        options.makeEngine = [this] { return std::make_unique<CCheckUrl>(hosts_); };
        return std::make_unique<RunWorkflow>(ui_, std::move(options));
    }

    [[nodiscard]] std::string StorePath() const { return dir_.File("RANQ.ini"); }

    // The ten figures the engine gives for an address, asked directly.
    Figures Expected(const std::string& address) {
        const CCheckUrl engine(sim_.Hosts());
        return {engine.GooglePageRank(address),   engine.AlexaTrafficRank(address),
                engine.GoogleSiteCount(address),  engine.GoogleLinkCount(address),
                engine.GoogleFuzzyCount(address), engine.GoogleExactCount(address),
                engine.BaiduSiteCount(address),   engine.BaiduLinkCount(address),
                engine.BaiduFuzzyCount(address),  engine.BaiduExactCount(address)};
    }

    [[nodiscard]] Figures FiguresOf(int row) const {
        const RowCells r = RowAt(row);
        Figures f;
        std::copy(r.begin() + 2, r.end(), f.begin());
        return f;
    }

    void WaitForRun() { ASSERT_TRUE(workflow_->WaitForWorker(60s)); }

    [[nodiscard]] std::vector<RowCells> Rows() const { return RowsOf(*workflow_); }
    [[nodiscard]] RowCells RowAt(int row) const { return Rows().at(static_cast<std::size_t>(row)); }
    // Appends a row for the address, numbered as Add numbers it.
    void AddRow(const std::string& address) { ASSERT_TRUE(workflow_->AddAddressRow(address).added); }

    // Stops the run (from the worker thread, before the query starts) the first time the status line
    // shows text, so the stop lands inside a row deterministically.
    void StopAtStatus(const std::string& text) {
        auto fired = std::make_shared<std::atomic<bool>>(false);
        ui_.OnStatus([this, text, fired](const std::string& status) {
            if (status == text && !fired->exchange(true)) {
                workflow_->OnStopScan();
            }
        });
    }

    void AddRows(int n) {
        for (int i = 0; i < n; ++i) {
            AddRow("site" + std::to_string(i) + ".example");
        }
    }

    static std::string Addr(int i) { return "site" + std::to_string(i) + ".example"; }

    [[nodiscard]] bool InputsEnabled() {
        for (const int id : {kIdAddScan, kIdImport, kIdExport, kIdRescan, kIdClear, kIdAddress}) {
            if (!ui_.Enabled(id)) {
                return false;
            }
        }
        return true;
    }

    ServiceSimulator sim_{ServiceSimulator::Options{}};
    ServiceHosts hosts_;
    FakeUi ui_;
    test::TempDir dir_;
    std::unique_ptr<RunWorkflow> workflow_;
};

const Figures kEmpty{};

TEST_F(RunWorkflowTest, AddOfANewAddressAppendsAndChecksIt) {
    AddRows(2);
    ui_.SetAddress("example.com");
    workflow_->OnAddScan();
    WaitForRun();
    ASSERT_EQ(Rows().size(), 3u);
    EXPECT_EQ(RowAt(2)[0], "3");
    EXPECT_EQ(RowAt(2)[1], "example.com");
    const Figures expected = Expected("example.com");
    for (const std::string& f : expected) {
        EXPECT_FALSE(f.empty()); // the simulator answers every query
    }
    EXPECT_EQ(FiguresOf(2), expected);
    EXPECT_EQ(FiguresOf(0), kEmpty);
    EXPECT_EQ(ui_.Progress(), (std::array<int, 4>{0, 10, 1, 10}));
    EXPECT_EQ(ui_.Status(), "OK");
    EXPECT_EQ(ui_.Address(), "");
    EXPECT_TRUE(InputsEnabled());
    EXPECT_TRUE(workflow_->RunComplete());
    EXPECT_EQ(workflow_->ResumeRow(), 0);
    const std::vector<std::string> history = ui_.StatusHistory();
    ASSERT_EQ(history.size(), 11u);
    EXPECT_EQ(history[0], "Checking example.com Google PageRank ...");
    EXPECT_EQ(history[5], "Checking example.com Google Search ... ...");
    EXPECT_EQ(history[9], "Checking example.com Baidu Search ... ...");
    // The run saved the store.
    EXPECT_NE(test::ReadFileBytes(StorePath()).find("[3]\r\nURL=example.com\r\n"), std::string::npos);
}

TEST_F(RunWorkflowTest, AddOfAKnownAddressRechecksItsRowWithTheTypedText) {
    AddRow("a.example");
    AddRow("Example.COM");
    workflow_->SetCellText(1, 2, "old");
    workflow_->SetCellText(1, 11, "old");
    ui_.SetAddress("example.com");
    workflow_->OnAddScan();
    WaitForRun();
    ASSERT_EQ(Rows().size(), 2u);
    EXPECT_EQ(RowAt(1)[0], "2");
    EXPECT_EQ(RowAt(1)[1], "Example.COM");
    EXPECT_EQ(FiguresOf(1), Expected("example.com"));
    EXPECT_EQ(ui_.StatusHistory()[0], "Checking example.com Google PageRank ...");
}

TEST_F(RunWorkflowTest, AddWithAnEmptyAddressOnlyComplains) {
    AddRow("a.example");
    workflow_->OnAddScan();
    const auto messages = ui_.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, kTextEnterUrl);
    EXPECT_EQ(messages[0].title, kTitleError);
    EXPECT_EQ(messages[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);
    EXPECT_FALSE(workflow_->IsWorkerRunning());
    EXPECT_TRUE(InputsEnabled());
    EXPECT_EQ(Rows().size(), 1u);
}

// An address the store could not give back unchanged is refused when it is added, with the limit named;
// nothing else changes. The longest one that fits is added and checked.
TEST_F(RunWorkflowTest, AddRefusesAnAddressTheStoreCannotKeep) {
    AddRow("a.example");
    struct Case {
        std::string address;
        std::string says;
    };
    const Case cases[] = {
        {std::string(kMaxAddressBytes + 1, 'x'), std::string(kTextAddressTooLong) + " (at most 4094 bytes)"},
        {"two\nlines.example", std::string(kTextAddressLineBreak)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        ui_.SetAddress(c.address);
        workflow_->OnAddScan();
        const auto messages = ui_.Messages();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back().text, c.says);
        EXPECT_EQ(messages.back().icon, MessageIcon::Error);
        EXPECT_FALSE(workflow_->IsWorkerRunning());
        EXPECT_TRUE(InputsEnabled());
        EXPECT_EQ(Rows().size(), 1u);
        EXPECT_EQ(ui_.Address(), c.address); // kept, so it can be corrected
    }
    const std::string longest(kMaxAddressBytes, 'y');
    ui_.SetAddress(longest);
    workflow_->OnAddScan();
    WaitForRun();
    ASSERT_EQ(Rows().size(), 2u);
    EXPECT_EQ(RowAt(1)[1], longest);
}

TEST_F(RunWorkflowTest, StopInsideARowAndResume) {
    AddRows(20);
    StopAtStatus("Checking " + Addr(7) + " Google Link ...");
    workflow_->OnRescan();
    WaitForRun();
    EXPECT_TRUE(ui_.Messages().empty()); // nothing selected, nothing interrupted: no question
    for (int r = 0; r < 7; ++r) {
        EXPECT_EQ(FiguresOf(r), Expected(Addr(r))) << r;
    }
    // Checks 1-3 filled; check 4 was aborted in flight and counts as failed; the rest never ran.
    const Figures row7 = FiguresOf(7);
    const Figures full7 = Expected(Addr(7));
    for (int c = 0; c < 10; ++c) {
        EXPECT_EQ(row7[c], c < 3 ? full7[c] : "") << c;
        // The query cut short says so; those never asked have no outcome.
        const Outcome outcome = c < 3 ? Outcome::Ok : c == 3 ? Outcome::Stopped : Outcome::Unknown;
        EXPECT_EQ(workflow_->CellOutcome(7, c + 2).kind, outcome) << c;
    }
    EXPECT_EQ(FiguresOf(8), kEmpty);
    EXPECT_EQ(FiguresOf(19), kEmpty);
    EXPECT_FALSE(workflow_->RunComplete());
    EXPECT_EQ(workflow_->ResumeRow(), 7);
    // The figure cut short is not counted: the stop, not the service, lost it.
    EXPECT_EQ(ui_.Status(), Utf8ToAnsi("Stopped — 73 of 73 figures"));
    EXPECT_EQ(ui_.Progress()[3], 7 * 10 + 4);

    // Resume with Yes: rows 7 to 19 again, rows before untouched. The progress bar counts the pass from
    // row 0 and starts where the stopped run left it, at the seven rows done before.
    std::atomic<int> startedAt{-1};
    ui_.OnStatus([this, &startedAt](const std::string&) {
        int none = -1;
        startedAt.compare_exchange_strong(none, ui_.Progress()[3]);
    });
    workflow_->SetCellText(0, 2, "kept");
    ui_.AnswerMessages({MessageResult::Yes});
    workflow_->OnRescan();
    WaitForRun();
    ui_.OnStatus(nullptr);
    EXPECT_EQ(startedAt, 7 * 10);
    const auto messages = ui_.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, kTextKeepChecking);
    EXPECT_EQ(messages[0].title, kTitleTips);
    EXPECT_EQ(messages[0].buttons, MessageButtons::YesNoCancel);
    EXPECT_EQ(messages[0].icon, MessageIcon::Information);
    EXPECT_EQ(messages[0].defaultButton, MessageResult::No);
    EXPECT_EQ(RowAt(0)[2], "kept");
    EXPECT_EQ(FiguresOf(7), full7);
    EXPECT_EQ(FiguresOf(19), Expected(Addr(19)));
    EXPECT_EQ(ui_.Progress(), (std::array<int, 4>{0, 200, 1, 200}));
    EXPECT_TRUE(workflow_->RunComplete());
    EXPECT_EQ(workflow_->ResumeRow(), 0);
}

// Every figure cell keeps why its figure is what it is, as the engine says it (a service that stopped
// answering is then left out); a starter clears the outcomes with the figures of the rows it checks.
TEST_F(RunWorkflowTest, KeepsEachFiguresOutcomeAndStartersClearThem) {
    ServiceSimulator::Options refusing;
    refusing.block[SimulatedService::Baidu] = Refusal::Status429;
    ServiceSimulator blockedBaidu(refusing);
    ASSERT_TRUE(blockedBaidu.Start());
    hosts_.baidu = blockedBaidu.HostPort();
    AddRows(2);
    workflow_->OnRescan();
    WaitForRun();
    EXPECT_EQ(blockedBaidu.RequestCount(), ServiceSkipRule::kDeadAfter);
    const CCheckUrl engine(hosts_);
    int baiduAsked = 0;
    for (int row = 0; row < 2; ++row) {
        for (const CheckId id : kAllChecks) {
            SCOPED_TRACE(ColumnOf(id));
            QueryResult expected = engine.Check(id, Addr(row));
            if (ServiceOf(id) == Service::Baidu && ++baiduAsked > ServiceSkipRule::kDeadAfter) {
                expected = QueryResult{{}, ServiceSkipRule::SkippedOutcome()};
            }
            EXPECT_EQ(workflow_->CellText(row, ColumnOf(id)), expected.text);
            EXPECT_EQ(workflow_->CellOutcome(row, ColumnOf(id)), expected.outcome);
            EXPECT_EQ(IsFailure(expected.outcome.kind), ServiceOf(id) == Service::Baidu);
        }
    }

    // Add of a listed address: its row starts the run empty, outcomes included; the other row keeps its.
    std::vector<QueryOutcome> atStart;
    ui_.OnStatus([&](const std::string&) {
        if (atStart.empty()) {
            for (int column = 2; column < kColumnCount; ++column) {
                atStart.push_back(workflow_->CellOutcome(1, column));
            }
        }
    });
    hosts_ = sim_.Hosts();
    ui_.SetAddress(Addr(1));
    workflow_->OnAddScan();
    WaitForRun();
    EXPECT_EQ(atStart, std::vector<QueryOutcome>(10));
    EXPECT_EQ(workflow_->CellOutcome(1, 11).kind, Outcome::Ok);
    EXPECT_TRUE(IsFailure(workflow_->CellOutcome(0, 11).kind));
}

// The front end hears of each change of the list once, in blocks: rows added, rows removed, cells cleared
// or renumbered, the whole list replaced.
TEST_F(RunWorkflowTest, TellsTheFrontEndOfEveryChangeOfTheList) {
    AddRows(4);
    EXPECT_EQ(ui_.RowNotes(),
              (FakeUi::Notes{"inserted 0+1", "inserted 1+1", "inserted 2+1", "inserted 3+1"}));

    // A rescan clears its rows in one block before the worker fills them cell by cell.
    ui_.ClearRowNotes();
    workflow_->OnRescan();
    WaitForRun();
    FakeUi::Notes notes = ui_.RowNotes(true);
    ASSERT_EQ(notes.size(), 1U + 40U);
    EXPECT_EQ(notes[0], "changed 0-3 2-11");
    EXPECT_EQ(notes[1], "changed 0-0 2-2");
    EXPECT_EQ(notes[40], "changed 3-3 11-11");

    // Removing rows 0 and 2: both blocks at once, then the renumbering from the first.
    ui_.ClearRowNotes();
    workflow_->SetRowSelected(0, true);
    workflow_->SetRowSelected(2, true);
    workflow_->OnRemoveSelectedItems();
    EXPECT_EQ(ui_.RowNotes(true), (FakeUi::Notes{"removed 0+1 2+1", "changed 0-1 0-0"}));

    // An import adds its rows in one block, however many.
    ui_.ClearRowNotes();
    std::string list;
    for (int i = 10; i < 2000; ++i) {
        list += Addr(i) + "\n";
    }
    test::WriteFileBytes(dir_.File("list.txt"), list);
    EXPECT_EQ(workflow_->AppendImportedAddresses(dir_.File("list.txt")).added, 1990);
    EXPECT_EQ(ui_.RowNotes(true), FakeUi::Notes{"inserted 2+1990"});

    // Clear and load replace the whole list.
    ui_.ClearRowNotes();
    workflow_->OnClearResults();
    ASSERT_EQ(workflow_->LoadResults(), StoreLoad::Loaded); // the rescan's save
    EXPECT_EQ(ui_.RowNotes(true), (FakeUi::Notes{"reset", "reset"}));
    EXPECT_EQ(workflow_->RowCount(), 4);
}

TEST_F(RunWorkflowTest, StopDuringTheLastQueryOfARowLeavesTheRowToResume) {
    // Baidu answers slowly, so the tenth query of a row is surely in flight when Stop comes.
    ServiceSimulator::Options slowly;
    slowly.latencyMs = 300;
    ServiceSimulator slowBaidu(slowly);
    ASSERT_TRUE(slowBaidu.Start());
    hosts_.baidu = slowBaidu.HostPort();
    AddRows(3);
    workflow_->OnRescan();
    // Row 1's tenth query is its fourth Baidu query, the eighth of the run.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (slowBaidu.RequestCount() < 8 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(slowBaidu.RequestCount(), 8);
    workflow_->OnStopScan();
    WaitForRun();
    // The row whose last figure was lost is not done: a resumed run starts there.
    EXPECT_EQ(FiguresOf(0), Expected(Addr(0)));
    const Figures full1 = Expected(Addr(1));
    const Figures row1 = FiguresOf(1);
    for (int c = 0; c < 10; ++c) {
        EXPECT_EQ(row1[c], c < 9 ? full1[c] : "") << c;
    }
    EXPECT_EQ(FiguresOf(2), kEmpty);
    EXPECT_FALSE(workflow_->RunComplete());
    EXPECT_EQ(workflow_->ResumeRow(), 1);
    EXPECT_EQ(slowBaidu.RequestCount(), 8);
    EXPECT_EQ(ui_.Status(), Utf8ToAnsi("Stopped — 19 of 19 figures"));

    // The stop was used up by the first run, so the resumed one runs to its end.
    hosts_ = sim_.Hosts();
    workflow_->SetCellText(0, 2, "kept");
    ui_.AnswerMessages({MessageResult::Yes});
    workflow_->OnRescan();
    WaitForRun();
    ASSERT_EQ(ui_.Messages().size(), 1u);
    EXPECT_EQ(ui_.Messages()[0].text, kTextKeepChecking);
    EXPECT_EQ(RowAt(0)[2], "kept");
    EXPECT_EQ(FiguresOf(1), full1);
    EXPECT_EQ(FiguresOf(2), Expected(Addr(2)));
    EXPECT_EQ(ui_.Progress(), (std::array<int, 4>{0, 30, 1, 30})); // row 0 counts as done

    EXPECT_TRUE(workflow_->RunComplete());
}

TEST_F(RunWorkflowTest, ResumeWithNoStartsOver) {
    AddRows(5);
    StopAtStatus("Checking " + Addr(2) + " Google PageRank ...");
    workflow_->OnRescan();
    WaitForRun();
    ASSERT_EQ(workflow_->ResumeRow(), 2);
    ui_.OnStatus(nullptr);
    workflow_->SetCellText(0, 2, "cleared");
    ui_.AnswerMessages({MessageResult::No});
    workflow_->OnRescan();
    WaitForRun();
    EXPECT_EQ(ui_.Progress()[1], 50);
    EXPECT_EQ(FiguresOf(0), Expected(Addr(0)));
}

TEST_F(RunWorkflowTest, AnItemChangeForgetsTheInterruptionButNotTheRow) {
    AddRows(6);
    StopAtStatus("Checking " + Addr(3) + " Alexa Traffic Rank ...");
    workflow_->OnRescan();
    WaitForRun();
    ASSERT_EQ(workflow_->ResumeRow(), 3);
    ui_.OnStatus(nullptr);
    workflow_->OnListItemChanged();
    EXPECT_TRUE(workflow_->RunComplete());
    EXPECT_EQ(workflow_->ResumeRow(), 3);
    workflow_->OnRescan();
    WaitForRun();
    EXPECT_TRUE(ui_.Messages().empty());
    EXPECT_EQ(ui_.Progress()[1], 30); // rows 3 to 5
}

TEST_F(RunWorkflowTest, SelectedOnlyRunChecksExactlyTheSelectedRows) {
    AddRows(12);
    for (const int r : {2, 5, 9}) {
        workflow_->SetRowSelected(r, true);
    }
    ui_.AnswerMessages({MessageResult::Yes});
    workflow_->OnRescan();
    WaitForRun();
    const auto messages = ui_.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, kTextSelectedOnly);
    EXPECT_EQ(workflow_->SelectedRows(), (std::vector<std::int32_t>{2, 5, 9}));
    EXPECT_EQ(ui_.Progress(), (std::array<int, 4>{0, 30, 1, 30}));
    for (int r = 0; r < 12; ++r) {
        const bool selected = r == 2 || r == 5 || r == 9;
        EXPECT_EQ(FiguresOf(r), selected ? Expected(Addr(r)) : kEmpty) << r;
    }
    // The cursor ran out before the last row: the run counts as interrupted after the last selected row.
    EXPECT_FALSE(workflow_->RunComplete());
    EXPECT_EQ(workflow_->ResumeRow(), 10);
}

TEST_F(RunWorkflowTest, StoppedSelectedRunRestartedWithNoChecksEverySelectedRow) {
    AddRows(8);
    for (const int r : {1, 4, 6}) {
        workflow_->SetRowSelected(r, true);
    }
    StopAtStatus("Checking " + Addr(4) + " Google Site ...");
    ui_.AnswerMessages({MessageResult::Yes});
    workflow_->OnRescan();
    WaitForRun();
    EXPECT_FALSE(workflow_->RunComplete());
    EXPECT_EQ(workflow_->ResumeRow(), 4);
    ui_.OnStatus(nullptr);
    ui_.AnswerMessages({MessageResult::Yes, MessageResult::No});
    workflow_->OnRescan();
    WaitForRun();
    EXPECT_EQ(ui_.Messages().size(), 3u);
    EXPECT_EQ(ui_.Progress()[1], 30);
    for (const int r : {1, 4, 6}) {
        EXPECT_EQ(FiguresOf(r), Expected(Addr(r))) << r;
    }
    EXPECT_EQ(FiguresOf(0), kEmpty);
}

TEST_F(RunWorkflowTest, StopDuringAnAddRunResumesFromTheTop) {
    AddRows(3);
    ui_.SetAddress(Addr(1));
    StopAtStatus("Checking " + Addr(1) + " Google Search ...");
    workflow_->OnAddScan();
    WaitForRun();
    EXPECT_FALSE(workflow_->RunComplete());
    EXPECT_EQ(workflow_->ResumeRow(), 0);
}

// Stop ends the run under way and nothing else: it is enabled only while a run is, a stop while idle is
// ignored, and one given just as a run ends does not end the next run unasked (which would leave the row
// empty and report success).
TEST_F(RunWorkflowTest, AStopNeverCarriesOverToTheNextRun) {
    AddRow("a.example");
    workflow_->SetCellText(0, 3, "old");
    workflow_->OnStopScan();
    ui_.SetAddress("A.example");
    std::atomic<bool> stopEnabledDuringRun{false};
    std::atomic<bool> stoppedAtTheEnd{false};
    ui_.OnStatus([this, &stopEnabledDuringRun, &stoppedAtTheEnd](const std::string& status) {
        if (status != "OK") {
            stopEnabledDuringRun = ui_.Enabled(kIdStopScan);
        } else if (!stoppedAtTheEnd.exchange(true)) {
            workflow_->OnStopScan(); // after the run's last poll, before it gives the inputs back
        }
    });
    workflow_->OnAddScan();
    WaitForRun();
    EXPECT_TRUE(stopEnabledDuringRun);
    EXPECT_FALSE(ui_.Enabled(kIdStopScan));
    EXPECT_TRUE(InputsEnabled());
    EXPECT_EQ(FiguresOf(0), Expected("A.example"));
    EXPECT_TRUE(workflow_->RunComplete());
    ASSERT_TRUE(stoppedAtTheEnd);

    ui_.SetAddress("b.example");
    workflow_->OnAddScan();
    WaitForRun();
    ui_.OnStatus(nullptr);
    EXPECT_EQ(FiguresOf(1), Expected("b.example"));
    EXPECT_TRUE(workflow_->RunComplete());
}

TEST_F(RunWorkflowTest, CancelInEitherQuestionChangesNoCellAndStartsNoRun) {
    struct Case {
        bool interrupted;
        std::vector<MessageResult> answers;
    };
    const Case cases[] = {
        {false, {MessageResult::Cancel}},
        {true, {MessageResult::Yes, MessageResult::Cancel}},
        {true, {MessageResult::No, MessageResult::Cancel}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers.size());
        workflow_->OnClearResults();
        AddRows(3);
        workflow_->SetCellText(1, 5, "keep");
        workflow_->SetRowSelected(1, true);
        if (c.interrupted) {
            // Only row 1 of three, selected: the run ends before the last row, as an interrupted one.
            ui_.AnswerMessages({MessageResult::Yes});
            workflow_->OnRescan();
            WaitForRun();
            workflow_->SetCellText(1, 5, "keep");
        }
        for (const MessageResult a : c.answers) {
            ui_.AnswerMessages({a});
        }
        const long requests = sim_.RequestCount();
        const std::size_t statuses = ui_.StatusHistory().size();
        workflow_->OnRescan();
        EXPECT_FALSE(workflow_->IsWorkerRunning());
        EXPECT_EQ(RowAt(1)[5], "keep");
        EXPECT_EQ(ui_.StatusHistory().size(), statuses);
        EXPECT_EQ(sim_.RequestCount(), requests);
        EXPECT_TRUE(InputsEnabled());
    }
}

TEST_F(RunWorkflowTest, ImportAppendsNewAddressesAndChecksThem) {
    AddRow("listed.example");
    test::WriteFileBytes(dir_.File("list.txt"), "a.example\r\nA.EXAMPLE\r\nLISTED.example\r\n\r\nb.example");
    ui_.AnswerFile(dir_.File("list.txt"));
    workflow_->OnImportList();
    WaitForRun();
    const auto request = ui_.FileRequests().at(0);
    EXPECT_EQ(request.kind, FileDialogKind::Open);
    EXPECT_EQ(request.defaultExtension, "*.txt");
    EXPECT_EQ(request.filter, kFilterImport);
    ASSERT_EQ(Rows().size(), 3u);
    EXPECT_EQ(RowAt(1)[0], "2");
    EXPECT_EQ(RowAt(1)[1], "a.example");
    EXPECT_EQ(RowAt(2)[0], "3");
    EXPECT_EQ(RowAt(2)[1], "b.example");
    EXPECT_EQ(ui_.Progress()[1], 20);
    EXPECT_EQ(FiguresOf(0), kEmpty);
    EXPECT_EQ(FiguresOf(2), Expected("b.example"));

    // Nothing new, a cancelled choice and an unreadable file start no run.
    ui_.AnswerFile(dir_.File("list.txt"));
    workflow_->OnImportList();
    ui_.AnswerFile(std::nullopt);
    workflow_->OnImportList();
    ui_.AnswerFile(dir_.File("missing.txt"));
    workflow_->OnImportList();
    EXPECT_FALSE(workflow_->IsWorkerRunning());
    EXPECT_EQ(Rows().size(), 3u);
}

// Lines the store cannot keep are left out and named by their line numbers; the report survives the
// run that follows in a message box, and the new rows are checked as usual.
TEST_F(RunWorkflowTest, ImportReportsTheLinesItRefusesAndChecksTheRest) {
    AddRow("listed.example");
    test::WriteFileBytes(dir_.File("list.txt"), "\xE4\xB8\xAD\xE6\x96\x87.cn\n" + std::string(4095, 'x') +
                                                    "\nLISTED.example\n\xF0\x9F\x98\x80.cn\nb.example\n");
    ui_.AnswerFile(dir_.File("list.txt"));
    workflow_->OnImportList();
    WaitForRun();
    ASSERT_EQ(Rows().size(), 3u);
    EXPECT_EQ(RowAt(1)[1], "\xD6\xD0\xCE\xC4.cn"); // UTF-8 without a mark, stored as GBK
    EXPECT_EQ(RowAt(2)[1], "b.example");
    EXPECT_EQ(FiguresOf(2), Expected("b.example"));
    const std::string report =
        "Import: 2 added, 1 already listed, 2 lines refused (1 too long, 1 not "
        "convertible to GBK); refused: line 2 (too long), line 4 (not convertible to GBK)";
    EXPECT_EQ(ui_.StatusHistory().at(0), report);
    ASSERT_EQ(ui_.Messages().size(), 1u);
    EXPECT_EQ(ui_.Messages()[0].text, report);
    EXPECT_EQ(ui_.Messages()[0].icon, MessageIcon::Information);
    EXPECT_EQ(ui_.Status(), "OK");
}

// A file that is not a regular file, or too large, is refused before anything changes: the status line
// says why, and no row and no run appear.
TEST_F(RunWorkflowTest, ImportOfAFileThatCannotEndChangesNothing) {
    AddRow("listed.example");
    ui_.AnswerFile("/dev/zero");
    workflow_->OnImportList();
    EXPECT_FALSE(workflow_->IsWorkerRunning());
    EXPECT_EQ(Rows().size(), 1u);
    EXPECT_EQ(ui_.Status(), "Import refused: not a regular file but a character device");
    EXPECT_TRUE(ui_.Messages().empty());
}

// A stop asked for while the file is read ends the import: the rows read by then stay, numbered on
// without gaps and without duplicates, and nothing else is added.
TEST_F(RunWorkflowTest, AStopDuringImportKeepsTheRowsReadSoFar) {
    AddRows(3);
    std::string text;
    constexpr int kLines = 200'000;
    for (int i = 0; i < kLines; ++i) {
        text += Addr(i % 2 == 0 ? i : i - 1) + "\n"; // every address twice
    }
    test::WriteFileBytes(dir_.File("list.txt"), text);
    int asked = 0;
    // The encoding is decided after the whole file is read once (one check per 64 KiB chunk); stop a few
    // chunks into the second pass.
    const int decide = static_cast<int>(text.size() / (64 * 1024)) + 1;
    const ImportReport report =
        workflow_->AppendImportedAddresses(dir_.File("list.txt"), [&] { return ++asked > decide + 5; });
    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(report.failure, ImportFailure::None);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u + static_cast<std::size_t>(report.added));
    EXPECT_GT(report.added, 0);
    EXPECT_LT(report.added, kLines / 2 - 3);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r][0], std::to_string(r + 1));
        // site0 to site2 were listed; the file adds site4, site6, ... in order.
        const int expected = r < 3 ? static_cast<int>(r) : 4 + 2 * static_cast<int>(r - 3);
        ASSERT_EQ(rows[r][1], Addr(expected));
    }
}

TEST_F(RunWorkflowTest, ExportWritesTheListAsCsv) {
    AddRow("a,b.example");
    workflow_->SetCellText(0, 3, "12,345");
    ui_.AnswerFile(dir_.File("out.csv"));
    workflow_->OnExportResults();
    const auto request = ui_.FileRequests().at(0);
    EXPECT_EQ(request.kind, FileDialogKind::Save);
    EXPECT_EQ(request.initialName, "RANQ.csv");
    EXPECT_EQ(request.defaultExtension, "*.csv");
    EXPECT_EQ(request.filter, kFilterExport);
    EXPECT_TRUE(request.confirmOverwrite);
    const std::string csv = test::ReadFileBytes(dir_.File("out.csv"));
    EXPECT_TRUE(csv.ends_with("\r\n1,\"a,b.example\",,12345,,,,,,,,\r\n")) << csv;
    EXPECT_FALSE(workflow_->ExportResults(dir_.File("missing/dir/out.csv")).ok);

    // A failed export says so in the status line; a successful one stays silent.
    ui_.AnswerFile(dir_.File("missing/dir/out.csv"));
    workflow_->OnExportResults();
    EXPECT_TRUE(ui_.Status().starts_with(std::string(kStatusExportFailed) + "cannot create")) << ui_.Status();
    EXPECT_TRUE(ui_.Messages().empty());
}

TEST_F(RunWorkflowTest, RemovalsRenumberAndResetTheRunState) {
    AddRows(5);
    workflow_->SetRowSelected(1, true);
    workflow_->SetRowSelected(3, true);
    ui_.AnswerMenu(kCmdRemoveSelected);
    workflow_->OnListRightClick(0);
    const auto menus = ui_.Menus();
    ASSERT_EQ(menus.size(), 1u);
    ASSERT_EQ(menus[0].size(), 3u);
    EXPECT_EQ(menus[0][0].command, kCmdRemoveSelected);
    EXPECT_EQ(menus[0][0].text, kMenuRemoveSelected);
    EXPECT_EQ(menus[0][1].command, kCmdRemoveCurrent);
    EXPECT_EQ(menus[0][2].text, kMenuRemoveAll);
    std::vector<std::string> left;
    for (const auto& row : Rows()) {
        left.push_back(row[0] + " " + row[1]);
    }
    EXPECT_EQ(left, (std::vector<std::string>{"1 " + Addr(0), "2 " + Addr(2), "3 " + Addr(4)}));
    EXPECT_EQ(workflow_->MenuItem(), -1);
    EXPECT_TRUE(workflow_->RunComplete());

    // The row under the pointer goes, selected or not; below the last row nothing goes.
    ui_.AnswerMenu(kCmdRemoveCurrent);
    workflow_->OnListRightClick(-1);
    EXPECT_EQ(Rows().size(), 3u);
    ui_.AnswerMenu(kCmdRemoveCurrent);
    workflow_->OnListRightClick(0);
    ASSERT_EQ(Rows().size(), 2u);
    EXPECT_EQ(RowAt(0)[0], "1");
    EXPECT_EQ(RowAt(0)[1], Addr(2));
    EXPECT_EQ(RowAt(1)[0], "2");

    // Refused while a run is active (Add disabled), and on an empty list.
    ui_.EnableControl(kIdAddScan, false);
    workflow_->OnListRightClick(0);
    ui_.EnableControl(kIdAddScan, true);
    EXPECT_EQ(ui_.Menus().size(), 3u);
    ui_.AnswerMenu(kCmdRemoveAll);
    workflow_->OnListRightClick(1);
    EXPECT_TRUE(Rows().empty());
    workflow_->OnListRightClick(-1);
    EXPECT_EQ(ui_.Menus().size(), 4u);
}

TEST_F(RunWorkflowTest, ClearKeepsTheRunStateAndALaterRescanChecksNothing) {
    AddRows(4);
    StopAtStatus("Checking " + Addr(2) + " Google PageRank ...");
    workflow_->OnRescan();
    WaitForRun();
    ui_.OnStatus(nullptr);
    workflow_->OnClearResults();
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(ui_.Status(), "");
    EXPECT_EQ(ui_.Progress()[1], 0);
    EXPECT_EQ(workflow_->ResumeRow(), 2);
    EXPECT_FALSE(workflow_->RunComplete());
    ui_.AnswerMessages({MessageResult::Yes});
    const long requests = sim_.RequestCount();
    workflow_->OnRescan();
    WaitForRun();
    EXPECT_EQ(sim_.RequestCount(), requests);
    EXPECT_EQ(ui_.Progress()[1], -20); // start row beyond the list
    EXPECT_FALSE(workflow_->RunComplete());
    EXPECT_EQ(ui_.Status(), "OK");
}

TEST_F(RunWorkflowTest, StoreRoundTripThroughTheCore) {
    AddRow("interrupted.example");
    StopAtStatus("Checking interrupted.example Google PageRank ...");
    workflow_->OnRescan();
    WaitForRun();
    ui_.OnStatus(nullptr);
    workflow_->OnClearResults();
    AddRow(" spaced ");
    AddRow("q\"uote=d");
    workflow_->SetCellText(1, 4, "1,234");
    ASSERT_TRUE(workflow_->SaveResults());
    const auto saved = Rows();
    workflow_->OnClearResults();
    AddRow("to be replaced");
    ASSERT_EQ(workflow_->LoadResults(), StoreLoad::Loaded);
    EXPECT_EQ(Rows(), saved);
    EXPECT_EQ(workflow_->ResumeRow(), 0);
    EXPECT_FALSE(workflow_->SelectedOnly());
    EXPECT_FALSE(workflow_->RunComplete()); // loading leaves the complete flag alone
}

TEST_F(RunWorkflowTest, EveryRunEndsWithASavedStore) {
    AddRows(2);
    workflow_->OnRescan();
    WaitForRun();
    FakeUi fresh;
    RunWorkflow::Options options;
    options.storePath = StorePath();
    RunWorkflow other(fresh, options);
    ASSERT_EQ(other.LoadResults(), StoreLoad::Loaded);
    EXPECT_EQ(RowsOf(other), Rows());
}

TEST_F(RunWorkflowTest, DetachCutsTheWorkerOffTheFrontEnd) {
    AddRows(3);
    // SaveResults of the window comes first; the detached worker must not overwrite it.
    ui_.OnStatus([this](const std::string& status) {
        if (status == "Checking " + Addr(0) + " Alexa Traffic Rank ...") {
            workflow_->OnExit();
            workflow_->Detach();
        }
    });
    workflow_->OnRescan();
    WaitForRun();
    EXPECT_TRUE(workflow_->IsDetached());
    const auto history = ui_.StatusHistory();
    EXPECT_EQ(history.back(), "Checking " + Addr(0) + " Alexa Traffic Rank ...");
    // The worker made no call after the detach: no figure shown, no inputs back, no end of run.
    EXPECT_EQ(ui_.RowNotes(true).back(), "changed 0-0 2-2");
    EXPECT_FALSE(ui_.Enabled(kIdAddScan));
    EXPECT_EQ(ui_.RunsFinished(), 0);
    EXPECT_FALSE(std::filesystem::exists(StorePath()));
    workflow_.reset(); // joins at once
}

TEST_F(RunWorkflowTest, ALongAddressIsCutInTheStatusLineOnly) {
    const std::string address = std::string(8000, 'x') + ".example";
    AddRow(address);
    StopAtStatus("never");
    ui_.OnStatus([this](const std::string&) { workflow_->OnStopScan(); });
    workflow_->OnRescan();
    WaitForRun();
    const std::string first = ui_.StatusHistory().at(0);
    EXPECT_EQ(first.size(), 4095u);
    EXPECT_TRUE(first.starts_with("Checking xxx"));
    EXPECT_TRUE(first.ends_with(" Google PageRank ..."));
    EXPECT_EQ(RowAt(0)[1], address);
}

// A store of many rows loads as the same rows, in order, with the stored numbers in column 0: sections
// without an address leave gaps but no empty rows. The rows go straight into the list, and the front end
// hears of the load once.
TEST(RunWorkflowStore, ALargeStoreLoadsAsTheSameRowsAndIsShownOnce) {
    test::TempDir dir;
    const std::string path = dir.File("RANQ.ini");
    constexpr int kRows = 1300;
    const auto cell = [](std::size_t row, int column) {
        if (column == 1) {
            return row % 97 == 5 ? std::string() : "site" + std::to_string(row) + ".example";
        }
        return std::to_string(row * 31 + static_cast<std::size_t>(column)) + ",123";
    };
    ASSERT_TRUE(WriteResultStore(path, kRows, cell).ok);

    FakeUi ui;
    RunWorkflow::Options options;
    options.storePath = path;
    RunWorkflow workflow(ui, options);
    workflow.AddAddressRow("replaced");
    ui.ClearRowNotes();
    ASSERT_EQ(workflow.LoadResults(), StoreLoad::Loaded);

    std::vector<RowCells> expected;
    for (std::size_t row = 0; row < kRows; ++row) {
        if (cell(row, 1).empty()) {
            continue;
        }
        RowCells r;
        r[0] = std::to_string(row + 1);
        for (int column = 1; column < kColumnCount; ++column) {
            r[static_cast<std::size_t>(column)] = cell(row, column);
        }
        expected.push_back(r);
    }
    EXPECT_EQ(RowsOf(workflow), expected);
    EXPECT_EQ(ui.RowNotes(true), FakeUi::Notes{"reset"});
}

} // namespace
} // namespace ranq
