// What a new user meets in the first minutes with the window, each once a fault: Stop arming the next
// run, typing lost after a check, a progress bar without figures, rows added out of sight, an About box
// without a button, an export without a word, a window that waits for its store before it appears, an
// import that freezes the window; and the worker's figures handed over whole when a run is stopped or the
// window closed.
#include "tests/window/window_test_support.h"

#include "window/main_dialog_controls.h"
#include "window/result_list_model.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace ranq::test {
namespace {

using namespace std::chrono_literals;

class FirstMinutesTest : public WindowTest {
protected:
    static std::vector<StoreRow> Sites(int n) {
        std::vector<StoreRow> rows;
        for (int i = 0; i < n; ++i) {
            rows.push_back({"site" + std::to_string(i) + ".example", {}});
        }
        return rows;
    }
    // Whether the view shows a list row inside its viewport.
    static bool InView(CRANQDlg& window, int listRow) {
        auto* list = window.findChild<QTableView*>(QStringLiteral("resultList"));
        const int view = window.Model().ViewRow(listRow);
        if (view < 0) {
            return false;
        }
        const QRect cell = list->visualRect(window.Model().index(view, 0));
        return cell.isValid() && list->viewport()->rect().contains(cell.center());
    }
    static std::vector<QWidget*> Inputs(CRANQDlg& window) {
        std::vector<QWidget*> inputs;
        for (const int id : {kIdAddScan, kIdImport, kIdExport, kIdRescan, kIdClear, kIdAddress}) {
            inputs.push_back(window.ItemById(id));
        }
        return inputs;
    }
};

// Stop ends the run under way and nothing else: it is disabled while idle, and a stop that still reaches
// the workflow while idle does not end the next check before it begins.
TEST_F(FirstMinutesTest, StopIsUsableOnlyWhileARunIsUnderWay) {
    ServiceSimulator::Options slow;
    slow.latencyMs = 10;
    RestartSimulator(slow);
    WriteStore({{"a.example", {}}});
    auto window = MakeWindow();
    auto* stop = Find<QPushButton>(*window, "stopScanButton");
    EXPECT_FALSE(stop->isEnabled());
    QSignalSpy finished(window.get(), &CRANQDlg::runFinished);

    window->Core().OnStopScan();
    Find<QLineEdit>(*window, "urlEdit")->setText(QStringLiteral("b.example"));
    Find<QPushButton>(*window, "addScanButton")->click();
    EXPECT_TRUE(stop->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_EQ(Figures(*window, 1), ExpectedFigures("b.example"));
    EXPECT_TRUE(window->Core().RunComplete());
}

// The check started from the address field gives the field the focus back, so the next address typed
// lands in it; meanwhile the list holds the focus, where Enter presses neither Stop nor Exit.
TEST_F(FirstMinutesTest, TheFocusGoesBackToTheAddressFieldAfterACheckItStarted) {
    auto window = MakeWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* field = Find<QLineEdit>(*window, "urlEdit");
    auto* list = Find<QTableView>(*window, "resultList");
    EXPECT_EQ(window->focusWidget(), field);
    QSignalSpy finished(window.get(), &CRANQDlg::runFinished);

    QTest::keyClicks(field, QStringLiteral("one.example"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(window->focusWidget(), list);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->focusWidget(), field);
    QTest::keyClicks(window->focusWidget(), QStringLiteral("two.example"));
    EXPECT_EQ(field->text(), QStringLiteral("two.example"));

    // A click on Add takes the focus to the button; the field gets it back all the same.
    QTest::mouseClick(Find<QPushButton>(*window, "addScanButton"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 2; }));
    EXPECT_EQ(window->focusWidget(), field);
    EXPECT_EQ(Column(*window, 1), (std::vector<std::string>{"one.example", "two.example"}));
}

TEST_F(FirstMinutesTest, TheProgressBarSaysHowManyChecksOfAllAreDone) {
    auto window = MakeWindow();
    auto* progress = Find<QProgressBar>(*window, "progressBar");
    EXPECT_TRUE(progress->isTextVisible());
    EXPECT_TRUE(progress->text().isEmpty()); // no run yet
    QSignalSpy finished(window.get(), &CRANQDlg::runFinished);
    Find<QLineEdit>(*window, "urlEdit")->setText(QStringLiteral("a.example"));
    Find<QPushButton>(*window, "addScanButton")->click();
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
    EXPECT_EQ(progress->text(), QStringLiteral("10/10"));
    Find<QPushButton>(*window, "clearResultsButton")->click();
    EXPECT_TRUE(progress->text().isEmpty());
}

// The row a check works on, new or found far down, and the first row an import adds come into view.
TEST_F(FirstMinutesTest, TheRowsACheckWorksOnAreScrolledIntoView) {
    WriteStore(Sites(300));
    auto window = MakeWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QSignalSpy finished(window.get(), &CRANQDlg::runFinished);
    auto* field = Find<QLineEdit>(*window, "urlEdit");
    auto* add = Find<QPushButton>(*window, "addScanButton");
    ASSERT_FALSE(InView(*window, 299));

    field->setText(QStringLiteral("new.example"));
    add->click();
    EXPECT_TRUE(InView(*window, 300));
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));

