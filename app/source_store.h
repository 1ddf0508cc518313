// The figures of the enabled sources as a row section of the result store keeps them, after the keys the
// original reader knows (which ignores these): each figure under its column's key ("Tranco=8"), written
// only when it has text, and a failed figure's outcome under the key followed by "Outcome"
// ("OprScoreOutcome=blocked:..."), in the field format of outcome_codec.h. With no source enabled there
// are no such keys, so the store is byte for byte the store without sources.
#pragma once

#include "app/result_store.h"
#include "checks/query_outcome.h"
#include "checks/sources/source_catalog.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ranq {

// The entries for one row; figures[i] belongs to columns[i].
[[nodiscard]] std::vector<StoreEntry> SourceStoreEntries(std::span<const SourceColumn> columns,
                                                         std::span<const QueryResult> figures);

// The figures of one row read back; value(key) gives a key's stored value, or nothing when it is absent.
// A figure without its key is empty and unknown.
[[nodiscard]] std::vector<QueryResult>
ReadSourceStoreEntries(std::span<const SourceColumn> columns,
                       const std::function<std::optional<std::string>(std::string_view key)>& value);

// Every key these entries may use, for readers that collect a section's keys up front.
[[nodiscard]] std::vector<std::string> SourceStoreKeys(std::span<const SourceColumn> columns);

} // namespace ranq
