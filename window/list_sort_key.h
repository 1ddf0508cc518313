// How a cell compares when the result list's view is sorted by its column: figures and row numbers as
// numbers (thousands separators ignored), other texts ignoring case, then the empty cells, then the cells
// whose query failed. The groups keep this order in either direction, so what is missing stays last.
#pragma once

#include "checks/query_outcome.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ranq {

struct ListSortKey {
    enum class Group : std::uint8_t { Number, Text, Empty, Failed };
    Group group = Group::Empty;
    double number = 0; // Number
    std::string text;  // Text: folded for a comparison that ignores case
};

// The key of a cell's text (ANSI) and its figure's outcome (Unknown for the row number and the address).
[[nodiscard]] ListSortKey SortKeyOf(std::string_view cell, Outcome outcome);

// Negative when a sorts before b, positive when after, 0 when the order is left to the caller.
[[nodiscard]] int CompareSortKeys(const ListSortKey& a, const ListSortKey& b, bool descending);

} // namespace ranq