    Find<QTableView>(*window, "resultList")->scrollToTop();
    ASSERT_FALSE(InView(*window, 250));
    field->setText(QStringLiteral("SITE250.example"));
    add->click();
    EXPECT_TRUE(InView(*window, 250));
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 2; }));

    Find<QTableView>(*window, "resultList")->scrollToTop();
    const std::string list = dir_.File("more.txt");
    WriteFileBytes(list, "more1.example\nmore2.example\n");
    window->Prompts().SetNextFileName(QString::fromStdString(list));
    Find<QPushButton>(*window, "importListButton")->click();
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 3; }));
    EXPECT_TRUE(InView(*window, 301));
}

// An OK button closes the About box, which the list's menu now also opens.
TEST_F(FirstMinutesTest, TheAboutBoxClosesWithOkAndOpensFromTheListsMenu) {
    WriteStore({{"a.example", {}}});
    auto window = MakeWindow();
    ASSERT_TRUE(ShowActive(*window));
    int pressed = 0;
    const auto pressOk = [&pressed] {
        QTimer::singleShot(0, [&pressed] {
            QWidget* modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            ASSERT_EQ(modal->objectName(), QStringLiteral("aboutDialog"));
            auto* ok = modal->findChild<QPushButton*>(QStringLiteral("aboutOkButton"));
            ASSERT_NE(ok, nullptr);
            EXPECT_EQ(ok->text(), QStringLiteral("OK"));
            EXPECT_TRUE(ok->isDefault());
            QTest::mouseClick(ok, Qt::LeftButton);
            ++pressed;
        });
    };
    pressOk();
    QTest::keyClick(window.get(), Qt::Key_F1);
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    pressOk();
    window->Prompts().SetNextMenuChoice(kCmdAbout);
    RightClickList(*window, 0);
    EXPECT_EQ(pressed, 2);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(window->Core().RowCount(), 1); // the About entry removes nothing
}

TEST_F(FirstMinutesTest, AnExportSaysWhichFileItWrote) {
    WriteStore({{"a.example", {}}, {"b.example", {}}});
    auto window = MakeWindow();
    auto* status = Find<QLabel>(*window, "statusLine");
    const std::string csv = dir_.File("out.csv");
    window->Prompts().SetNextFileName(QString::fromStdString(csv));
    Find<QPushButton>(*window, "exportResultsButton")->click();
    EXPECT_EQ(status->text(), QStringLiteral("Exported 2 rows to ") + QString::fromStdString(csv));
    const std::string nowhere = dir_.File("no-such-directory/out.csv");
    window->Prompts().SetNextFileName(QString::fromStdString(nowhere));
    Find<QPushButton>(*window, "exportResultsButton")->click();
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("Export failed: "))) << status->text().toStdString();
}

// The window is there before its store is read; the rows come in while the status line counts them,
// and everything that needs the list waits for the last one.
TEST_F(FirstMinutesTest, TheWindowAppearsBeforeItsStoreIsReadAndWaitsForIt) {
    constexpr int kRows = 20000;
    WriteStore(Sites(kRows));
    auto window = MakeWindow(500ms, /*waitForLoad=*/false);
    QSignalSpy loaded(window.get(), &CRANQDlg::rowsLoaded);
    ASSERT_TRUE(window->IsLoading());
    for (QWidget* input : Inputs(*window)) {
        EXPECT_FALSE(input->isEnabled()) << input->objectName().toStdString();
    }
    EXPECT_FALSE(Find<QPushButton>(*window, "stopScanButton")->isEnabled());
    EXPECT_TRUE(Find<QPushButton>(*window, "exitButton")->isEnabled());
    auto* list = Find<QTableView>(*window, "resultList");
    EXPECT_FALSE(list->horizontalHeader()->sectionsClickable());
    EXPECT_TRUE(Find<QLabel>(*window, "statusLine")->text().startsWith(QStringLiteral("Loading the list: ")));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    RightClickList(*window, -1);
    QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(window->Prompts().Menus().empty());
    EXPECT_FALSE(Find<QLineEdit>(*window, "filterEdit")->isVisible());

    ASSERT_TRUE(WaitFor([&] { return loaded.count() == 1; }));
    EXPECT_FALSE(window->IsLoading());
    EXPECT_EQ(window->Core().RowCount(), kRows);
    EXPECT_EQ(list->model()->rowCount(), kRows);
    EXPECT_EQ(window->Core().CellText(kRows - 1, 0), std::to_string(kRows));
    for (QWidget* input : Inputs(*window)) {
        EXPECT_TRUE(input->isEnabled()) << input->objectName().toStdString();
    }
    EXPECT_FALSE(Find<QPushButton>(*window, "stopScanButton")->isEnabled());
    EXPECT_TRUE(list->horizontalHeader()->sectionsClickable());
    EXPECT_EQ(Find<QLabel>(*window, "statusLine")->text(), QStringLiteral("Loaded 20,000 rows"));
    EXPECT_EQ(window->focusWidget(), Find<QWidget>(*window, "urlEdit"));
}

