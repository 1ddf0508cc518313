// The main window driven as a user would: real widgets, found by object name, with the service
// simulator answering on loopback and the modal questions answered through the prompts seam.
#include "tests/window/window_test_support.h"

#include "ui/dialog_items.h"
#include "ui/hyper_link.h"
#include "window/about_dialog.h"
#include "window/main_dialog_controls.h"
#include "window/result_list_model.h"
#include "window/termination_signals.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <filesystem>

namespace ranq::test {
namespace {

using namespace std::chrono_literals;

// Ten empty strings: what Figures gives for a row whose ten figure cells were never filled, the
// state of every row the tests below leave unchecked.
const std::vector<std::string> kNoFigures(10);

// Adds nothing to WindowTest; each test builds its own window with MakeWindow, after WriteStore
// when it needs rows loaded from the store at start.
class MainWindowTest : public WindowTest {};

// Each entry of kMainDialogControls must exist as a widget with its object name, be the same
// widget ItemById returns for its id, and sit at the pixel rectangle its dialog units convert to.
TEST_F(MainWindowTest, BuildsTheControlsOfTheTableWithTheirTextsAndPlaces) {
    auto window = MakeWindow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("RANQ"));
    // The expected size goes through the window's own Units, so the test follows whatever pixel
    // conversion the window uses rather than fixed pixel numbers.
    EXPECT_EQ(window->size(), window->Units().ToPixels(kDialogWidthDu, kDialogHeightDu));
    for (const ControlEntry& control : kMainDialogControls) {
        SCOPED_TRACE(control.objectName);
        QWidget* widget = window->findChild<QWidget*>(QString::fromLatin1(control.objectName));
        // ASSERT rather than EXPECT: the checks below would dereference a null widget.
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget, window->ItemById(control.id));
        const QRect designed = window->Units().ToPixels(control.x, control.y, control.width, control.height);
        // Link controls are the one kind not held to their full designed rectangle, so only their
        // top-left corner and an upper bound on their width are compared.
        if (control.kind == ControlKind::Link) {
            // The link label fits itself to its text, keeping its left edge.
            EXPECT_EQ(widget->geometry().topLeft(), designed.topLeft());
            EXPECT_LE(widget->width(), designed.width());
        } else {
            EXPECT_EQ(widget->geometry(), designed);
        }
        // qobject_cast yields null for labels, fields and the list, so text and default state are
        // checked only on push buttons; exactly the buttons of kind DefaultButton must be the
        // dialog's default.
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            EXPECT_EQ(button->text(), QString::fromUtf8(control.text));
            EXPECT_EQ(button->isDefault(), control.kind == ControlKind::DefaultButton);
        }
    }
    EXPECT_EQ(Find<QLabel>(*window, "urlLabel")->text(), QStringLiteral("网址"));
    auto* link = Find<CHyperLink>(*window, "linkLabel");
    EXPECT_EQ(link->text(), QStringLiteral("Powered By RANQ"));
    // The link points at a local file, guide.html, so its target is a file URL rather than a web
    // address.
    EXPECT_TRUE(link->GetTarget().startsWith(QStringLiteral("file://")));
    EXPECT_TRUE(link->GetTarget().endsWith(QStringLiteral("guide.html")));
    EXPECT_EQ(link->GetUnderlineMode(), 1);
    // Link and visited colours are the same blue, so a visited link keeps its colour; only
    // hovering turns it red.
    EXPECT_EQ(link->GetLinkColor(), MakeColorRef(0, 0, 238));
    EXPECT_EQ(link->GetVisitedColor(), MakeColorRef(0, 0, 238));
    EXPECT_EQ(link->GetHoverColor(), MakeColorRef(255, 0, 0));

    // The expected vector is compared in order, so this also fixes the order in which the controls
    // were registered for anchoring; DialogItemId maps each anchored widget back to its id.
    std::vector<int> anchored;
    for (const auto& entry : window->AnchoredEntries()) {
        anchored.push_back(DialogItemId(entry.window));
    }
    EXPECT_EQ(anchored, (std::vector<int>{kIdAddress, kIdAddScan, kIdStopScan, kIdExit, kIdClear, kIdRescan,
                                          kIdExport, kIdImport, kIdResultList, kIdLinkLabel, kIdStatus}));

    // Focus is only checked once the window is shown and active: the address field must be the one
    // that takes it.
    ASSERT_TRUE(ShowActive(*window));
    EXPECT_EQ(QApplication::focusWidget(), Find<QWidget>(*window, "urlEdit"));
}

