// The window's parts: the list model, the worker's updates, dialog units and the store location.
#include "tests/window/window_test_support.h"

#include "window/dialog_units.h"
#include "window/ranq_app.h"
#include "window/result_list_model.h"
#include "window/window_updates.h"

#include <QItemSelectionModel>
#include <QTableView>

#include <QSignalSpy>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace ranq::test {
namespace {

// The list model over the workflow's list, in a real window.
class ResultListModelTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        window_ = MakeWindow();
    }
    CResultListModel& Model() { return window_->Model(); }
    RunWorkflow& Workflow() { return window_->Core(); }
    [[nodiscard]] QString Shown(int row, int column) {
        return Model().data(Model().index(row, column)).toString();
    }
    // Appends rows "r0", "r1", ... numbered from 1.
    void AddRows(int n) {
        for (int i = 0; i < n; ++i) {
            Workflow().AddAddressRow(std::string("r").append(std::to_string(i)));
        }
    }

    std::unique_ptr<CRANQDlg> window_;
};

TEST_F(ResultListModelTest, KeepsBytesAndShowsThemAsUnicode) {
    struct Case {
        std::string bytes;
        QString shown;
    };
    const Case cases[] = {
        {"www.example.com", QStringLiteral("www.example.com")},
        {Gbk("网址"), QStringLiteral("网址")},
        {"1,234", QStringLiteral("1,234")},
        {"", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const int row = Workflow().AddAddressRow("row" + std::to_string(Workflow().RowCount())).row;
        Workflow().SetCellText(row, 5, c.bytes);
        EXPECT_EQ(Workflow().CellText(row, 5), c.bytes);
        EXPECT_EQ(Shown(row, 5), c.shown);
        EXPECT_EQ(QStringToAnsi(c.shown), c.bytes);
    }
    EXPECT_EQ(Model().headerData(1, Qt::Horizontal).toString(), QStringLiteral("Url 网址"));
}

TEST_F(ResultListModelTest, ShowsRowsWhereverTheyGoAndNothingOutOfRange) {
    QSignalSpy inserted(&Model(), &QAbstractItemModel::rowsInserted);
    const auto insert = [this](int index, const char* number) {
        RowCells cells;
        cells[0] = number;
        return Workflow().InsertRows(index, {cells}).first;
    };
    EXPECT_EQ(insert(5, "a"), 0);
    EXPECT_EQ(insert(-3, "b"), 0);
    EXPECT_EQ(insert(1, "c"), 1);
    ASSERT_EQ(inserted.count(), 3);
    EXPECT_EQ(inserted.at(2).at(1).toInt(), 1);
    EXPECT_EQ(Model().rowCount(), 3);
    EXPECT_EQ(Shown(0, 0), QStringLiteral("b"));
    EXPECT_EQ(Shown(1, 0), QStringLiteral("c"));
    EXPECT_EQ(Shown(2, 0), QStringLiteral("a"));
    EXPECT_FALSE(Model().data(Model().index(3, 0)).isValid());
    EXPECT_FALSE(Model().data(Model().index(0, 12)).isValid());
    EXPECT_FALSE(Model().headerData(12, Qt::Horizontal).isValid());
    Workflow().SetCellText(3, 0, "x"); // no such row: nothing changes
    Workflow().SetCellText(0, 12, "x");
    EXPECT_EQ(Model().rowCount(), 3);
    Workflow().OnRemoveAllItems();
    EXPECT_EQ(Model().rowCount(), 0);
}

TEST_F(ResultListModelTest, ALoadedStoreIsShownWithOneReset) {
    std::vector<StoreRow> rows;
    for (int i = 0; i < 1000; ++i) {
        rows.push_back({"site" + std::to_string(i) + ".example", {"1"}});
    }
    WriteFileBytes(storePath_, StoreText(rows));
    QSignalSpy inserted(&Model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&Model(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(&Model(), &QAbstractItemModel::dataChanged);
    ASSERT_EQ(Workflow().LoadResults(), StoreLoad::Loaded);
    EXPECT_EQ(Model().rowCount(), 1000);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(reset.count(), 1);
    Workflow().SetCellText(0, 1, "y");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(Shown(0, 1), QStringLiteral("y"));
}

TEST_F(ResultListModelTest, InsertsWholeRowsInOrderInOneUpdate) {
    AddRows(2);
    std::vector<RowCells> rows(3);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i][0] = "new" + std::to_string(i);
        rows[i][11] = "figure" + std::to_string(i);
    }
    QSignalSpy inserted(&Model(), &QAbstractItemModel::rowsInserted);
    EXPECT_EQ(Workflow().InsertRows(1, std::move(rows)), (RowRange{1, 3}));
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 1);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 3);
    const char* const order[] = {"1", "new0", "new1", "new2", "2"};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(Shown(row, 0), QString::fromLatin1(order[row]));
    }
    EXPECT_EQ(Shown(3, 11), QStringLiteral("figure2"));
    EXPECT_EQ(Workflow().InsertRows(99, {}).count, 0);
    EXPECT_EQ(inserted.count(), 1);
}