// Closing the window while its store is still read saves nothing: the file holds every row, and the
// part read so far must not replace it.
TEST_F(FirstMinutesTest, ExitWhileTheStoreIsReadLeavesTheFileWhole) {
    WriteStore(Sites(50000));
    const std::string before = ReadFileBytes(storePath_);
    auto window = MakeWindow(1ms, /*waitForLoad=*/false);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    Find<QPushButton>(*window, "exitButton")->click();
    EXPECT_FALSE(window->isVisible());
    window.reset();
    EXPECT_EQ(ReadFileBytes(storePath_), before);
}

// An import reads its file beside the window, its rows arriving as they are read; Stop ends it there,
// keeps every row read so far, numbered without gaps, and starts no run.
TEST_F(FirstMinutesTest, AnImportIsReadBesideTheWindowAndStopEndsIt) {
    WriteStore({{"old.example", {}}});
    auto window = MakeWindow();
    constexpr int kLines = 500000;
    std::string text;
    for (int i = 0; i < kLines; ++i) {
        text += "import" + std::to_string(i) + ".example\n";
    }
    const std::string list = dir_.File("big.txt");
    WriteFileBytes(list, text);
    QSignalSpy finished(window.get(), &CRANQDlg::runFinished);
    window->Prompts().SetNextFileName(QString::fromStdString(list));
    Find<QPushButton>(*window, "importListButton")->click();
    ASSERT_TRUE(window->Core().IsImporting());
    auto* stop = Find<QPushButton>(*window, "stopScanButton");
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_FALSE(Find<QPushButton>(*window, "addScanButton")->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return window->Core().RowCount() > 1; }));
    stop->click();
    ASSERT_TRUE(WaitFor([&] { return !window->Core().IsImporting(); }));

    const int rows = window->Core().RowCount();
    EXPECT_LT(rows, kLines + 1);
    EXPECT_EQ(window->Model().rowCount(), rows);
    const std::vector<std::string> numbers = Column(*window, 0);
    for (int row = 0; row < rows; ++row) {
        ASSERT_EQ(numbers[static_cast<std::size_t>(row)], std::to_string(row + 1));
    }
    EXPECT_EQ(window->Core().CellText(rows - 1, 1), "import" + std::to_string(rows - 2) + ".example");
    EXPECT_FALSE(window->Core().IsWorkerRunning());
    EXPECT_EQ(finished.count(), 0);
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_TRUE(Find<QPushButton>(*window, "addScanButton")->isEnabled());
    EXPECT_TRUE(Find<QLabel>(*window, "statusLine")->text().contains(QStringLiteral("stopped")));
}

// Whatever the worker stored before a stop is shown: every cell of the view says what the list holds,
// and the progress bar counts every check that ran.
TEST_F(FirstMinutesTest, AfterStopTheViewShowsEveryFigureTheRunStored) {
    ServiceSimulator::Options slow;
    slow.latencyMs = 5;
    RestartSimulator(slow);
    WriteStore(Sites(30));
    auto window = MakeWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QSignalSpy finished(window.get(), &CRANQDlg::runFinished);
    Find<QPushButton>(*window, "rescanButton")->click();
    ASSERT_TRUE(WaitFor([&] { return !window->Core().CellText(3, 4).empty(); }));
    Find<QPushButton>(*window, "stopScanButton")->click();
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));

    int asked = 0;
    for (int row = 0; row < 30; ++row) {
        for (int column = 0; column < kColumnCount; ++column) {
            ASSERT_EQ(window->Model().index(row, column).data().toString().toStdString(),
                      window->Core().CellText(row, column))
                << row << "," << column;
            if (column >= kFirstFigureColumn &&
                window->Core().CellOutcome(row, column).kind != Outcome::Unknown) {
                ++asked;
            }
        }
    }
    EXPECT_GT(asked, 30);
    EXPECT_EQ(window->ProgressPos(), asked);
    EXPECT_FALSE(window->Core().RunComplete());
}

// Closing the window during a run: the worker's late calls touch nothing of the closed window, and
// destroying it waits for the worker without a hang.
TEST_F(FirstMinutesTest, NothingIsShownAfterTheWindowClosedDuringARun) {
    ServiceSimulator::Options slow;
    slow.latencyMs = 150;
    RestartSimulator(slow);
    WriteStore(Sites(3));
    auto window = MakeWindow(1ms);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    Find<QPushButton>(*window, "rescanButton")->click();
    ASSERT_TRUE(WaitFor([&] { return !window->Core().CellText(0, 2).empty(); }));
    Find<QPushButton>(*window, "exitButton")->click();
    ASSERT_FALSE(window->isVisible());
    const QString status = Find<QLabel>(*window, "statusLine")->text();
    const int progress = window->ProgressPos();
    QTest::qWait(400); // the query in flight ends, the worker hands over what it has
    EXPECT_EQ(Find<QLabel>(*window, "statusLine")->text(), status);
    EXPECT_EQ(window->ProgressPos(), progress);
    window.reset();
}

} // namespace
} // namespace ranq::test