// Every column is wide enough for its heading and for an eleven-character figure (or a seven-digit row
// number) at the window's first size, numbers line up on the right, and the last column takes the room
// that is left.
TEST_F(MainWindowTest, ListColumnsFitTheirFiguresAndSelectWholeRows) {
    // Ten cells of "471,189,000", the eleven-character figure the widths must hold; 298 then sets
    // the row number to the seven-digit "1000000".
    WriteStore({{"www.example.com", std::vector<std::string>(10, "471,189,000")}});
    auto window = MakeWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* list = Find<QTableView>(*window, "resultList");
    window->Core().SetCellText(0, 0, "1000000");
    const char* const headings[] = {"Id 序号",     "Url 网址",    "Google 评级", "Alexa 排名",
                                    "Google 收录", "Google 链接", "Google 模糊", "Google 精确",
                                    "Baidu 收录",  "Baidu 链接",  "Baidu 模糊",  "Baidu 精确"};
    // Smallest pixel width each column may have, index for index with the headings above.
    const int least[] = {60, 200, 80, 80, 80, 80, 100, 100, 80, 80, 100, 100};
    ASSERT_EQ(list->model()->columnCount(), 12);
    for (int column = 0; column < 12; ++column) {
        SCOPED_TRACE(column);
        EXPECT_EQ(list->model()->headerData(column, Qt::Horizontal).toString(),
                  QString::fromUtf8(headings[column]));
        EXPECT_GE(list->columnWidth(column), least[column]);
        // sectionSizeHint is the width the heading's own text needs, so a column narrower than
        // this would cut its heading.
        EXPECT_LE(list->horizontalHeader()->sectionSizeHint(column), list->columnWidth(column));
        const Qt::Alignment alignment =
            list->model()->index(0, column).data(Qt::TextAlignmentRole).value<Qt::Alignment>();
        // Column 1 holds the address, the only left-aligned column, and it is skipped for the
        // delegate check as well.
        if (column == 1) {
            EXPECT_TRUE(alignment & Qt::AlignLeft);
            continue;
        }
        EXPECT_TRUE(alignment & Qt::AlignRight);
        // What the view's delegate needs to draw the cell's text whole, and the grid line.
        QStyleOptionViewItem option;
        option.initFrom(list->viewport());
        option.widget = list;
        const QModelIndex cell = list->model()->index(0, column);
        EXPECT_LE(list->itemDelegateForIndex(cell)->sizeHint(option, cell).width() + 1,
                  list->columnWidth(column));
    }
    EXPECT_TRUE(list->horizontalHeader()->stretchLastSection());
    // Wider than every column together: the last column reaches the list's right edge.
    window->resize(list->horizontalHeader()->length() + 400, window->height());
    // The layout follows the resize through events, so the test polls until section 11 ends
    // exactly at the viewport's right edge.
    ASSERT_TRUE(WaitFor([&] {
        QHeaderView* header = list->horizontalHeader();
        return header->sectionViewportPosition(11) + header->sectionSize(11) == list->viewport()->width();
    }));
    EXPECT_TRUE(list->showGrid());
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_TRUE(list->horizontalHeader()->sectionsClickable()); // the headings sort the view
}

