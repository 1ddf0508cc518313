/*
 * Writes list rows as a JSON array, one compact object per line. Each row is filled by a callback
 * into one reused ListRowData, turned into an ordered object, and written at once, so only one row
 * is held at a time.
 */
#include "app/json_output.h"

#include "app/result_store.h"

#include <nlohmann/json.hpp>

#include <ostream>
#include <sstream>

namespace ranq {
namespace {

// Members keep the order they are added in: id, address, then the figures in column order.
using Json = nlohmann::ordered_json;

// An unknown outcome is written as JSON null rather than by name.
Json FigureObject(const std::string& text, const QueryOutcome& outcome) {
    Json figure = Json::object();
    figure["text"] = text;
    if (outcome.kind == Outcome::Unknown) {
        figure["outcome"] = nullptr;
    } else {
        figure["outcome"] = std::string(OutcomeName(outcome.kind));
    }
    if (!outcome.detail.empty()) {
        figure["detail"] = outcome.detail;
    }
    return figure;
}

Json RowObject(const ListRowData& row) {
    Json object = Json::object();
    object["id"] = row.cells[0];
    object["address"] = row.cells[1];
    for (std::size_t i = 0; i < row.outcomes.size(); ++i) {
        // The store's key of column i + 2.
        object[std::string(kStoreKeys[i + 1])] = FigureObject(row.cells[i + 2], row.outcomes[i]);
    }
    for (const ListRowData::Extra& extra : row.extras) {
        object[extra.key] = FigureObject(extra.figure.text, extra.figure.outcome);
    }
    return object;
}

} // namespace

void WriteListJson(std::ostream& out, std::size_t rowCount,
                   const std::function<void(std::size_t, ListRowData&)>& fill) {
    out << '[';
    ListRowData row;
    for (std::size_t i = 0; i < rowCount; ++i) {
        // Reset so that nothing of the previous row, such as its extras, remains when fill sets
        // fewer fields.
        row = ListRowData{};
        fill(i, row);
        out << (i == 0 ? "\n" : ",\n")
            << RowObject(row).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    // No rows gives "[]" on one line; otherwise the closing bracket gets its own line.
    out << (rowCount == 0 ? "]\n" : "\n]\n");
}

std::string ListJson(std::span<const ListRowData> rows) {
    std::ostringstream out;
    // Each row is copied into the reused row before it is written.
    WriteListJson(out, rows.size(), [&rows](std::size_t i, ListRowData& row) { row = rows[i]; });
    return out.str();
}

} // namespace ranq
