// The figure history in the main window: runs keep it, a double-click or the list's menu shows it, removals
// keep it, and a history that cannot be kept is told once in the status line.
#include "app/history_db.h"
#include "tests/window/window_test_support.h"
#include "window/history_dialog.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include <filesystem>

namespace ranq::test {
namespace {

// Fixture over the shared window test base; the history file is expected beside the store in the
// test's directory.
class HistoryWindowTest : public WindowTest {
protected:
    std::string HistoryPath() const { return dir_.File("RANQ-history.sqlite"); }

    // Opens the file read-only and counts the records kept for one address; a file that cannot be
    // opened counts as zero.
    std::size_t Records(const std::string& address) const {
        HistoryOpen opened = HistoryDb::Open(HistoryPath(), {HistoryDb::Access::Read});
        std::size_t count = 0;
        if (opened.db) {
            (void)opened.db->ForAddress(address, 0, [&](const HistoryRecord&) {
                ++count;
                return true;
            });
        }
        return count;
    }

    // Checks one address through the address field and Add, and waits for the run's end.
    static void Check(CRANQDlg& window, const char* address) {
        // The spy is created before the click, so a run that ends at once is still counted.
        QSignalSpy finished(&window, &CRANQDlg::runFinished);
        Find<QLineEdit>(window, "urlEdit")->setText(QString::fromUtf8(address));
        Find<QPushButton>(window, "addScanButton")->click();
        ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
    }

    // Waits until a child named historyDialog exists and is visible; if the wait times out it
    // returns null, with the failure already recorded.
    static CHistoryDialog* OpenHistoryDialog(CRANQDlg& window) {
        CHistoryDialog* dialog = nullptr;
        EXPECT_TRUE(WaitFor([&] {
            dialog = window.findChild<CHistoryDialog*>(QStringLiteral("historyDialog"));
            return dialog != nullptr && dialog->isVisible();
        }));
        return dialog;
    }