// Anchoring: the buttons move right by the width gained, the field stretches across, the list
// stretches both ways, the status line moves down and stretches, and the progress bar and the
// address label stay put.
TEST_F(MainWindowTest, WideningMovesTheButtonsAndStretchesFieldListAndStatus) {
    auto window = MakeWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QSize initial = window->size();
    // Every control's geometry before the resize, keyed by object name, to compare against after
    // it.
    std::map<std::string, QRect> before;
    for (const ControlEntry& control : kMainDialogControls) {
        before[control.objectName] = window->ItemById(control.id)->geometry();
    }
    constexpr int dx = 120;
    constexpr int dy = 80;
    window->resize(initial + QSize(dx, dy));
    // The window's size and its controls' positions change in separate steps, so the test waits
    // first for the size, then for exitButton to leave its old place.
    ASSERT_TRUE(WaitFor([&] { return window->size() == initial + QSize(dx, dy); }));
    ASSERT_TRUE(
        WaitFor([&] { return Find<QWidget>(*window, "exitButton")->geometry() != before["exitButton"]; }));

    for (const char* button : {"addScanButton", "importListButton", "exportResultsButton", "rescanButton",
                               "clearResultsButton", "stopScanButton", "exitButton"}) {
        SCOPED_TRACE(button);
        EXPECT_EQ(Find<QWidget>(*window, button)->geometry(), before[button].translated(dx, 0));
    }
    EXPECT_EQ(Find<QWidget>(*window, "urlEdit")->geometry(), before["urlEdit"].adjusted(0, 0, dx, 0));
    EXPECT_EQ(Find<QWidget>(*window, "resultList")->geometry(), before["resultList"].adjusted(0, 0, dx, dy));
    EXPECT_EQ(Find<QWidget>(*window, "statusLine")->geometry(),
              before["statusLine"].translated(0, dy).adjusted(0, 0, dx, 0));
    // Only the link's bottom-right corner is compared: it follows the window's bottom-right corner
    // by dx and dy, while its left edge may shift as the label fits itself to its text.
    EXPECT_EQ(Find<QWidget>(*window, "linkLabel")->geometry().bottomRight(),
              before["linkLabel"].translated(dx, dy).bottomRight());
    EXPECT_EQ(Find<QWidget>(*window, "progressBar")->geometry(), before["progressBar"]);
    EXPECT_EQ(Find<QWidget>(*window, "urlLabel")->geometry(), before["urlLabel"]);

    // Never smaller than it started.
    EXPECT_EQ(window->minimumSize(), initial);
    // minimumSize equals the first size, so a smaller resize is clamped back to it.
    window->resize(initial - QSize(50, 50));
    EXPECT_EQ(window->size(), initial);
}

// The Ok answer is queued so the prompts seam records the error message instead of opening a real
// box.
TEST_F(MainWindowTest, AddWithAnEmptyFieldShowsTheErrorAndAddsNothing) {
    auto window = MakeWindow();
    window->Prompts().SetNextAnswer(MessageResult::Ok);
    Find<QPushButton>(*window, "addScanButton")->click();
    ASSERT_EQ(window->Prompts().Messages().size(), 1U);
    const auto& shown = window->Prompts().Messages().front();
    EXPECT_EQ(shown.text, QStringLiteral("Please Enter URL 请输入网址"));
    EXPECT_EQ(shown.title, QStringLiteral("Error 错误"));
    EXPECT_EQ(shown.buttons, MessageButtons::Ok);
    EXPECT_EQ(shown.icon, MessageIcon::Error);
    // The rejected add leaves the list empty and Add enabled, so no run was started.
    EXPECT_EQ(window->Core().RowCount(), 0);
    EXPECT_TRUE(Find<QPushButton>(*window, "addScanButton")->isEnabled());
}

// Enter in the address field acts as Add and Scan: one row numbered 1, all ten figure cells filled
// from the simulator, and the field emptied.
TEST_F(MainWindowTest, EnterInTheFieldChecksTheAddressIntoAllTenCells) {
    auto window = MakeWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QSignalSpy finished(window.get(), &CRANQDlg::runFinished);
    auto* field = Find<QLineEdit>(*window, "urlEdit");
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("www.example.com"));
    QTest::keyClick(field, Qt::Key_Return);

    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
    ASSERT_EQ(window->Core().RowCount(), 1);
    EXPECT_EQ(window->Core().CellText(0, 0), "1");
    EXPECT_EQ(window->Core().CellText(0, 1), "www.example.com");
    const std::vector<std::string> figures = Figures(*window, 0);
    EXPECT_EQ(figures, ExpectedFigures("www.example.com"));
    for (const std::string& figure : figures) {
        EXPECT_FALSE(figure.empty());
    }
    EXPECT_EQ(Find<QLabel>(*window, "statusLine")->text(), QStringLiteral("OK"));
    EXPECT_TRUE(field->text().isEmpty());
    // One row of ten cells gives a progress range of 0 to 10, and a finished run leaves the
    // position at its upper end.
    EXPECT_EQ(window->ProgressLower(), 0);
    EXPECT_EQ(window->ProgressUpper(), 10);
    EXPECT_EQ(window->ProgressPos(), 10);
    EXPECT_EQ(Find<QProgressBar>(*window, "progressBar")->value(), 10);
    // After the run every input is enabled again; the stop button is not in this list.
    for (const char* input : {"addScanButton", "importListButton", "exportResultsButton", "rescanButton",
                              "clearResultsButton", "urlEdit"}) {
        EXPECT_TRUE(Find<QWidget>(*window, input)->isEnabled()) << input;
    }
}

