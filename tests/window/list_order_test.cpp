// Sorting the list's view by a heading and filtering it by address (Ctrl+F): the view changes, the list
// does not, and everything the list's handlers do (row numbers, selected-only runs, removals, the row
// under the pointer, the store and the CSV) still means the rows the user sees.
#include "tests/window/window_test_support.h"

#include "app/ui_texts.h"
#include "window/main_dialog_controls.h"
#include "window/result_list_model.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

namespace ranq::test {
namespace {

using Names = std::vector<std::string>;

constexpr int kSiteColumn = 4; // Google 收录

class ListOrderTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Column 4: numbers with and without separators, a text, an empty cell and a failed one.
        WriteStore({
            {"a.example", {"", "", "1,000"}},
            {"b.example", {"", "", "471,189,000"}},
            {"c.example", {"", "", ""}},
            {"D.example", {"", "", "90"}},
            {"e.example", {"", "", ""}},
            {"f.example", {"", "", "n/a"}},
        });
        window_ = MakeWindow();
        ASSERT_TRUE(ShowActive(*window_));
        window_->Core().StoreFigure(4, kSiteColumn, QueryResult{"", {Outcome::Blocked, "HTTP 429"}});
        list_ = Find<QTableView>(*window_, "resultList");
    }
    void ClickHeading(int column) {
        QHeaderView* header = list_->horizontalHeader();
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
    [[nodiscard]] Names ShownAddresses() const { return Shown(*window_, 1); }
    [[nodiscard]] std::vector<int> SelectedListRows() const {
        return window_->Core().WithRows([](const ResultTable& rows) { return rows.SelectedRows(); });
    }
    void Filter(const QString& text) {
        QTest::keyClick(window_.get(), Qt::Key_F, Qt::ControlModifier);
        auto* field = Find<QLineEdit>(*window_, "filterEdit");
        ASSERT_TRUE(field->isVisible());
        ASSERT_EQ(QApplication::focusWidget(), field);
        field->clear();
        QTest::keyClicks(field, text);
    }

    std::unique_ptr<CRANQDlg> window_;
    QTableView* list_ = nullptr;
};

const Names kListOrder = {"a.example", "b.example", "c.example", "D.example", "e.example", "f.example"};

TEST_F(ListOrderTest, AHeadingSortsTheViewByNumbersWithEmptyAndFailedCellsLast) {
    // A figure's first click puts the largest first; empty and failed cells stay last either way.
    ClickHeading(kSiteColumn);
    EXPECT_EQ(list_->horizontalHeader()->sortIndicatorSection(), kSiteColumn);
    EXPECT_EQ(ShownAddresses(),
              (Names{"b.example", "a.example", "D.example", "f.example", "c.example", "e.example"}));
    // Each row keeps its own number.
    EXPECT_EQ(Shown(*window_, 0), (Names{"2", "1", "4", "6", "3", "5"}));
    ClickHeading(kSiteColumn);
    EXPECT_EQ(ShownAddresses(),
              (Names{"D.example", "a.example", "b.example", "f.example", "c.example", "e.example"}));
    ClickHeading(kSiteColumn);
    EXPECT_EQ(ShownAddresses(), kListOrder);
    EXPECT_EQ(list_->horizontalHeader()->sortIndicatorSection(), -1);

    // Addresses ignore case; the first click sorts them from A.
    ClickHeading(1);
    ClickHeading(1);
    EXPECT_EQ(ShownAddresses(),
              (Names{"f.example", "e.example", "D.example", "c.example", "b.example", "a.example"}));

    // The list, the store and the CSV keep the list's order.
    EXPECT_EQ(Column(*window_, 1), kListOrder);
    EXPECT_EQ(Column(*window_, 0), (Names{"1", "2", "3", "4", "5", "6"}));
    const std::string csv = dir_.File("sorted.csv");
    window_->Prompts().SetNextFileName(QString::fromStdString(csv));
    Find<QPushButton>(*window_, "exportResultsButton")->click();
    const std::string exported = ReadFileBytes(csv);
    std::size_t at = 0;
    for (const std::string& address : kListOrder) {
        const std::size_t found = exported.find('"' + address + '"', at);
        ASSERT_NE(found, std::string::npos) << address;
        at = found;
    }
    ASSERT_TRUE(window_->Core().SaveResults());
    const std::string store = ReadFileBytes(storePath_);
    EXPECT_LT(store.find("URL=a.example"), store.find("URL=b.example"));
    EXPECT_LT(store.find("URL=e.example"), store.find("URL=f.example"));
}

// A selected-only Rescan checks the rows the sorted view shows selected, and no other.
TEST_F(ListOrderTest, ASelectedOnlyRunWhileSortedChecksTheRowsSelectedInTheView) {
    ClickHeading(kSiteColumn); // b, a, D, f, c, e
    SelectRows(*window_, {0, 2});
    EXPECT_EQ(SelectedListRows(), (std::vector<int>{1, 3}));
    QSignalSpy finished(window_.get(), &CRANQDlg::runFinished);
    window_->Prompts().SetNextAnswer(MessageResult::Yes);
    Find<QPushButton>(*window_, "rescanButton")->click();
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
    EXPECT_EQ(Figures(*window_, 1), ExpectedFigures("b.example"));
    EXPECT_EQ(Figures(*window_, 3), ExpectedFigures("D.example"));
    for (const int row : {0, 2, 4, 5}) {
        EXPECT_EQ(Figures(*window_, row)[1], "") << row; // Alexa: never asked
    }
    EXPECT_EQ(window_->Core().CellText(0, kSiteColumn), "1,000");
    // The run's new figures take their places: the view is sorted by them again.
    std::vector<double> shown;
    for (const std::string& cell : Shown(*window_, kSiteColumn)) {
        std::string digits;
        for (const char c : cell) {
            if (c >= '0' && c <= '9') {
                digits += c;
            }
        }
        if (!digits.empty() && cell != "n/a") {
            shown.push_back(std::stod(digits));
        }
    }
    EXPECT_TRUE(std::is_sorted(shown.rbegin(), shown.rend()));
}

// Removals take the rows the view shows: under the pointer, or selected, sorted or filtered.
TEST_F(ListOrderTest, RemovalsWhileSortedOrFilteredTakeTheRowsTheViewShows) {
    ClickHeading(kSiteColumn);
    ClickHeading(kSiteColumn); // D, a, b, f, c, e
    window_->Prompts().SetNextMenuChoice(kCmdRemoveCurrent);
    RightClickList(*window_, 0);
    EXPECT_EQ(Column(*window_, 1), (Names{"a.example", "b.example", "c.example", "e.example", "f.example"}));
    EXPECT_EQ(Column(*window_, 0), (Names{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(ShownAddresses(), (Names{"a.example", "b.example", "f.example", "c.example", "e.example"}));

    SelectRows(*window_, {1, 3}); // b and c
    window_->Prompts().SetNextMenuChoice(kCmdRemoveSelected);
    RightClickList(*window_, 0);
    EXPECT_EQ(Column(*window_, 1), (Names{"a.example", "e.example", "f.example"}));
    EXPECT_EQ(ShownAddresses(), (Names{"a.example", "f.example", "e.example"}));
    EXPECT_TRUE(SelectedListRows().empty());

    Filter(QStringLiteral("F.EX"));
    ASSERT_EQ(ShownAddresses(), (Names{"f.example"}));
    window_->Prompts().SetNextMenuChoice(kCmdRemoveCurrent);
    RightClickList(*window_, 0);
    EXPECT_EQ(Column(*window_, 1), (Names{"a.example", "e.example"}));
    EXPECT_TRUE(ShownAddresses().empty());
}

// Ctrl+F filters by address, ignoring case; the rows it hides are no longer selected; Enter stays in
// the field, and Escape clears and closes it without closing the window.
TEST_F(ListOrderTest, TheFilterShowsMatchingAddressesAndEscapeClearsIt) {
    list_->selectAll();
    ASSERT_EQ(SelectedListRows().size(), 6U);
    Filter(QStringLiteral("B.EX"));
    EXPECT_EQ(ShownAddresses(), (Names{"b.example"}));
    EXPECT_EQ(SelectedListRows(), (std::vector<int>{1}));
    EXPECT_EQ(Find<QLabel>(*window_, "statusLine")->text(), QStringLiteral("Filter: 1 of 6 rows"));
    auto* field = Find<QLineEdit>(*window_, "filterEdit");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(window_->Prompts().Messages().empty()); // Add was not pressed
    EXPECT_TRUE(Find<QPushButton>(*window_, "addScanButton")->isEnabled());

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_FALSE(field->isVisible());
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(ShownAddresses(), kListOrder);
    EXPECT_EQ(SelectedListRows(), (std::vector<int>{1}));
    EXPECT_TRUE(Find<QLabel>(*window_, "statusLine")->text().isEmpty());
}

// A row added to a sorted view goes where its cells put it (an unchecked row among the empty ones), and
// once its figures are in, the end of the run sorts it again.
TEST_F(ListOrderTest, ANewRowTakesItsPlaceInTheSortedView) {
    ClickHeading(kSiteColumn);
    ClickHeading(kSiteColumn); // ascending: D, a, b, f, c, e
    QSignalSpy finished(window_.get(), &CRANQDlg::runFinished);
    Find<QLineEdit>(*window_, "urlEdit")->setText(QStringLiteral("g.example"));
    Find<QPushButton>(*window_, "addScanButton")->click();
    EXPECT_EQ(ShownAddresses(), (Names{"D.example", "a.example", "b.example", "f.example", "c.example",
                                       "g.example", "e.example"}));
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
    const Names shown = ShownAddresses();
    const std::size_t at =
        static_cast<std::size_t>(std::find(shown.begin(), shown.end(), "g.example") - shown.begin());
    ASSERT_LT(at, 4U); // among the numbers now
}

} // namespace
} // namespace ranq::test
