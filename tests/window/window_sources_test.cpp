// The window with figure sources: their columns after the twelve with bilingual headings and reasons for
// failed cells, and the window menu's entry that updates the rank lists with its progress in the status
// line, without ever leaving a broken list in use.
#include "tests/window/window_test_support.h"

#include "app/outcome_text.h"
#include "checks/check_url.h"
#include "checks/sources/list_update.h"
#include "checks/sources/open_pagerank.h"
#include "checks/sources/source_cache.h"
#include "tests/support/raw_server.h"
#include "tests/support/simulated_sources.h"
#include "tools/simulator/rank_sources.h"
#include "window/figure_cell_delegate.h"
#include "window/list_updater.h"
#include "window/main_dialog_controls.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

namespace ranq::test {
namespace {

using namespace std::chrono_literals;

// The three sources every window here asks; together they add five figure columns after the
// twelve, one for Tranco and two each for Majestic and OpenPageRank.
const std::vector<SourceId> kAllSources = {SourceId::Tranco, SourceId::Majestic, SourceId::OpenPageRank};

class WindowSourcesTest : public WindowTest {
protected:
    // Both InstallSimulatedLists and the window's listCacheDirectory point at this directory, so
    // the updater replaces exactly the lists the tests installed and later read back.
    [[nodiscard]] std::string Cache() const { return dir_.File("cache/RANQ"); }

    void InstallLists() { ASSERT_TRUE(InstallSimulatedLists(*simulator_, Cache())); }

    // A window over the store with the sources asked at the simulator and the lists kept in Cache().
    std::unique_ptr<CRANQDlg> MakeSourcesWindow(std::vector<std::pair<SourceId, std::string>> lists = {}) {
        CRANQDlg::Options options;
        options.storePath = storePath_;
        const ServiceHosts hosts = simulator_->Hosts();
        options.makeEngine = [hosts] { return std::make_unique<CCheckUrl>(hosts); };
        options.sources = kAllSources;
        const SourceSettings settings = SimulatedSourceSettings(hosts, Cache(), kAllSources);
        // Each run copies the captured settings and attaches its own abort signal, so a run's
        // sources can be stopped without the shared settings changing between runs.
        options.makeSources = [settings](std::shared_ptr<const AbortSignal> abort) {
            SourceSettings run = settings;
            run.abort = std::move(abort);
            return MakeSources(run);
        };
        options.listCacheDirectory = Cache();
        options.lists = std::move(lists);
        auto window = std::make_unique<CRANQDlg>(std::move(options));
        // The store is read beside the window; the list is usable once it is in.
        EXPECT_TRUE(WaitFor([&window] { return !window->IsLoading(); }));
        return window;
    }

    // Opens the window's own menu, choosing `command`.
    static void ChooseFromWindowMenu(CRANQDlg& window, int command) {
        window.Prompts().SetNextMenuChoice(command);
        auto* progress = Find<QWidget>(window, "progressBar");
        // The window's menu opens on a right click over the progress bar; the point (2,2) is
        // inside the bar, and its global position is mapped from the same point. Prompts answers
        // with the preset command instead of showing a menu.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), progress->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(progress, &event);
    }