TEST_F(MainWindowTest, ChineseAddressIsKeptAsGbkAndShownAsTyped) {
    auto window = MakeWindow();
    QSignalSpy finished(window.get(), &CRANQDlg::runFinished);
    Find<QLineEdit>(*window, "urlEdit")->setText(QStringLiteral("例子.中国"));
    Find<QPushButton>(*window, "addScanButton")->click();
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
    // Core keeps the address as GBK bytes (Gbk converts the expected text), while the model
    // converts them back so the view shows the typed Unicode text.
    EXPECT_EQ(window->Core().CellText(0, 1), Gbk("例子.中国"));
    EXPECT_EQ(window->Model().data(window->Model().index(0, 1)).toString(), QStringLiteral("例子.中国"));
}

TEST_F(MainWindowTest, StoreIsLoadedAtStartWithStoredNumbers) {
    // Three sections in CRLF text; section 2 has no URL line, and the loader drops it, so two rows
    // remain and keep their section numbers 1 and 3.
    WriteFileBytes(storePath_, "[RESULT]\r\nCOUNT=3\r\n[1]\r\nURL=a.example\r\nGPR=4\r\nAPR=1,234\r\n"
                               "[2]\r\nGPR=9\r\n[3]\r\nURL=c.example\r\n");
    auto window = MakeWindow();
    ASSERT_EQ(window->Core().RowCount(), 2);
    EXPECT_EQ(Column(*window, 0), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(Column(*window, 1), (std::vector<std::string>{"a.example", "c.example"}));
    // APR's value lands in column 3 as stored, separators included.
    EXPECT_EQ(window->Core().CellText(0, 3), "1,234");
    EXPECT_EQ(Find<QTableView>(*window, "resultList")->model()->rowCount(), 2);
}

TEST_F(MainWindowTest, StopDuringARunThenRescanAsksToKeepCheckingAndResumes) {
    ServiceSimulator::Options slow;
    // 20 ms of simulator latency per answer keeps the run going long enough for Stop to land in
    // the middle of it.
    slow.latencyMs = 20;
    RestartSimulator(slow);
    WriteStore({{"a.example", {}}, {"b.example", {}}, {"c.example", {}}, {"d.example", {}}});
    auto window = MakeWindow();
    QSignalSpy finished(window.get(), &CRANQDlg::runFinished);

    Find<QPushButton>(*window, "rescanButton")->click();
    // With nothing selected and no interrupted run, Rescan asks no question and starts at once.
    EXPECT_TRUE(window->Prompts().Messages().empty()); // nothing selected, nothing interrupted
    EXPECT_FALSE(Find<QPushButton>(*window, "addScanButton")->isEnabled());
    // Waiting for a figure in row 1 makes sure row 0 is done before Stop, so ResumeRow is at least
    // 1.
    ASSERT_TRUE(WaitFor([&] { return !window->Core().CellText(1, 3).empty(); }));
    Find<QPushButton>(*window, "stopScanButton")->click();
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));

    EXPECT_FALSE(window->Core().RunComplete());
    const int stoppedAt = window->Core().ResumeRow();
    EXPECT_GE(stoppedAt, 1);
    EXPECT_LT(stoppedAt, 4);
    // Row 3 is the last of four, so a stop before the end leaves it without figures.
    EXPECT_EQ(Figures(*window, 3), kNoFigures);
    EXPECT_TRUE(Find<QLabel>(*window, "statusLine")->text().startsWith(QStringLiteral("Stopped")));

    // Yes to the keep-checking question resumes from ResumeRow instead of starting over.
    window->Prompts().SetNextAnswer(MessageResult::Yes);
    Find<QPushButton>(*window, "rescanButton")->click();
    ASSERT_EQ(window->Prompts().Messages().size(), 1U);
    EXPECT_EQ(window->Prompts().Messages()[0].text, QStringLiteral("Keep Checking 继续扫描?"));
    EXPECT_EQ(window->Prompts().Messages()[0].title, QStringLiteral("Tips 提示"));
    EXPECT_EQ(window->Prompts().Messages()[0].buttons, MessageButtons::YesNoCancel);
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 2; }));
    // The resumed pass counts the rows checked before the stop as done.
    EXPECT_EQ(window->ProgressUpper(), 4 * 10);
    EXPECT_EQ(Find<QProgressBar>(*window, "progressBar")->text(), QStringLiteral("40/40"));
    for (int row = stoppedAt; row < 4; ++row) {
        EXPECT_EQ(Figures(*window, row), ExpectedFigures(window->Core().CellText(row, 1))) << row;
    }
    EXPECT_TRUE(window->Core().RunComplete());
    // A complete run resets ResumeRow to 0.
    EXPECT_EQ(window->Core().ResumeRow(), 0);
}

