// The history dialog with real widgets and a real chart on the offscreen platform.
#include "window/history_dialog.h"

#include "app/history_db.h"
#include "tests/support/temp_dir.h"

#include <QAbstractAxis>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ranq {
namespace {

// One day in milliseconds, the unit of HistoryTime.
constexpr HistoryTime kDay = 24LL * 3600 * 1000;
constexpr HistoryTime kStart = 1'714'521'600'000; // 2024-05-01T00:00:00Z

HistoryFigure Figure(int column, std::string text, Outcome outcome = Outcome::Ok, std::string detail = {}) {
    return HistoryFigure{column, std::move(text), QueryOutcome{outcome, std::move(detail)}};
}

class HistoryDialogTest : public ::testing::Test {
protected:
    // Writes through a separate HistoryDb that is closed when this method returns, so the dialog
    // later opens a file nobody holds.
    void Append(const std::vector<HistoryRowCheck>& rows) {
        HistoryOpen opened = HistoryDb::Open(path_, {});
        ASSERT_TRUE(opened.db) << opened.error;
        ASSERT_TRUE(opened.db->Append(rows).ok);
    }

    // Five daily checks of a.example:
    //   PageRank     4  4  5  5  6     one line
    //   Google site  10 -  1,000 0 20  blocked on day 2: two pieces; zero on day 4 sits on the floor
    //   Google fuzzy -  -  -  -  -     never a number: no line
    //   Baidu site   -  -  7  -  -     one lone point
    void AppendFiveDays() {
        // Texts for column 4 by day. Day 1's entry is replaced by a Blocked outcome below.
        const char* site[] = {"10", "", "1,000", "0", "20"};
        std::vector<HistoryRowCheck> rows;
        for (int day = 0; day < 5; ++day) {
            HistoryRowCheck row{"a.example", kStart + day * kDay, {}};
            // Days 0–1 give 4, days 2–3 give 5, day 4 gives 6.
            row.figures.push_back(Figure(2, day < 2 ? "4" : (day < 4 ? "5" : "6")));
            row.figures.push_back(day == 1 ? Figure(4, "", Outcome::Blocked, "HTTP 429")
                                           : Figure(4, site[day]));
            row.figures.push_back(Figure(6, "", Outcome::NotFound));
            // Only day 2 has a number. The Network failures on the other days leave this figure
            // with a single point.
            row.figures.push_back(day == 2 ? Figure(8, "7") : Figure(8, "", Outcome::Network, "no answer"));
            rows.push_back(row);
        }
        // A check of another address, which the dialog must leave out.
        rows.push_back({"other.example", kStart, {Figure(2, "9")}});
        Append(rows);
    }

    // Waits until the window is exposed, so layout and chart exist before the test inspects them.
    std::unique_ptr<CHistoryDialog> Open(const std::string& address) {
        auto dialog = std::make_unique<CHistoryDialog>(CHistoryDialog::Options{path_, address});
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }

    test::TempDir dir_;
    std::string path_ = dir_.File("RANQ-history.sqlite");
};

QList<QLineSeries*> Lines(const CHistoryDialog& dialog) {
    QList<QLineSeries*> lines;
    // A series that is not a QLineSeries becomes nullptr here, which the checks later catch.
    for (QAbstractSeries* series : dialog.findChild<QChartView*>("historyChart")->chart()->series()) {
        lines.push_back(qobject_cast<QLineSeries*>(series));
    }
    return lines;
}

TEST_F(HistoryDialogTest, DrawsOneLinePerNumericFigureBrokenWhereChecksFailed) {
    AppendFiveDays();
    const auto dialog = Open("A.EXAMPLE");
    // 5 checks × 4 figures of a.example. The lookup in capitals still finds them, and
    // other.example is left out.
    EXPECT_EQ(dialog->Records().size(), 20U);

    const QList<QLineSeries*> lines = Lines(*dialog);
    ASSERT_EQ(lines.size(), 4); // PageRank; Google site in two pieces; Baidu site's lone point
    struct Expected {
        int column;
        std::vector<QPointF> points;
    };
    const auto at = [](int day, double value) {
        return QPointF(static_cast<double>(kStart + day * kDay), value);
    };
    // Order of the chart's series: PageRank, the two Google pieces, then Baidu.
    const Expected expected[] = {
        {2, {at(0, 4), at(1, 4), at(2, 5), at(3, 5), at(4, 6)}},
        {4, {at(0, 10)}},
        {4, {at(2, 1000), at(3, 0.5), at(4, 20)}},
        {8, {at(2, 7)}},
    };
    for (int i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(lines[i], nullptr);
        EXPECT_EQ(lines[i]->property("figureColumn").toInt(), expected[i].column);
        const QList<QPointF> points = lines[i]->points();
        EXPECT_EQ(std::vector<QPointF>(points.begin(), points.end()), expected[i].points);
        EXPECT_EQ(lines[i]->pointsVisible(), expected[i].points.size() == 1); // a lone point is marked
    }
    EXPECT_EQ(lines[1]->name(), QStringLiteral("Google 收录"));
    // Both pieces of one figure share a colour, so they read as one line.
    EXPECT_EQ(lines[1]->pen().color(), lines[2]->pen().color());

    // One legend entry per figure, one axis for counts (logarithmic) and one for the PageRank.
    QChart* chart = dialog->findChild<QChartView*>("historyChart")->chart();
    int visibleMarkers = 0;
    for (QLegendMarker* marker : chart->legend()->markers()) {
        visibleMarkers += marker->isVisible() ? 1 : 0;
    }
    // Three figures have numbers, so three markers show: the second Google piece's marker is
    // hidden.
    EXPECT_EQ(visibleMarkers, 3);
    // Index 1 is the second attached axis; value() returns null when it is missing, which the next
    // check catches.
    auto* counts = qobject_cast<QLogValueAxis*>(lines[1]->attachedAxes().value(1));
    ASSERT_NE(counts, nullptr);
    // The log axis must reach down to 0.5, where the zero is drawn, and up to 1,000.
    EXPECT_LE(counts->min(), 0.5);
    EXPECT_GE(counts->max(), 1000);
    auto* pageRank = qobject_cast<QValueAxis*>(lines[0]->attachedAxes().value(1));
    ASSERT_NE(pageRank, nullptr);
    EXPECT_EQ(pageRank->max(), 10);
}

TEST_F(HistoryDialogTest, ListsTheRawRecordsNewestFirstWithReasonsForFailures) {
    AppendFiveDays();
    const auto dialog = Open("a.example");
    const auto* table = dialog->findChild<QTableWidget*>("historyTable");
    ASSERT_NE(table, nullptr);
    // One row per check and five columns: PageRank is column 1 and Google site column 2.
    ASSERT_EQ(table->rowCount(), 5);
    ASSERT_EQ(table->columnCount(), 5);
    EXPECT_EQ(table->horizontalHeaderItem(2)->text(), QStringLiteral("Google 收录"));
    // Row 0 is day 4, so row 2 is day 2 and row 3 is day 1, the blocked check.
    EXPECT_EQ(table->item(0, 1)->text(), "6");     // newest first
    EXPECT_EQ(table->item(2, 2)->text(), "1,000"); // as the service printed it
    EXPECT_EQ(table->item(3, 2)->text(), "-");
    EXPECT_NE(table->item(3, 2)->toolTip().indexOf("HTTP 429"), -1)
        << table->item(3, 2)->toolTip().toStdString();
    // Row 4 is day 0; column 3 holds the figure that was never a number.
    EXPECT_EQ(table->item(4, 3)->text(), "-");
    EXPECT_NE(dialog->findChild<QLabel*>("historyStatus")->text().indexOf("5 checks"), -1);
}

TEST_F(HistoryDialogTest, ExportsTheRecordsAsCsvInUtf8) {
    AppendFiveDays();
    const auto dialog = Open("a.example");
    const std::string file = dir_.File("export.csv");
    QString suggested;
    // Replaces the file dialog with a callback that records the suggested name and returns a fixed
    // path, so no modal window opens.
    dialog->SetExportChooser([&](QWidget*, const QString& name) {
        suggested = name;
        return QString::fromStdString(file);
    });
    auto* button = dialog->findChild<QPushButton*>("historyExport");
    ASSERT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(suggested, "RANQ-history.csv");
    const std::string csv = test::ReadFileBytes(file);
    // A UTF-8 byte order mark, then the header, with CRLF line ends.
    EXPECT_TRUE(csv.starts_with("\xEF\xBB\xBFtime_utc,address,column,figure,text,value,outcome,detail\r\n"))
        << csv;
    // The header plus 20 records gives 21 line ends.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 21);
    // Day 2's Google site: the text is quoted because it contains a comma, the parsed value is
    // 1000 and the detail is empty.
    EXPECT_NE(csv.find("2024-05-03T00:00:00Z,a.example,4,GSite,\"1,000\",1000,ok,\r\n"), std::string::npos);
    EXPECT_NE(dialog->findChild<QLabel*>("historyStatus")->text().indexOf("Exported 20 records"), -1);

    // A place that cannot be written is told in the status line.
    EXPECT_FALSE(dialog->ExportTo(QString::fromStdString(dir_.File("no/such/dir/x.csv"))));
    EXPECT_NE(dialog->findChild<QLabel*>("historyStatus")->text().indexOf("Export failed"), -1);
}

TEST_F(HistoryDialogTest, OpensWithoutAHistoryOrOnAFileItCannotRead) {
    {
        // With no file, the dialog shows no lines and no rows and disables export.
        const auto dialog = Open("a.example");
        EXPECT_TRUE(Lines(*dialog).isEmpty());
        EXPECT_FALSE(dialog->findChild<QPushButton*>("historyExport")->isEnabled());
        EXPECT_EQ(dialog->findChild<QTableWidget*>("historyTable")->rowCount(), 0);
        EXPECT_NE(dialog->findChild<QLabel*>("historyStatus")->text().indexOf("No history"), -1);
    }
    // Opening the dialog did not create the history file.
    EXPECT_FALSE(std::filesystem::exists(path_));
    // 8,192 bytes that are not a database: the dialog must name the path and leave the bytes
    // unchanged.
    test::WriteFileBytes(path_, std::string(8192, 'x'));
    const auto dialog = Open("a.example");
    EXPECT_TRUE(Lines(*dialog).isEmpty());
    EXPECT_NE(dialog->findChild<QLabel*>("historyStatus")->text().indexOf(QString::fromStdString(path_)), -1);
    EXPECT_EQ(test::ReadFileBytes(path_), std::string(8192, 'x'));
}

TEST_F(HistoryDialogTest, GrowsWithItsWindowAndNeverShrinksBelowItsFirstSize) {
    AppendFiveDays();
    const auto dialog = Open("a.example");
    const QSize first = dialog->size();
    auto* chart = dialog->findChild<QChartView*>("historyChart");
    auto* table = dialog->findChild<QTableWidget*>("historyTable");
    auto* close = dialog->findChild<QPushButton*>("historyClose");
    const QRect chartBefore = chart->geometry();
    const QRect tableBefore = table->geometry();
    const QRect closeBefore = close->geometry();

    // Grows by 200 × 100. The close button moves by the full growth and keeps its size; the chart
    // takes 124 of the extra width and the table the other 76, moving right by 124.
    dialog->resize(first.width() + 200, first.height() + 100);
    QTRY_COMPARE(close->geometry().topLeft(), closeBefore.topLeft() + QPoint(200, 100));
    EXPECT_EQ(close->size(), closeBefore.size());
    EXPECT_EQ(chart->width(), chartBefore.width() + 124); // 62 % of the growth
    EXPECT_EQ(chart->height(), chartBefore.height() + 100);
    EXPECT_EQ(table->x(), tableBefore.x() + 124);
    EXPECT_EQ(table->width(), tableBefore.width() + 76);

    // Asking for a size below the first one leaves the dialog at its first size; QTRY_COMPARE
    // waits for the resize to settle.
    dialog->resize(first.width() - 300, first.height() - 200);
    QTRY_COMPARE(dialog->size(), first);
}

} // namespace
} // namespace ranq
