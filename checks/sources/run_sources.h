// The enabled sources as one run asks them: row by row, while an API source is asked for the next rows
// in batches, so a run of 1,000 addresses sends Open PageRank 10 requests.
#pragma once

#include "checks/sources/figure_source.h"
#include "checks/sources/source_catalog.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace ranq {

class AbortSignal;

struct SourceSettings {
    std::vector<SourceId> enabled; // catalogue order, as ParseSourceList gives it
    std::string cacheDirectory;    // where the list indexes are (source_cache.h)
    std::string openPageRankKey;   // never shown anywhere
    std::string openPageRankEndpoint;
    std::chrono::milliseconds timeout{30'000};
    std::shared_ptr<const AbortSignal> abort;
};

// The enabled sources, in catalogue order.
[[nodiscard]] std::vector<std::unique_ptr<FigureSource>> MakeSources(const SourceSettings& settings);

// Not thread-safe: one run's worker asks it.
class RunSources {
public:
    explicit RunSources(std::vector<std::unique_ptr<FigureSource>> sources);

    // The extra columns, in order: every figure of every source.
    [[nodiscard]] const std::vector<SourceColumn>& Columns() const { return columns_; }
    [[nodiscard]] bool Empty() const { return sources_.empty(); }

    // One address's results in every extra column, in column order. `ahead` holds the addresses the run
    // asks about after this one, in order; a source that batches asks for as many of them as fit with
    // this one, and answers them from what it kept when their turn comes.
    [[nodiscard]] std::vector<QueryResult> Row(const std::string& address,
                                               std::span<const std::string> ahead);

private:
    std::vector<std::unique_ptr<FigureSource>> sources_;
    std::vector<SourceColumn> columns_;
    // Per source: figures asked ahead, by address, until their row takes them.
    std::vector<std::unordered_map<std::string, SourceFigures>> kept_;
};

} // namespace ranq
