/*
 * Turns one row's source figures into store entries and reads them back. Each column's figure goes
 * under its figure key, and a failed figure's outcome goes under that key plus "Outcome", through
 * the outcome codec's field format.
 */
#include "app/source_store.h"

#include "app/outcome_codec.h"

namespace ranq {
namespace {

// For example, a figure key "Tranco" gives "TrancoOutcome".
std::string OutcomeKeyOf(const SourceColumn& column) {
    return std::string(FigureOf(column).key) + "Outcome";
}

} // namespace

std::vector<StoreEntry> SourceStoreEntries(std::span<const SourceColumn> columns,
                                           std::span<const QueryResult> figures) {
    std::vector<StoreEntry> entries;
    // Stops at the shorter span, so extra columns or extra figures write nothing.
    for (std::size_t i = 0; i < columns.size() && i < figures.size(); ++i) {
        // An empty figure writes no key, and reading it back leaves the text empty.
        if (!figures[i].text.empty()) {
            entries.push_back({std::string(FigureOf(columns[i]).key), figures[i].text});
        }
        // Only a failed outcome is written; a success leaves no Outcome key.
        if (IsFailure(figures[i].outcome.kind)) {
            entries.push_back({OutcomeKeyOf(columns[i]), EncodeOutcomeField(figures[i].outcome)});
        }
    }
    return entries;
}

std::vector<QueryResult>
ReadSourceStoreEntries(std::span<const SourceColumn> columns,
                       const std::function<std::optional<std::string>(std::string_view key)>& value) {
    // A column whose two keys are both absent keeps a default QueryResult.
    std::vector<QueryResult> figures(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (std::optional<std::string> text = value(FigureOf(columns[i]).key)) {
            figures[i].text = std::move(*text);
        }
        if (const std::optional<std::string> outcome = value(OutcomeKeyOf(columns[i]))) {
            figures[i].outcome = DecodeOutcomeField(*outcome);
        }
    }
    return figures;
}

// Two keys per column, the figure's and then the outcome's, so 3 columns give 6 keys.
std::vector<std::string> SourceStoreKeys(std::span<const SourceColumn> columns) {
    std::vector<std::string> keys;
    for (const SourceColumn& column : columns) {
        keys.emplace_back(FigureOf(column).key);
        keys.push_back(OutcomeKeyOf(column));
    }
    return keys;
}

} // namespace ranq
