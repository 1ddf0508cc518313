/*
 * Checks how history records become chart series: for each figure column, the points are sorted by
 * time and split into segments wherever a record has no value, and each series also carries its
 * counts of points and failures.
 */
#include "app/history_series.h"

#include <gtest/gtest.h>

#include <vector>

namespace ranq {
namespace {

// Builds a record; when there is no value, an Ok outcome becomes NotFound, so a record without a
// number never claims success, while any other outcome is kept.
HistoryRecord At(HistoryTime time, int column, std::optional<std::int64_t> value,
                 Outcome outcome = Outcome::Ok) {
    HistoryRecord record;
    record.time = time;
    record.column = column;
    record.value = value;
    record.outcome = value ? outcome : (outcome == Outcome::Ok ? Outcome::NotFound : outcome);
    return record;
}

using Segment = std::vector<HistoryPoint>;

TEST(HistorySeriesTest, BreaksEachFigureLineWhereAChecksGaveNoNumber) {
    const std::vector<HistoryRecord> records = {
        At(5, 4, 500),
        At(1, 4, 100), // out of order: taken by time
        At(2, 4, std::nullopt, Outcome::Blocked),
        At(3, 4, 300),
        At(4, 4, 400),
        At(6, 4, std::nullopt, Outcome::Network),
        At(7, 4, std::nullopt, Outcome::Skipped),
        At(8, 4, 800),
        At(1, 2, 3),
        At(2, 2, 4),
        At(1, 6, std::nullopt), // a figure that never had a number draws no line
        At(2, 6, std::nullopt),
    };
    // Series come out ordered by column, 2 before 4, and column 6, which has no values, produces
    // none.
    const std::vector<FigureSeries> series = BuildFigureSeries(records);
    ASSERT_EQ(series.size(), 2U);

    EXPECT_EQ(series[0].column, 2);
    EXPECT_FALSE(series[0].logarithmic);
    EXPECT_EQ(series[0].segments, (std::vector<Segment>{{{1, 3}, {2, 4}}}));

    EXPECT_EQ(series[1].column, 4);
    EXPECT_TRUE(series[1].logarithmic);
    // The breaks fall at times 2, 6 and 7; the two failures in a row at 6 and 7 make a single
    // break, not an empty segment. Here points counts the five values and failures counts the
    // three records without one.
    EXPECT_EQ(series[1].segments,
              (std::vector<Segment>{{{1, 100}}, {{3, 300}, {4, 400}, {5, 500}}, {{8, 800}}}));
    EXPECT_EQ(series[1].points, 5);
    EXPECT_EQ(series[1].failures, 3);
}

TEST(HistorySeriesTest, NoRecordsNoLines) {
    EXPECT_TRUE(BuildFigureSeries({}).empty());
}

} // namespace
} // namespace ranq
