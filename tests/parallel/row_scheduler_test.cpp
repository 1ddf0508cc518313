// The row scheduler on its own, with rows that take made-up times: the order rows start and are reported
// in, how many are under way, and where a stopped run leaves its first unfinished row.
#include "app/row_scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <numeric>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace ranq {
namespace {

using namespace std::chrono_literals;

std::vector<int> Rows(int first, int count) {
    std::vector<int> rows(static_cast<std::size_t>(count));
    std::iota(rows.begin(), rows.end(), first);
    return rows;
}

// What a run did, recorded from every hook.
struct Record {
    std::mutex mutex;
    std::vector<int> started;
    std::vector<int> reported;
    std::vector<bool> reportedFinished;
    std::vector<RowCounts> counts;
    std::set<std::thread::id> threads;
    int inFlight = 0;
    int mostInFlight = 0;
    // The largest distance from the first row not yet reported to a row starting.
    std::ptrdiff_t mostAhead = 0;
};

RowScheduler::Hooks Recording(Record& record, const std::vector<int>& rows,
                              std::function<bool(int row)> check) {
    RowScheduler::Hooks hooks;
    hooks.checkRow = [&record, &rows, check](int, int row) {
        {
            const std::lock_guard lock(record.mutex);
            record.started.push_back(row);
            record.threads.insert(std::this_thread::get_id());
            record.mostInFlight = std::max(record.mostInFlight, ++record.inFlight);
            const auto position = std::find(rows.begin(), rows.end(), row) - rows.begin();
            record.mostAhead =
                std::max(record.mostAhead, position - static_cast<std::ptrdiff_t>(record.reported.size()));
        }
        const bool finished = check(row);
        const std::lock_guard lock(record.mutex);
        --record.inFlight;
        return finished;
    };
    hooks.rowChecked = [&record](int row, bool finished) {
        const std::lock_guard lock(record.mutex);
        record.reported.push_back(row);
        record.reportedFinished.push_back(finished);
        return finished;
    };
    hooks.countsChanged = [&record](const RowCounts& counts) {
        const std::lock_guard lock(record.mutex);
        record.counts.push_back(counts);
    };
    return hooks;
}

// A row's made-up time: some rows take much longer than the others, so that later rows overtake them.
std::chrono::microseconds RowTime(int row) {
    std::mt19937 random(static_cast<unsigned>(row) * 2654435761U);
    const int base = std::uniform_int_distribution<int>(100, 900)(random);
    return std::chrono::microseconds(row % 7 == 3 ? base * 20 : base);
}

class SchedulerJobsTest : public ::testing::TestWithParam<int> {};

TEST_P(SchedulerJobsTest, StartsAndReportsEveryRowOnceInListOrder) {
    const int jobs = GetParam();
    // Rows of a selected-only run: not consecutive.
    std::vector<int> rows;
    for (int row = 3; row < 300; row += 1 + row % 3) {
        rows.push_back(row);
    }
    Record record;
    const RowScheduler::Hooks hooks = Recording(record, rows, [](int row) {
        std::this_thread::sleep_for(RowTime(row));
        return true;
    });
    const RowScheduler::Result result = RowScheduler::Run(rows, jobs, hooks);

    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(result.firstUnfinished, rows.size());
    // Rows are handed out in list order; two workers that took rows at the same moment may start them
    // in either order.
    for (std::size_t i = 0; i < record.started.size(); ++i) {
        const auto position = std::find(rows.begin(), rows.end(), record.started[i]) - rows.begin();
        EXPECT_LT(position, static_cast<std::ptrdiff_t>(i) + jobs) << "start " << i;
    }
    std::vector<int> started = record.started;
    std::sort(started.begin(), started.end());
    EXPECT_EQ(started, rows);
    EXPECT_EQ(record.reported, rows) << "rows are reported once each, in list order";
    EXPECT_EQ(std::count(record.reportedFinished.begin(), record.reportedFinished.end(), true),
              static_cast<std::ptrdiff_t>(rows.size()));
    EXPECT_LE(record.mostInFlight, jobs);
    EXPECT_LE(record.mostAhead, 4 * jobs) << "no row starts further ahead than the window";
    if (jobs > 1) {
        EXPECT_EQ(record.mostInFlight, jobs) << "every worker took part";
    } else {
        EXPECT_EQ(record.threads, std::set<std::thread::id>{std::this_thread::get_id()});
    }
    // The counts as shown: never older than before, ending with every row done.
    ASSERT_FALSE(record.counts.empty());
    for (std::size_t i = 1; i < record.counts.size(); ++i) {
        EXPECT_GE(record.counts[i].done, record.counts[i - 1].done);
        EXPECT_LE(record.counts[i].inFlight, jobs);
        EXPECT_EQ(record.counts[i].total, static_cast<int>(rows.size()));
    }
    EXPECT_EQ(record.counts.back().done, static_cast<int>(rows.size()));
    EXPECT_EQ(record.counts.back().inFlight, 0);
}

INSTANTIATE_TEST_SUITE_P(Jobs, SchedulerJobsTest, ::testing::Values(1, 2, 3, 8, 16));

TEST(RowSchedulerTest, NoRowsNoCalls) {
    Record record;
    const std::vector<int> rows;
    const RowScheduler::Result result =
        RowScheduler::Run(rows, 8, Recording(record, rows, [](int) { return true; }));
    EXPECT_EQ(result.firstUnfinished, 0U);
    EXPECT_FALSE(result.stopped);
    EXPECT_TRUE(record.started.empty());
    EXPECT_TRUE(record.reported.empty());
}

TEST(RowSchedulerTest, AWindowBoundsHowFarAheadRowsStart) {
    const std::vector<int> rows = Rows(0, 60);
    Record record;
    // Row 0 holds its worker while the others run ahead as far as they may.
    const RowScheduler::Hooks hooks = Recording(record, rows, [](int row) {
        std::this_thread::sleep_for(row == 0 ? 150ms : 1ms);
        return true;
    });
    RowScheduler::Run(rows, 4, hooks, 10);
    EXPECT_EQ(record.mostAhead, 9);
    EXPECT_EQ(record.reported, rows);
}

struct StopCase {
    const char* name;
    int jobs;
    int stopAtStart;          // the stop is asked for when this row is about to start (-1: never)
    int cutShortRow;          // this row's check ends as cut short by a stop (-1: none)
    int cutShortWhenReported; // this row's work after its check, in list order, is cut short (-1: none)
    std::size_t expectedFirstUnfinished;
};

class SchedulerStopTest : public ::testing::TestWithParam<StopCase> {};

// A stop ends the handing out of rows; the run ends at its first row not finished, every row before it was
// finished, and every row that was checked is reported once, in order, whether finished or cut short.
TEST_P(SchedulerStopTest, EndsAtTheFirstUnfinishedRow) {
    const StopCase& c = GetParam();
    const std::vector<int> rows = Rows(10, 40);
    Record record;
    std::atomic<bool> stop{c.stopAtStart == rows.front()};
    RowScheduler::Hooks hooks = Recording(record, rows, [&](int row) {
        // Later rows finish sooner, so rows after a stopped one are finished when the stop comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 + (50 - row) / 5));
        return row != c.cutShortRow;
    });
    hooks.stopRequested = [&] { return stop.load(); };
    const auto report = hooks.rowChecked;
    hooks.rowChecked = [&, report](int row, bool finished) {
        return report(row, finished) && row != c.cutShortWhenReported;
    };
    const auto check = hooks.checkRow;
    hooks.checkRow = [&, check](int worker, int row) {
        if (row + 1 == c.stopAtStart) {
            stop = true; // the next row to be handed out sees it
        }
        return check(worker, row);
    };
    const RowScheduler::Result result = RowScheduler::Run(rows, c.jobs, hooks);

    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.firstUnfinished, c.expectedFirstUnfinished);
    // Rows before the first unfinished one were all finished; that one was not.
    std::vector<int> finished;
    for (std::size_t i = 0; i < record.reported.size(); ++i) {
        if (record.reportedFinished[i] && record.reported[i] != c.cutShortWhenReported) {
            finished.push_back(record.reported[i]);
        }
    }
    for (std::size_t i = 0; i < result.firstUnfinished; ++i) {
        EXPECT_NE(std::find(finished.begin(), finished.end(), rows[i]), finished.end()) << rows[i];
    }
    EXPECT_EQ(std::find(finished.begin(), finished.end(), rows[result.firstUnfinished]), finished.end());
    // Every row checked is reported once, in list order.
    std::vector<int> started = record.started;
    std::sort(started.begin(), started.end());
    EXPECT_EQ(record.reported, started);
    EXPECT_TRUE(std::is_sorted(record.reported.begin(), record.reported.end()));
}