TEST_F(MainWindowTest, RescanOfSelectedRowsChecksOnlyThose) {
    WriteStore(
        {{"a.example", {}}, {"b.example", {}}, {"c.example", {}}, {"d.example", {}}, {"e.example", {}}});
    auto window = MakeWindow();
    QSignalSpy finished(window.get(), &CRANQDlg::runFinished);
    // Rows 1 and 3 selected; the queued Yes answers the selected-only question.
    SelectRows(*window, {1, 3});
    window->Prompts().SetNextAnswer(MessageResult::Yes);
    Find<QPushButton>(*window, "rescanButton")->click();
    ASSERT_EQ(window->Prompts().Messages().size(), 1U);
    EXPECT_EQ(window->Prompts().Messages()[0].text,
              QStringLiteral("Only Checking Selected Item 只扫描选中的项?"));
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));

    // 2 selected rows times 10 cells = 20 steps.
    EXPECT_EQ(window->ProgressUpper(), 20);
    EXPECT_EQ(window->ProgressPos(), 20);
    EXPECT_EQ(Figures(*window, 1), ExpectedFigures("b.example"));
    EXPECT_EQ(Figures(*window, 3), ExpectedFigures("d.example"));
    for (const int row : {0, 2, 4}) {
        EXPECT_EQ(Figures(*window, row), kNoFigures) << row;
    }
    // The run ended before the last row: it counts as interrupted after the last selected one.
    EXPECT_FALSE(window->Core().RunComplete());
    // Row 3 was the last selected, so the run counts as interrupted with row 4 next.
    EXPECT_EQ(window->Core().ResumeRow(), 4);
}

