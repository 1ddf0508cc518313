// One address's history arranged for a chart: per figure column, the lines to draw.
#pragma once

#include "app/history_record.h"

#include <cstdint>
#include <span>
#include <vector>

namespace ranq {

struct HistoryPoint {
    HistoryTime time = 0;
    std::int64_t value = 0;

    friend bool operator==(const HistoryPoint&, const HistoryPoint&) = default;
};

struct FigureSeries {
    int column = 0;
    // Counts and ranks span many powers of ten and want a logarithmic axis; the PageRank (0 to 10) not.
    bool logarithmic = true;
    // The line, broken wherever a check gave no number (it failed, or its text is not a number): each
    // segment is drawn on its own, so a failed check shows as a gap. A lone point is a segment too.
    std::vector<std::vector<HistoryPoint>> segments;
    int points = 0;   // numeric records in all segments
    int failures = 0; // records without a number: the gaps
};

// The PageRank's column: the one figure drawn on a linear axis.
inline constexpr int kPageRankColumn = 2;

// Per figure column with at least one number, in column order, its series. Records may come in any order;
// within a column they are taken oldest first.
[[nodiscard]] std::vector<FigureSeries> BuildFigureSeries(std::span<const HistoryRecord> records);

} // namespace ranq