    // Centre of the address cell (column 1) in viewport coordinates; the row is a view row, which
    // differs from the list row once the view is sorted.
    static QPoint RowCenter(CRANQDlg& window, int row) {
        auto* list = Find<QTableView>(window, "resultList");
        return list->visualRect(list->model()->index(row, 1)).center();
    }
};

TEST_F(HistoryWindowTest, ADoubleClickShowsTheHistoryTheRunsKept) {
    auto window = MakeWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The window resolves its history path beside its store, in the fixture's directory.
    EXPECT_EQ(window->HistoryPath(), HistoryPath());
    Check(*window, "a.example");
    Check(*window, "b.example");
    // Capitals reach the existing a.example row, so a.example gets two checks of ten figures (20
    // records) and b.example one check (10).
    Check(*window, "A.EXAMPLE"); // the same row, checked again
    EXPECT_EQ(Records("a.example"), 20U);
    EXPECT_EQ(Records("b.example"), 10U);

    auto* list = Find<QTableView>(*window, "resultList");
    // A double-click is a press and a release, then the second press as a double-click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCenter(*window, 0));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, RowCenter(*window, 0));
    CHistoryDialog* dialog = OpenHistoryDialog(*window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(dialog->windowTitle().indexOf("a.example"), -1);
    EXPECT_EQ(dialog->Records().size(), 20U);
    EXPECT_EQ(Find<QTableWidget>(*dialog, "historyTable")->rowCount(), 2);
    // Delete-on-close lets the wait below confirm that the dialog is destroyed, not just hidden.
    EXPECT_TRUE(dialog->testAttribute(Qt::WA_DeleteOnClose));
    dialog->close();
    EXPECT_TRUE(WaitFor([&] { return window->findChild<CHistoryDialog*>() == nullptr; }));

    // Sorted by address from z to a, the view's first row is the list's second.
    list->horizontalHeader()->setSortIndicator(1, Qt::DescendingOrder);
    // Waits until the sort has reordered the view before clicking its first row.
    ASSERT_TRUE(WaitFor([&] { return list->model()->index(0, 1).data().toString() == "b.example"; }));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCenter(*window, 0));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, RowCenter(*window, 0));
    dialog = OpenHistoryDialog(*window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(dialog->windowTitle().indexOf("b.example"), -1);
    EXPECT_EQ(dialog->Records().size(), 10U);
}

TEST_F(HistoryWindowTest, TheListsMenuShowsTheHistoryOfTheRowUnderThePointer) {
    auto window = MakeWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    Check(*window, "a.example");
    Check(*window, "b.example");

    // Presets the answer to the next menu as the show-history command, so the menu the event opens
    // returns that command.
    window->Prompts().SetNextMenuChoice(CRANQDlg::kCmdShowHistory);
    auto* list = Find<QTableView>(*window, "resultList");
    const QPoint at = RowCenter(*window, 1);
    // A mouse context-menu event at the second row's centre, given in both viewport and global
    // coordinates.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
    CHistoryDialog* dialog = OpenHistoryDialog(*window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(dialog->windowTitle().indexOf("b.example"), -1);
    EXPECT_EQ(dialog->Records().size(), 10U);
    EXPECT_EQ(window->Core().RowCount(), 2); // the workflow did nothing with the choice
}

TEST_F(HistoryWindowTest, RemovingAndClearingRowsKeepTheirHistory) {
    auto window = MakeWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    Check(*window, "a.example");
    // Remove-all is chosen through the list's right-click menu on row 0.
    window->Prompts().SetNextMenuChoice(kCmdRemoveAll);
    window->Core().OnListRightClick(0);
    EXPECT_EQ(window->Core().RowCount(), 0);
    Check(*window, "a.example");
    Find<QPushButton>(*window, "clearResultsButton")->click();
    EXPECT_EQ(window->Core().RowCount(), 0);
    // Still 20 records: both of a.example's checks are kept although its row was removed and then
    // its results were cleared.
    EXPECT_EQ(Records("a.example"), 20U);
}

TEST_F(HistoryWindowTest, AHistoryThatCannotBeKeptIsToldOnceAtTheEndOfARun) {
    // 8192 bytes of x cannot be opened as a database, so this run's history cannot be kept.
    WriteFileBytes(HistoryPath(), std::string(8192, 'x'));
    auto window = MakeWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    Check(*window, "a.example");
    auto* status = Find<QLabel>(*window, "statusLine");
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("OK — The figure history is not kept in this run")))
        << status->text().toStdString();
    EXPECT_NE(status->toolTip().indexOf(QString::fromStdString(HistoryPath())), -1);
    // The run itself still fills the row with the expected figures.
    EXPECT_EQ(window->Core().CellText(0, 1), "a.example");
    EXPECT_EQ(Figures(*window, 0), ExpectedFigures("a.example"));
    // The unusable file is left byte for byte as it was.
    EXPECT_EQ(ReadFileBytes(HistoryPath()), std::string(8192, 'x'));

    // The next run tells it again (the file is tried anew); nothing in between repeats it.
    Check(*window, "b.example");
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("OK — "))) << status->text().toStdString();
    window->OnExit();
    // Exiting saves the store, and the store holds the second address despite the history failure.
    EXPECT_NE(ReadFileBytes(storePath_).find("URL=b.example"), std::string::npos);
}

TEST_F(HistoryWindowTest, HistoryOffKeepsNothing) {
    // A settings file beside the store turns the history off before the window is made.
    WriteFileBytes(dir_.File("RANQ-settings.ini"), "[Settings]\r\nHistory=0\r\n");
    auto window = MakeWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    Check(*window, "a.example");
    // The status is plain OK: with the history off there is no problem to tell.
    EXPECT_EQ(Find<QLabel>(*window, "statusLine")->text(), QStringLiteral("OK"));
    EXPECT_FALSE(std::filesystem::exists(HistoryPath()));
    // The history window still opens, and says there is none.
    CHistoryDialog* dialog = window->ShowHistory(0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->Records().empty());
    // Opening the empty dialog does not create the file either.
    EXPECT_FALSE(std::filesystem::exists(HistoryPath()));
}

} // namespace
} // namespace ranq::test
