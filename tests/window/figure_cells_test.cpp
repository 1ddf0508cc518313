// The window's failed figures: the mark and the tooltip of an empty cell whose query failed, cells of a
// store without outcomes drawn as before, the run's summary in the status line, and the settings file.
#include "tests/window/window_test_support.h"

#include "window/figure_cell_delegate.h"
#include "window/result_list_model.h"

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolTip>

namespace ranq::test {
namespace {

using Mark = CFigureCellDelegate::Mark;

constexpr int kGPR = 2;
constexpr int kGSite = 4;
constexpr int kGS2 = 7;
constexpr int kBS2 = 11;

class FigureCellsTest : public WindowTest {
protected:
    // Checks the addresses one by one through the address field, as a user would.
    static void Check(CRANQDlg& window, std::initializer_list<const char*> addresses) {
        QSignalSpy finished(&window, &CRANQDlg::runFinished);
        int runs = 0;
        for (const char* address : addresses) {
            Find<QLineEdit>(window, "urlEdit")->setText(QString::fromUtf8(address));
            Find<QPushButton>(window, "addScanButton")->click();
            ++runs;
            ASSERT_TRUE(WaitFor([&] { return finished.count() == runs; }));
        }
    }
    static CFigureCellDelegate& Delegate(CRANQDlg& window) {
        auto* delegate =
            qobject_cast<CFigureCellDelegate*>(Find<QTableView>(window, "resultList")->itemDelegate());
        EXPECT_NE(delegate, nullptr);
        return *delegate;
    }
    static QModelIndex Cell(CRANQDlg& window, int row, int column) {
        return Find<QTableView>(window, "resultList")->model()->index(row, column);
    }
    static QString Status(CRANQDlg& window) { return Find<QLabel>(window, "statusLine")->text(); }

    // The colour the delegate leaves in the corner of a cell painted on white.
    static QColor PaintedCorner(CRANQDlg& window, const QModelIndex& index) {
        QImage image(80, 20, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.initFrom(Find<QTableView>(window, "resultList"));
        option.widget = Find<QTableView>(window, "resultList");
        option.rect = image.rect();
        option.state &= ~QStyle::State_Selected;
        Delegate(window).paint(&painter, option, index);
        painter.end();
        return image.pixelColor(2, 2);
    }
};

// Google refuses: its first three cells are marked as failed and say why, the fourth as left out; the
// cells keep their empty text; found figures are drawn as any cell; the status line sums the run up.
TEST_F(FigureCellsTest, AFailedFigureIsMarkedAndItsTooltipSaysWhy) {
    ServiceSimulator::Options blocking;
    blocking.block[SimulatedService::Google] = Refusal::Status429;
    RestartSimulator(blocking);
    auto window = MakeWindow();
    Check(*window, {"a.example"});
    CFigureCellDelegate& delegate = Delegate(*window);

    EXPECT_EQ(delegate.MarkAt(Cell(*window, 0, kGSite)), Mark::Failed);
    EXPECT_EQ(delegate.ToolTipAt(Cell(*window, 0, kGSite)),
              QStringLiteral("blocked by the service: HTTP 429"));
    EXPECT_EQ(delegate.MarkAt(Cell(*window, 0, kGS2)), Mark::NotAsked);
    EXPECT_EQ(delegate.ToolTipAt(Cell(*window, 0, kGS2)),
              QStringLiteral("skipped: the service did not answer earlier in this run"));
    for (const int column : {0, 1, kGPR, kBS2}) {
        SCOPED_TRACE(column);
        EXPECT_EQ(delegate.MarkAt(Cell(*window, 0, column)), Mark::None);
        EXPECT_TRUE(delegate.ToolTipAt(Cell(*window, 0, column)).isEmpty());
    }
    // The mark is drawn, not written: the model gives the cell's text as it is.
    EXPECT_EQ(window->Model().data(window->Model().index(0, kGSite)).toString(), QString());
    EXPECT_EQ(window->Core().CellText(0, kGSite), "");

    const QColor white(Qt::white);
    EXPECT_NE(PaintedCorner(*window, Cell(*window, 0, kGSite)), white);
    EXPECT_NE(PaintedCorner(*window, Cell(*window, 0, kGS2)),
              PaintedCorner(*window, Cell(*window, 0, kGSite)));
    EXPECT_EQ(PaintedCorner(*window, Cell(*window, 0, kBS2)), white);

    EXPECT_EQ(Status(*window), QStringLiteral("OK — 6 of 10 figures; Google: blocked 3, skipped 1"));

    // The view shows the reason when the pointer rests on the cell.
    auto* list = Find<QTableView>(*window, "resultList");
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    list->scrollTo(Cell(*window, 0, kGSite));
    const QPoint at = list->visualRect(Cell(*window, 0, kGSite)).center();
    QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("blocked by the service: HTTP 429"));
    QToolTip::hideText();
}

// Cells of a store written before outcomes were kept look as they always did.
TEST_F(FigureCellsTest, AStoreWithoutOutcomesShowsNoMarks) {
    WriteFileBytes(storePath_, StoreText({{"a.example", {"3", "", "1,234"}}, {"b.example", {}}}));
    auto window = MakeWindow();
    ASSERT_EQ(window->Core().RowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 12; ++column) {
            EXPECT_EQ(Delegate(*window).MarkAt(Cell(*window, row, column)), Mark::None);
            EXPECT_TRUE(Delegate(*window).ToolTipAt(Cell(*window, row, column)).isEmpty());
        }
    }
    EXPECT_EQ(PaintedCorner(*window, Cell(*window, 0, 3)), QColor(Qt::white));
}

// A run where everything is found ends on plain "OK".
TEST_F(FigureCellsTest, ARunWithEveryFigureFoundEndsOnOk) {
    auto window = MakeWindow();
    Check(*window, {"a.example", "b.example"});
    EXPECT_EQ(Status(*window), QStringLiteral("OK"));
}

// The settings file beside the store sets the runs' time-out; what is wrong with it is said once in the
// status line when the window opens.
TEST_F(FigureCellsTest, TheWindowTakesTheSettingsFileBesideTheStore) {
    WriteFileBytes(dir_.File("RANQ-settings.ini"),
                   "[Settings]\r\nQueryTimeout=1\r\nSkipDeadServices=maybe\r\n");
    ServiceSimulator::Options hanging;
    hanging.hang.insert(SimulatedService::Google);
    RestartSimulator(hanging);
    auto window = MakeWindow();
    EXPECT_EQ(Status(*window), QString::fromStdString(dir_.File("RANQ-settings.ini")) +
                                   QStringLiteral(": SkipDeadServices=\"maybe\" is not 1 or 0; using 1."));
    Check(*window, {"a.example"});
    EXPECT_EQ(Delegate(*window).ToolTipAt(Cell(*window, 0, kGSite)), QStringLiteral("no answer within 1 s"));
    EXPECT_EQ(Delegate(*window).MarkAt(Cell(*window, 0, kGS2)), Mark::NotAsked);
    EXPECT_EQ(Status(*window), QStringLiteral("OK — 6 of 10 figures; Google: network 3, skipped 1"));
}

} // namespace
} // namespace ranq::test
