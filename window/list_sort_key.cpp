/*
 * Turns a result list cell into a sort key and compares two such keys. The group decides the order
 * first; only within the Number or Text group do the number or the case-folded text decide. The
 * descending flag reverses only that inner order.
 */
#include "window/list_sort_key.h"

#include "app/ansi_text.h"

#include <charconv>

namespace ranq {
namespace {

// "471,189,000", "3", "2.5": digits with separators and at most one point; anything else is text.
bool ParseNumber(std::string_view text, double& number) {
    // Only spaces are trimmed, at both ends; a tab or any other character than a digit, point or
    // comma makes the cell text.
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    std::string digits;
    digits.reserve(text.size());
    bool point = false;
    bool digit = false;
    // Commas are dropped wherever they stand, so "471,189,000" becomes "471189000" and "1,2"
    // becomes 12; a second point makes the cell text.
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digits += c;
            digit = true;
        } else if (c == '.' && !point) {
            digits += c;
            point = true;
        } else if (c != ',') {
            return false;
        }
    }
    // A cell of only commas or a point has no digit and stays text.
    if (!digit) {
        return false;
    }
    // The whole digit string must be consumed, and an out-of-range value is an error, so such a
    // cell sorts as text.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return error == std::errc() && end == digits.data() + digits.size();
}

template <typename T> int Compare(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

ListSortKey SortKeyOf(std::string_view cell, Outcome outcome) {
    ListSortKey key;
    if (cell.empty()) {
        // An empty cell whose figure failed sorts after the other empty cells.
        key.group = IsFailure(outcome) ? ListSortKey::Group::Failed : ListSortKey::Group::Empty;
    } else if (ParseNumber(cell, key.number)) {
        key.group = ListSortKey::Group::Number;
    } else {
        key.group = ListSortKey::Group::Text;
        key.text = FoldAnsiCase(cell);
    }
    return key;
}

int CompareSortKeys(const ListSortKey& a, const ListSortKey& b, bool descending) {
    if (a.group != b.group) {
        // Group order is Number, Text, Empty, Failed and is not negated, so empty and failed cells
        // stay last in both directions.
        return Compare(a.group, b.group);
    }
    int order = 0;
    if (a.group == ListSortKey::Group::Number) {
        order = Compare(a.number, b.number);
    } else if (a.group == ListSortKey::Group::Text) {
        order = a.text.compare(b.text);
        // compare may return any magnitude; it is clamped to -1, 0 or 1.
        order = order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    return descending ? -order : order;
}

} // namespace ranq
