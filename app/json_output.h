// The list as JSON, for scripts: an array with one object per row.
//
//     [
//     {"id":"1","address":"example.com","GPR":{"text":"3","outcome":"ok"},"APR":{"text":"","outcome":
//      "blocked","detail":"HTTP 429"},...,"BS2":{"text":"","outcome":null}}
//     ]
//
// Each object holds "id" (the row number as shown), "address", and one member per figure named by the
// store's key of its column (GPR, APR, GSite, GLink, GS1, GS2, BSite, BLink, BS1, BS2), in column order,
// with the cell's "text", its "outcome" (the outcome's name, null when unknown) and its "detail" (left
// out when empty). Rows are written one per line, so that a long list streams out in constant memory.
#pragma once

#include "app/outcome_codec.h"

#include <array>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace ranq {

// One row as plain data. Texts are UTF-8 (convert the list's GBK texts first); bytes that are not UTF-8
// are written as U+FFFD.
struct ListRowData {
    std::array<std::string, 12> cells; // 0 the row number, 1 the address, 2 to 11 the figures
    RowOutcomes outcomes;              // of cells 2 to 11
    // The figures of the enabled sources after the ten, each a member named by its store key ("Tranco",
    // "MajRank", ...) in the same form; none without sources.
    struct Extra {
        std::string key;
        QueryResult figure; // text UTF-8
    };
    std::vector<Extra> extras;
};

// Writes rowCount rows, each filled by fill(index, row) into a row it reuses.
void WriteListJson(std::ostream& out, std::size_t rowCount,
                   const std::function<void(std::size_t, ListRowData&)>& fill);
[[nodiscard]] std::string ListJson(std::span<const ListRowData> rows);

} // namespace ranq