TEST_F(MainWindowTest, ImportAddsNewAddressesAndChecksThem) {
    WriteStore({{"old.example", {"1"}}});
    auto window = MakeWindow();
    QSignalSpy finished(window.get(), &CRANQDlg::runFinished);
    const std::string list = dir_.File("sites.txt");
    // Mixed line endings, a duplicate differing only in case, the stored address in other case and
    // a blank line: only a.example and b.example become new rows, numbered on after the stored
    // row.
    WriteFileBytes(list, "a.example\r\nA.EXAMPLE\nOLD.example\n\nb.example\n");
    window->Prompts().SetNextFileName(QString::fromStdString(list));
    Find<QPushButton>(*window, "importListButton")->click();

    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
    EXPECT_EQ(Column(*window, 0), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(Column(*window, 1), (std::vector<std::string>{"old.example", "a.example", "b.example"}));
    // Only the two new rows are checked: 2 times 10 cells.
    EXPECT_EQ(window->ProgressUpper(), 20);
    EXPECT_EQ(Figures(*window, 1), ExpectedFigures("a.example"));
    EXPECT_EQ(Figures(*window, 2), ExpectedFigures("b.example"));
    EXPECT_EQ(window->Core().CellText(0, 2), "1"); // the old row is not checked again

    // A cancelled file dialog changes nothing.
    window->Prompts().SetNextFileName(QString());
    Find<QPushButton>(*window, "importListButton")->click();
    EXPECT_EQ(window->Core().RowCount(), 3);
}

// A file that would never end is refused before anything changes, and the status line says why.
TEST_F(MainWindowTest, ImportOfADeviceIsRefusedInTheStatusLine) {
    WriteStore({{"old.example", {"1"}}});
    auto window = MakeWindow();
    // /dev/zero is a character device that never ends; the import refuses it by its file type
    // before reading.
    window->Prompts().SetNextFileName(QStringLiteral("/dev/zero"));
    Find<QPushButton>(*window, "importListButton")->click();
    // The import runs in the background, so the test polls IsImporting before checking that
    // nothing changed.
    ASSERT_TRUE(WaitFor([&] { return !window->Core().IsImporting(); }));
    EXPECT_EQ(window->Core().RowCount(), 1);
    EXPECT_EQ(Find<QLabel>(*window, "statusLine")->text(),
              QStringLiteral("Import refused: not a regular file but a character device"));
    EXPECT_TRUE(Find<QPushButton>(*window, "importListButton")->isEnabled()); // no run started
}

TEST_F(MainWindowTest, ExportWritesTheCsvBytes) {
    WriteStore({{"abc", {"3", "12,345"}}, {"x,y", {"", "", "1,234,567"}}});
    auto window = MakeWindow();
    const std::string csv = dir_.File("out.csv");
    window->Prompts().SetNextFileName(QString::fromStdString(csv));
    Find<QPushButton>(*window, "exportResultsButton")->click();
    // The heading row is GBK, lines end in CRLF, the address is quoted so "x,y" stays one field,
    // figures lose their thousands separators (12,345 becomes 12345) and empty cells stay empty.
    const std::string expected =
        Gbk("Id 序号,Url 网址,Google 评级,Alexa 排名,Google 收录,Google 链接,Google 模糊,"
            "Google 精确,Baidu 收录,Baidu 链接,Baidu 模糊,Baidu 精确") +
        "\r\n1,\"abc\",3,12345,,,,,,,,\r\n2,\"x,y\",,,1234567,,,,,,,\r\n";
    EXPECT_EQ(ReadFileBytes(csv), expected);
}

TEST_F(MainWindowTest, ContextMenuRemovesSelectedCurrentAndAllRowsAndRenumbers) {
    WriteStore({{"a", {}}, {"b", {}}, {"c", {}}, {"d", {}}, {"e", {}}});
    auto window = MakeWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    // Rows 1 and 3 (b and d) are selected; the queued choice answers the menu the right-click
    // opens on row 0.
    SelectRows(*window, {1, 3});
    window->Prompts().SetNextMenuChoice(kCmdRemoveSelected);
    RightClickList(*window, 0);
    ASSERT_EQ(window->Prompts().Menus().size(), 1U);
    const auto& items = window->Prompts().Menus()[0].items;
    // The three removals; a separator and the history of the row under the pointer; a separator and
    // the About box.
    ASSERT_EQ(items.size(), 7U);
    EXPECT_EQ(items[0], std::make_pair(kCmdRemoveSelected,
                                       QStringLiteral("Remove All Selected Items 删除全部选中的项")));
    EXPECT_EQ(items[1],
              std::make_pair(kCmdRemoveCurrent, QStringLiteral("Remove Selected Item 删除当前选中的项")));
    EXPECT_EQ(items[2], std::make_pair(kCmdRemoveAll, QStringLiteral("Remove All 删除所有项")));
    // Separators are recorded as command 0 with empty text.
    EXPECT_EQ(items[3], std::make_pair(0, QString()));
    EXPECT_EQ(items[4], std::make_pair(CRANQDlg::kCmdShowHistory, QStringLiteral("History… 历史")));
    EXPECT_EQ(items[5], std::make_pair(0, QString()));
    EXPECT_EQ(items[6], std::make_pair(kCmdAbout, QStringLiteral("About RANQ(&A)...")));
    EXPECT_EQ(Column(*window, 1), (std::vector<std::string>{"a", "c", "e"}));
    EXPECT_EQ(Column(*window, 0), (std::vector<std::string>{"1", "2", "3"}));
    // Removing rows leaves no run to resume: RunComplete is true and ResumeRow 0.
    EXPECT_TRUE(window->Core().RunComplete());
    EXPECT_EQ(window->Core().ResumeRow(), 0);

    window->Prompts().SetNextMenuChoice(kCmdRemoveCurrent);
    // Right-clicking row 1 (c after the first removal) makes it the current row that RemoveCurrent
    // takes.
    RightClickList(*window, 1);
    EXPECT_EQ(Column(*window, 1), (std::vector<std::string>{"a", "e"}));
    EXPECT_EQ(Column(*window, 0), (std::vector<std::string>{"1", "2"}));

    // Below the last row: the menu opens, and removing the current row does nothing.
    window->Prompts().SetNextMenuChoice(kCmdRemoveCurrent);
    // -1 right-clicks below the last row; this is the third menu so far, with the history item and
    // its separator left out.
    RightClickList(*window, -1);
    ASSERT_EQ(window->Prompts().Menus().size(), 3U);
    EXPECT_EQ(window->Prompts().Menus()[2].items.size(), 5U); // no row, no history: removals and About
    EXPECT_EQ(window->Core().RowCount(), 2);

    window->Prompts().SetNextMenuChoice(kCmdRemoveAll);
    RightClickList(*window, 0);
    EXPECT_EQ(window->Core().RowCount(), 0);

    // An empty list opens no menu.
    RightClickList(*window, -1);
    // The count stays at 4: the right-click on the empty list recorded no menu.
    EXPECT_EQ(window->Prompts().Menus().size(), 4U);
}

TEST_F(MainWindowTest, ContextMenuIsRefusedDuringARun) {
    ServiceSimulator::Options slow;
    slow.latencyMs = 50;
    RestartSimulator(slow);
    WriteStore({{"a.example", {}}, {"b.example", {}}});
    auto window = MakeWindow();
    QSignalSpy finished(window.get(), &CRANQDlg::runFinished);
    // The 50 ms latency keeps the run busy while the list is right-clicked; Stop and the wait then
    // end the run before the window is destroyed.
    Find<QPushButton>(*window, "rescanButton")->click();
    RightClickList(*window, 0);
    EXPECT_TRUE(window->Prompts().Menus().empty());
    Find<QPushButton>(*window, "stopScanButton")->click();
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
}

TEST_F(MainWindowTest, ClearEmptiesListStatusAndProgress) {
    WriteStore({{"a.example", {}}});
    auto window = MakeWindow();
    QSignalSpy finished(window.get(), &CRANQDlg::runFinished);
    Find<QPushButton>(*window, "rescanButton")->click();
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
    ASSERT_EQ(Find<QLabel>(*window, "statusLine")->text(), QStringLiteral("OK"));

    // Clear empties the rows and also resets the status text and the progress range and position
    // to 0.
    Find<QPushButton>(*window, "clearResultsButton")->click();
    EXPECT_EQ(window->Core().RowCount(), 0);
    EXPECT_TRUE(Find<QLabel>(*window, "statusLine")->text().isEmpty());
    EXPECT_EQ(window->ProgressUpper(), 0);
    EXPECT_EQ(window->ProgressPos(), 0);
    EXPECT_EQ(Find<QProgressBar>(*window, "progressBar")->value(), 0);
}

TEST_F(MainWindowTest, AboutOpensFromF1AndFromTheWindowMenu) {
    auto window = MakeWindow();
    ASSERT_TRUE(ShowActive(*window));
    // The timer is queued before the key that opens the About box; it fires inside the box's modal
    // loop, reads the caption and both lines into the caller's variables, and presses Escape so
    // the blocking call returns.
    const auto closeAboutBox = [](QString& caption, QStringList& lines) {
        QTimer::singleShot(0, [&caption, &lines] {
            QWidget* modal = QApplication::activeModalWidget();
            // If no About box is the active modal widget, nothing is read or pressed, and the
            // caption left empty makes the checks below fail.
            if (modal == nullptr || modal->objectName() != QStringLiteral("aboutDialog")) {
                return;
            }
            caption = modal->windowTitle();
            for (const char* name : {"aboutProductLine", "aboutMakerLine"}) {
                lines << modal->findChild<QLabel*>(QString::fromLatin1(name))->text();
            }
            EXPECT_FALSE(modal->findChild<QLabel*>(QStringLiteral("aboutIcon"))->pixmap().isNull());
            QTest::keyClick(modal, Qt::Key_Escape);
        });
    };

    QString caption;
    QStringList lines;
    closeAboutBox(caption, lines);
    QTest::keyClick(window.get(), Qt::Key_F1);
    EXPECT_EQ(caption, QStringLiteral("About RANQ"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("RANQ v1.0"));
    EXPECT_FALSE(lines[1].isEmpty());

    caption.clear();
    lines.clear();
    window->Prompts().SetNextMenuChoice(kCmdAbout);
    closeAboutBox(caption, lines);
    auto* progress = Find<QWidget>(*window, "progressBar");
    // A context-menu event on the progress bar, outside the list, opens the window menu, whose
    // first item is About.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), progress->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(progress, &event);
    ASSERT_EQ(window->Prompts().Menus().size(), 1U);
    EXPECT_EQ(window->Prompts().Menus()[0].items.front().second, QStringLiteral("About RANQ(&A)..."));
    EXPECT_EQ(caption, QStringLiteral("About RANQ"));
    EXPECT_TRUE(window->isVisible()); // the About box closed, the window stays
}

TEST_F(MainWindowTest, ExitDuringARunClosesAndSavesTheStore) {
    ServiceSimulator::Options slow;
    slow.latencyMs = 100;
    RestartSimulator(slow);
    WriteStore({{"a.example", {}}, {"b.example", {}}, {"c.example", {}}});
    // The latency of 100 ms per answer keeps the run going when Exit is pressed.
    auto window = MakeWindow(100ms);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    Find<QPushButton>(*window, "rescanButton")->click();
    ASSERT_TRUE(WaitFor([&] { return !window->Core().CellText(0, 2).empty(); }));
    // Overwriting the store with "stale" means any store content read afterwards must come from
    // the save on exit.
    WriteFileBytes(storePath_, "stale");

    Find<QPushButton>(*window, "exitButton")->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->Core().IsDetached());
    const std::string saved = ReadFileBytes(storePath_);
    // rfind at position 0 is a starts-with test: the saved store counts all three rows though the
    // run was cut short.
    EXPECT_EQ(saved.rfind("[RESULT]\r\nCOUNT=3\r\n", 0), 0U) << saved;
    EXPECT_NE(saved.find("URL=c.example"), std::string::npos);
    // Late calls of the stopping worker are skipped; destroying the window joins it without a hang.
    window.reset();
}

TEST_F(MainWindowTest, EscapeClosesTheIdleWindowAndSaves) {
    WriteStore({{"kept.example", {"5"}}});
    auto window = MakeWindow(1ms);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QSignalSpy rejected(window.get(), &QDialog::rejected);
    // Escape on the idle window rejects the dialog once and hides it.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_FALSE(window->isVisible());
    // The store holds exactly StoreText of the one row, byte for byte.
    EXPECT_EQ(ReadFileBytes(storePath_), StoreText({{"kept.example", {"5"}}}));
}

TEST_F(MainWindowTest, TerminationSignalClosesTheWindowAsExitDoes) {
    // Shutting down, Ctrl+C in the starting terminal, and closing that terminal.
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        // The store is removed first, so the address found after exit can only come from the save
        // made on exit.
        std::filesystem::remove(storePath_);
        auto window = MakeWindow(1ms);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The row is added without starting a run, so the window is idle when the signal arrives.
        window->Core().AddAddressRow("signal.example");
        CTerminationSignals termination;
        ASSERT_TRUE(termination.Install());
        int received = 0;
        // The handler stands in for the application's wiring: it records the signal number and
        // asks the window to exit as the Exit button would.
        QObject::connect(&termination, &CTerminationSignals::terminationRequested, window.get(),
                         [&window, &received](int number) {
                             received = number;
                             window->RequestExit();
                         });
        // std::raise sends the signal to this process; the request reaches the window through the
        // event loop, so the test polls until the window is hidden.
        ASSERT_EQ(std::raise(signalNumber), 0);
        ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }));
        EXPECT_EQ(received, signalNumber);
        EXPECT_NE(ReadFileBytes(storePath_).find("URL=signal.example"), std::string::npos);
    }
}

