// The window's parts on their own: the list model, dialog units and the store location.
#include "tests/window/window_test_support.h"

#include "app/window/dialog_units.h"
#include "app/window/ranq_app.h"
#include "app/window/result_list_model.h"
#include "app/window/window_thread_calls.h"

#include <QSignalSpy>

#include <cstdlib>
#include <thread>

namespace ranq::test {
namespace {

class ResultListModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }
    CResultListModel model_;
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
        const int row = model_.InsertRow(model_.RowCount(), "1");
        model_.SetCell(row, 5, c.bytes);
        EXPECT_EQ(model_.Cell(row, 5), c.bytes);
        EXPECT_EQ(model_.data(model_.index(row, 5)).toString(), c.shown);
        EXPECT_EQ(QStringToAnsi(c.shown), c.bytes);
    }
}

TEST_F(ResultListModelTest, InsertClampsTheIndexAndOutOfRangeAccessIsHarmless) {
    EXPECT_EQ(model_.InsertRow(5, "a"), 0);
    EXPECT_EQ(model_.InsertRow(-3, "b"), 0);
    EXPECT_EQ(model_.InsertRow(1, "c"), 1);
    EXPECT_EQ(model_.Cell(0, 0), "b");
    EXPECT_EQ(model_.Cell(1, 0), "c");
    EXPECT_EQ(model_.Cell(2, 0), "a");
    model_.SetCell(3, 0, "x");
    model_.SetCell(0, 12, "x");
    model_.SetCell(-1, 0, "x");
    EXPECT_EQ(model_.Cell(3, 0), "");
    EXPECT_EQ(model_.Cell(0, -1), "");
    EXPECT_FALSE(model_.DeleteRow(3));
    EXPECT_TRUE(model_.DeleteRow(1));
    EXPECT_EQ(model_.RowCount(), 2);
    model_.DeleteAll();
    EXPECT_EQ(model_.RowCount(), 0);
}

TEST_F(ResultListModelTest, BatchTellsTheViewsOnceAtTheEnd) {
    QSignalSpy inserted(&model_, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model_, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model_, &QAbstractItemModel::dataChanged);
    {
        CResultListBatch batch(model_);
        for (int i = 0; i < 1000; ++i) {
            model_.SetCell(model_.InsertRow(i, std::to_string(i + 1)), 1, "x");
        }
    }
    EXPECT_EQ(model_.rowCount(), 1000);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(reset.count(), 1);
    model_.SetCell(0, 1, "y");
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(ResultListModelTest, InsertsWholeRowsInOrderInOneUpdate) {
    model_.InsertRow(0, "first");
    model_.InsertRow(1, "last");
    std::vector<CResultListModel::Row> rows(3);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i][0] = "new" + std::to_string(i);
        rows[i][11] = "figure" + std::to_string(i);
    }
    QSignalSpy inserted(&model_, &QAbstractItemModel::rowsInserted);
    EXPECT_EQ(model_.InsertRows(1, std::move(rows)), 3);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 1);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 3);
    const char* const order[] = {"first", "new0", "new1", "new2", "last"};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(model_.Cell(row, 0), order[row]);
    }
    EXPECT_EQ(model_.Cell(3, 11), "figure2");
    EXPECT_EQ(model_.InsertRows(99, {}), 0);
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

TEST(WindowThreadCallsTest, RunsCallsOnItsThreadAndReleasesThemWhenItGoes) {
    EnsureApplication();
    auto calls = std::make_unique<CWindowThreadCalls>();

    // A call from another thread runs on the object's thread and its result reaches the caller.
    std::thread::id ranOn;
    bool ran = false;
    std::thread caller([&] { ran = calls->RunAndWait([&ranOn] { ranOn = std::this_thread::get_id(); }); });
    ASSERT_TRUE(WaitFor([&] { return calls->PendingCount() == 0 && ranOn != std::thread::id(); }));
    caller.join();
    EXPECT_TRUE(ran);
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    // A call waiting when the object goes is released without running: no hang, no late call.
    bool lateRan = false;
    bool lateResult = true;
    std::thread late([&] { lateResult = calls->RunAndWait([&lateRan] { lateRan = true; }); });
    while (calls->PendingCount() == 0) {
        std::this_thread::yield(); // no events processed here, so the call stays queued
    }
    calls.reset();
    late.join();
    EXPECT_FALSE(lateResult);
    EXPECT_FALSE(lateRan);
}

} // namespace
} // namespace ranq::test