// The view's selection is the workflow's: removals take exactly the rows the view shows selected, in one
// step of the view: one block is removed as such (the other rows stay selected), several by one reset.
TEST_F(ResultListModelTest, RemovalsFollowTheViewsSelection) {
    struct Case {
        const char* name;
        int rows;
        std::vector<int> selected;
        int removedSignals;
        int resets;
    };
    const Case cases[] = {
        {"two blocks", 6, {1, 2, 4}, 0, 1},
        {"one block", 6, {2, 3, 4}, 1, 0},
        {"one row", 3, {0}, 1, 0},
        {"every other of 40", 40, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34}, 0, 1},
    };
    auto* list = Find<QTableView>(*window_, "resultList");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workflow().OnRemoveAllItems();
        AddRows(c.rows);
        for (const int row : c.selected) {
            list->selectionModel()->select(Model().index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        EXPECT_EQ(Workflow().WithRows([](const ResultTable& rows) { return rows.SelectedRows(); }),
                  c.selected);
        QSignalSpy removed(&Model(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&Model(), &QAbstractItemModel::modelReset);
        Workflow().OnRemoveSelectedItems();
        EXPECT_EQ(removed.count(), c.removedSignals);
        EXPECT_EQ(reset.count(), c.resets);
        const int left = c.rows - static_cast<int>(c.selected.size());
        ASSERT_EQ(Model().rowCount(), left);
        for (int row = 0; row < left; ++row) {
            EXPECT_EQ(Shown(row, 0), QString::number(row + 1)) << row;
            EXPECT_FALSE(list->selectionModel()->isRowSelected(row, QModelIndex())) << row;
        }
        EXPECT_TRUE(Workflow().WithRows([](const ResultTable& rows) { return rows.SelectedRows(); }).empty());
    }
    // A row removed from under the pointer leaves the selection of the others as the view shows it.
    Workflow().OnRemoveAllItems();
    AddRows(4);
    for (const int row : {2, 3}) {
        list->selectionModel()->select(Model().index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    window_->Prompts().SetNextMenuChoice(kCmdRemoveCurrent);
    Workflow().OnListRightClick(2);
    EXPECT_EQ(Workflow().WithRows([](const ResultTable& rows) { return rows.SelectedRows(); }),
              (std::vector<int>{2}));
    EXPECT_TRUE(list->selectionModel()->isRowSelected(2, QModelIndex()));
    EXPECT_EQ(Workflow().CellText(2, 1), "r3");
}

TEST(DialogUnitsTest, ConvertsByAQuarterCharacterWidthAndAnEighthOfTheHeight) {
    const DialogUnits units(7, 15);
    EXPECT_EQ(units.ToPixelsX(4), 7);
    EXPECT_EQ(units.ToPixelsY(8), 15);
    EXPECT_EQ(units.ToPixelsX(320), 560);
    EXPECT_EQ(units.ToPixelsY(200), 375);
    // Rounded to the nearest pixel; corners mapped so neighbours share their edges.
    EXPECT_EQ(units.ToPixelsX(1), 2);
    EXPECT_EQ(units.ToPixels(23, 4, 257, 14), QRect(QPoint(40, 8), QPoint(489, 33)));
    const DialogUnits degenerate(0, -3);
    EXPECT_EQ(degenerate.AvgCharWidth(), 1);
    EXPECT_EQ(degenerate.CharHeight(), 1);
}

TEST(WindowStoreTest, HonoursRanqStore) {
    EnsureApplication();
    const char* previous = std::getenv("RANQ_STORE");
    const std::string saved = previous != nullptr ? previous : "";
    ::setenv("RANQ_STORE", "/tmp/somewhere/else.ini", 1);
    EXPECT_EQ(WindowStorePath(), "/tmp/somewhere/else.ini");
    ::unsetenv("RANQ_STORE");
    EXPECT_TRUE(WindowStorePath().ends_with("/RANQ.ini"));
    if (previous != nullptr) {
        ::setenv("RANQ_STORE", saved.c_str(), 1);
    }
}

} // namespace
} // namespace ranq::test

namespace ranq::test {
namespace {

// Updates posted from another thread reach the window's thread without the poster waiting, each kind in
// order and coalesced; a call on the window's thread lands after everything posted before it; updates
// still pending when the object goes are dropped.
TEST(WindowUpdatesTest, CarriesPostsOverCoalescedAndNeverWaits) {
    EnsureApplication();
    std::vector<PendingUpdates> applied;
    std::thread::id appliedOn;
    auto updates = std::make_unique<CWindowUpdates>([&](PendingUpdates& pending) {
        appliedOn = std::this_thread::get_id();
        applied.push_back(pending);
    });
    using Kind = PendingUpdates::Progress::Kind;
    std::thread poster([&] {
        updates->Post([](PendingUpdates& p) { p.AddProgress({Kind::Range, 0, 30}); });
        for (int i = 0; i < 30; ++i) {
            updates->Post([i](PendingUpdates& p) { p.status = "status " + std::to_string(i); });
            updates->Post([](PendingUpdates& p) { p.AddProgress({Kind::Steps, 1}); });
            updates->Post(
                [i](PendingUpdates& p) { p.AddChangedCells(i / 10, i / 10, 2 + i % 10, 2 + i % 10); });
        }
        updates->Post([](PendingUpdates& p) { p.enables.emplace_back(1, true); });
        updates->Post([](PendingUpdates& p) { ++p.runsFinished; }, /*soon=*/true);
    });
    poster.join(); // no event was processed meanwhile: the poster never waited for this thread
    EXPECT_TRUE(applied.empty());
    ASSERT_TRUE(WaitFor([&] { return !applied.empty(); }));
    EXPECT_EQ(appliedOn, std::this_thread::get_id());
    ASSERT_EQ(applied.size(), 1U);
    const PendingUpdates& all = applied.front();
    EXPECT_EQ(all.status, "status 29");
    ASSERT_EQ(all.progress.size(), 2U);
    EXPECT_EQ(all.progress[0].kind, Kind::Range);
    EXPECT_EQ(all.progress[1].kind, Kind::Steps);
    EXPECT_EQ(all.progress[1].a, 30);
    EXPECT_EQ(all.changedRows.size(), 3U); // one per row filled cell by cell
    EXPECT_EQ(all.changedFirstColumn, 2);
    EXPECT_EQ(all.changedLastColumn, 11);
    EXPECT_EQ(all.runsFinished, 1);

    // On the object's own thread: everything before lands first, then the call itself, at once.
    std::thread([&] { updates->Post([](PendingUpdates& p) { p.status = "from the worker"; }); }).join();
    updates->Post([](PendingUpdates& p) { p.address = "typed"; });
    ASSERT_EQ(applied.size(), 2U);
    EXPECT_EQ(applied[1].status, "from the worker");
    EXPECT_EQ(applied[1].address, "typed");

    // Still pending when the object goes: never applied, and nothing hangs.
    std::thread([&] { updates->Post([](PendingUpdates& p) { p.status = "late"; }); }).join();
    updates.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(applied.size(), 2U);
}

// A frame's worth of updates waits for the frame; the end of a run does not.
TEST(WindowUpdatesTest, ShowsAtMostOncePerFrameButARunsEndAtOnce) {
    EnsureApplication();
    int flushes = 0;
    CWindowUpdates updates([&](PendingUpdates&) { ++flushes; });
    updates.Flush(); // a flush just happened: the next one waits a frame
    const auto flushed = std::chrono::steady_clock::now();
    std::thread([&] { updates.Post([](PendingUpdates& p) { p.status = "a"; }); }).join();
    QCoreApplication::processEvents();
    if (std::chrono::steady_clock::now() - flushed < CWindowUpdates::kFrame) {
        EXPECT_EQ(flushes, 0);
    }
    ASSERT_TRUE(WaitFor([&] { return flushes == 1; }, 1000));
    std::thread([&] { updates.Post([](PendingUpdates& p) { ++p.runsFinished; }, /*soon=*/true); }).join();
    // Without waiting: only the events already there are processed.
    for (int i = 0; i < 10 && flushes < 2; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(flushes, 2);
}

} // namespace
} // namespace ranq::test