TEST_F(MainWindowTest, AHangUpIgnoredFromTheStartLeavesTheWindowOpen) {
    // SIGHUP is set to be ignored before Install, so the installer finds it ignored and must leave
    // it that way.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &previous), 0); // as under nohup
    auto window = MakeWindow(1ms);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    {
        CTerminationSignals termination;
        ASSERT_TRUE(termination.Install());
        QSignalSpy requested(&termination, &CTerminationSignals::terminationRequested);
        ASSERT_EQ(std::raise(SIGHUP), 0);
        // No request arrives within 200 ms: the ignored hangup did nothing.
        EXPECT_FALSE(requested.wait(200));
        EXPECT_TRUE(window->isVisible());
    }
    struct sigaction after {};
    ::sigaction(SIGHUP, &previous, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN); // the handlers in place before were put back
}

TEST_F(MainWindowTest, TerminationWhileAQuestionIsOpenCancelsItThenExits) {
    WriteStore({{"a.example", {}}});
    auto window = MakeWindow(1ms);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // A real message box: the selected-only question of Rescan, closed by the termination request.
    window->Core().OnListItemChanged();
    // Selecting row 0 makes Rescan ask the selected-only question, which this test lets open as a
    // real message box.
    SelectRows(*window, {0});
    // Runs inside the question's modal loop: it waits up to 5000 ms for the box, then requests
    // exit, which has to close the box for the click below to return.
    QTimer::singleShot(0, window.get(), [&window] {
        ASSERT_TRUE(WaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000));
        window->RequestExit();
    });
    Find<QPushButton>(*window, "rescanButton")->click();
    EXPECT_FALSE(window->isVisible());
    // The question was cancelled, so no row was checked and no worker is left running.
    EXPECT_EQ(Figures(*window, 0), kNoFigures); // cancelled: no run started
    EXPECT_FALSE(window->Core().IsWorkerRunning());
}

} // namespace
} // namespace ranq::test