    [[nodiscard]] static QString StatusLine(CRANQDlg& window) {
        return Find<QLabel>(window, "statusLine")->text();
    }
};

TEST_F(WindowSourcesTest, TheSourcesFiguresFollowTheTwelveColumns) {
    InstallLists();
    auto window = MakeSourcesWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* list = Find<QTableView>(*window, "resultList");
    // Seventeen columns: the twelve of the list plus the five source columns, whose headings are
    // read from column 12 on.
    ASSERT_EQ(list->model()->columnCount(), 17);
    QStringList headings;
    for (int column = 12; column < 17; ++column) {
        headings << list->model()->headerData(column, Qt::Horizontal).toString();
    }
    EXPECT_EQ(headings, (QStringList{QStringLiteral("Tranco 排名"), QStringLiteral("Majestic 排名"),
                                     QStringLiteral("Majestic 引用子网"), QStringLiteral("OpenPR 评级"),
                                     QStringLiteral("OpenPR 排名")}));
    EXPECT_EQ(list->columnWidth(12), 110);

    ASSERT_TRUE(window->Core().AddAddressRow("example.com").added);
    ASSERT_TRUE(window->Core().AddAddressRow("nothing.invalid").added);
    QSignalSpy finished(window.get(), &CRANQDlg::runFinished);
    // Rescan checks both rows against the simulator; the wait is long because every source is
    // asked for every row.
    Find<QPushButton>(*window, "rescanButton")->click();
    ASSERT_TRUE(finished.wait(60000));
    const QAbstractItemModel& model = *list->model();
    EXPECT_EQ(model.data(model.index(0, 12)).toString(), QStringLiteral("8"));
    EXPECT_EQ(model.data(model.index(0, 14)).toString(), QStringLiteral("71445"));
    // A failed figure's cell says why in its tooltip.
    const QueryOutcome outcome = window->Core().CellOutcome(1, 12);
    EXPECT_EQ(outcome.kind, Outcome::NotFound);
    EXPECT_EQ(model.data(model.index(1, 12), Qt::ToolTipRole).toString(),
              QString::fromStdString(OutcomeReason(outcome)));
}

// A sources' column sorts as the ten do (numbers as numbers, failed cells last), and each shown cell keeps
// its own row's figure, mark and reason.
TEST_F(WindowSourcesTest, ASourcesColumnSortsWithEachCellsMarkAndReasonOnItsRow) {
    InstallLists();
    auto window = MakeSourcesWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    for (const char* address : {"nothing.invalid", "example.com", "google.com"}) {
        ASSERT_TRUE(window->Core().AddAddressRow(address).added);
    }
    QSignalSpy finished(window.get(), &CRANQDlg::runFinished);
    Find<QPushButton>(*window, "rescanButton")->click();
    ASSERT_TRUE(finished.wait(60000));
    auto* list = Find<QTableView>(*window, "resultList");
    const auto* marks = qobject_cast<const CFigureCellDelegate*>(list->itemDelegate());
    ASSERT_NE(marks, nullptr);
    // Before sorting, row 0 is the first added address, the one that fails; its outcome is kept to
    // compare against the tooltip once sorting has moved it.
    const QueryOutcome failed = window->Core().CellOutcome(0, 12);
    ASSERT_EQ(failed.kind, Outcome::NotFound);
    struct Case {
        Qt::SortOrder order;
        std::vector<std::string> addresses;
    };
    // In both orders the failed row ends up last, while the two found figures swap places, so
    // failed cells are not sorted as if they were numbers.
    for (const Case& sorted : {Case{Qt::AscendingOrder, {"google.com", "example.com", "nothing.invalid"}},
                               Case{Qt::DescendingOrder, {"example.com", "google.com", "nothing.invalid"}}}) {
        SCOPED_TRACE(sorted.order);
        list->horizontalHeader()->setSortIndicator(12, sorted.order);
        EXPECT_EQ(Shown(*window, 1), sorted.addresses);
        const QAbstractItemModel& model = *list->model();
        // Column 0 holds the number the row got when it was added; "1" on shown row 2 proves the
        // failed address kept its own number after sorting.
        EXPECT_EQ(model.data(model.index(2, 0)).toString(), QStringLiteral("1"));
        EXPECT_EQ(marks->MarkAt(model.index(2, 12)), CFigureCellDelegate::Mark::Failed);
        // The mark must follow the moved row: the failed cell is marked wherever it is shown, and
        // the found cell at the top is not.
        EXPECT_EQ(marks->MarkAt(model.index(0, 12)), CFigureCellDelegate::Mark::None);
        EXPECT_EQ(model.data(model.index(2, 12), Qt::ToolTipRole).toString(),
                  QString::fromStdString(OutcomeReason(failed)));
        // A found figure's tooltip is simply its shown text, unlike a failed cell's reason.
        EXPECT_EQ(model.data(model.index(1, 12), Qt::ToolTipRole).toString(),
                  model.data(model.index(1, 12)).toString());
    }
}

TEST_F(WindowSourcesTest, TheMenuUpdatesTheListsWithProgressInTheStatusLine) {
    auto window = MakeSourcesWindow(
        {{SourceId::Tranco, simulator_->TrancoUrl()}, {SourceId::Majestic, simulator_->MajesticUrl()}});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QSignalSpy progress(&window->ListUpdater(), &CListUpdater::progress);
    QSignalSpy finished(&window->ListUpdater(), &CListUpdater::finished);
    ChooseFromWindowMenu(*window, kCmdUpdateLists);
    ASSERT_EQ(window->Prompts().Menus().size(), 1U);
    // The menu offers two entries; the second is the list update that the preset choice picks.
    ASSERT_EQ(window->Prompts().Menus()[0].items.size(), 2U);
    EXPECT_EQ(window->Prompts().Menus()[0].items[1].second, QStringLiteral("Update rank lists 更新排名列表"));
    // The update may finish before the spy starts waiting, so the count is checked first to avoid
    // waiting for a signal that already came.
    ASSERT_TRUE(finished.count() > 0 || finished.wait(30000));
    EXPECT_FALSE(progress.isEmpty());
    // Each updated list reports its date and size, and the reports are joined with "; " in the
    // order the lists were given.
    EXPECT_EQ(StatusLine(*window), QStringLiteral("Tranco: list of 2024-01-01, 1,000 domains; "
                                                  "Majestic Million: list of 2024-01-01, 1,000 domains"));
    std::string error;
    EXPECT_TRUE(InstalledList(Cache(), SourceId::Majestic, error));
}

TEST_F(WindowSourcesTest, ABrokenUpdateKeepsTheListInUseAndSaysWhy) {
    InstallLists();
    const std::string before = ReadFileBytes(IndexPathOf(Cache(), SourceId::Tranco));
    // The reply promises 100000 bytes but sends one line and closes, so the download is cut short
    // and must fail.
    RawServer broken("HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n1,cut.com\n");
    auto window = MakeSourcesWindow({{SourceId::Tranco, broken.Url("/top-1m.csv.zip")}});
    QSignalSpy finished(&window->ListUpdater(), &CListUpdater::finished);
    ASSERT_TRUE(window->UpdateLists());
    // A second request while the first runs is refused.
    EXPECT_FALSE(window->UpdateLists()); // one update at a time
    ASSERT_TRUE(finished.wait(30000));
    // The second argument of finished carries whether the update worked; here it must be false.
    EXPECT_FALSE(finished.front().at(1).toBool());
    EXPECT_EQ(StatusLine(*window),
              QString::fromStdString("cannot download the Tranco list from " + broken.Url("/top-1m.csv.zip") +
                                     ": the connection closed before the whole list "
                                     "arrived; the list in use stays as it was"));
    // The installed index is byte-identical, so the failed download left the list in use
    // untouched.
    EXPECT_EQ(ReadFileBytes(IndexPathOf(Cache(), SourceId::Tranco)), before);
}

TEST_F(WindowSourcesTest, ExitDuringAnUpdateStopsItAndKeepsTheList) {
    InstallLists();
    const std::string before = ReadFileBytes(IndexPathOf(Cache(), SourceId::Tranco));
    // The server sends the headers and one line, then holds the connection until it is stopped, so
    // the download can only end by being stopped.
    RawServer stalling([](const RawExchange& exchange) {
        exchange.Send("HTTP/1.0 200 OK\r\nContent-Length: 1000000\r\n\r\n1,new.com\n");
        exchange.StallUntilStopped();
    });
    auto window = MakeSourcesWindow({{SourceId::Tranco, stalling.Url("/top-1m.csv.zip")}});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(window->UpdateLists());
    // Waiting for the request makes Exit land while the download is actually in progress.
    stalling.WaitForRequests(1);
    const auto start = std::chrono::steady_clock::now();
    Find<QPushButton>(*window, "exitButton")->click();
    window.reset();
    // Exit and destruction finish well within ten seconds, so stopping does not wait for the
    // stalled download to complete.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(ReadFileBytes(IndexPathOf(Cache(), SourceId::Tranco)), before);
}

} // namespace
} // namespace ranq::test