INSTANTIATE_TEST_SUITE_P(Cases, SchedulerStopTest,
                         ::testing::Values(StopCase{"OneJobStopBeforeARow", 1, 17, -1, -1, 7},
                                           StopCase{"OneJobRowCutShort", 1, -1, 14, -1, 4},
                                           StopCase{"EightJobsRowCutShort", 8, -1, 14, -1, 4},
                                           StopCase{"OneJobCutShortWhenReported", 1, -1, -1, 14, 4},
                                           StopCase{"EightJobsCutShortWhenReported", 8, -1, -1, 14, 4},
                                           StopCase{"EightJobsStopBeforeTheFirstRow", 8, 10, -1, -1, 0}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

// With several jobs a stop before a row leaves the rows under way to end on their own: the first
// unfinished row is the first one that never started, or one that was cut short.
TEST(RowSchedulerTest, StopWithRowsUnderWay) {
    const std::vector<int> rows = Rows(0, 100);
    Record record;
    std::atomic<int> startedCount{0};
    RowScheduler::Hooks hooks = Recording(record, rows, [&](int) {
        std::this_thread::sleep_for(5ms);
        return true;
    });
    hooks.stopRequested = [&] { return startedCount.fetch_add(1) >= 30; };
    const RowScheduler::Result result = RowScheduler::Run(rows, 8, hooks);
    EXPECT_TRUE(result.stopped);
    // Thirty rows were let through; which thirty depends on which worker asked first.
    ASSERT_EQ(record.started.size(), 30U);
    std::vector<int> started = record.started;
    std::sort(started.begin(), started.end());
    EXPECT_EQ(record.reported, started);
    std::size_t first = 0;
    while (first < started.size() && started[first] == static_cast<int>(first)) {
        ++first;
    }
    EXPECT_EQ(result.firstUnfinished, first);
    EXPECT_GE(first, 30U - 8U);
}

} // namespace
} // namespace ranq
