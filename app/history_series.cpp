/*
 * Splits one address's records by figure column and sorts each column's records by time. Each
 * column becomes chart segments that break wherever a record has no value. Columns come out in
 * ascending order because std::map orders its keys.
 */
#include "app/history_series.h"

#include <algorithm>
#include <map>

namespace ranq {

std::vector<FigureSeries> BuildFigureSeries(std::span<const HistoryRecord> records) {
    std::map<int, std::vector<const HistoryRecord*>> byColumn;
    for (const HistoryRecord& record : records) {
        byColumn[record.column].push_back(&record);
    }
    std::vector<FigureSeries> series;
    for (auto& [column, list] : byColumn) {
        // Stable, so records with equal times keep their input order.
        std::stable_sort(list.begin(), list.end(),
                         [](const HistoryRecord* a, const HistoryRecord* b) { return a->time < b->time; });
        FigureSeries line;
        line.column = column;
        line.logarithmic = column != kPageRankColumn;
        bool open = false; // the last segment takes the next number
        for (const HistoryRecord* record : list) {
            // Values 5, none, 7, 8 give segments [5] and [7, 8], with 3 points and 1 failure.
            if (!record->value) {
                ++line.failures;
                open = false;
                continue;
            }
            if (!open) {
                line.segments.emplace_back();
                open = true;
            }
            line.segments.back().push_back({record->time, *record->value});
            ++line.points;
        }
        // A column with only failures is dropped, along with its failure count.
        if (line.points > 0) {
            series.push_back(std::move(line));
        }
    }
    return series;
}

} // namespace ranq
