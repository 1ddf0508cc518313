// The enabled sources as one run asks them: row by row, while an API source is asked for the next rows
// in batches, so a run of 1,000 addresses sends Open PageRank 10 requests.
#pragma once

#include "checks/sources/figure_source.h"
#include "checks/sources/source_catalog.h"

#include <algorithm>
#include <chrono>
#include <functional>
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

    // The addresses the run asks about after the current one, in order, at most `count` of them.
    using Ahead = std::function<std::vector<std::string>(std::size_t count)>;

    // The extra columns, in order: every figure of every source.
    [[nodiscard]] const std::vector<SourceColumn>& Columns() const { return columns_; }
    [[nodiscard]] bool Empty() const { return sources_.empty(); }
    [[nodiscard]] std::size_t SourceCount() const { return sources_.size(); }
    [[nodiscard]] const SourceInfo& InfoOf(std::size_t source) const { return sources_[source]->Info(); }
    // Where a source's figures start among the extra columns.
    [[nodiscard]] std::size_t FirstColumnOf(std::size_t source) const { return firstColumns_[source]; }

    // One source's results for an address, one per figure of the source. A source that batches asks
    // for as many of the addresses `ahead` gives as fit with this one, and answers them from what it
    // kept when their turn comes; `ahead` is called only then.
    [[nodiscard]] SourceFigures Ask(std::size_t source, const std::string& address, const Ahead& ahead);
    // Every source's results for an address, in column order.
    [[nodiscard]] std::vector<QueryResult> Row(const std::string& address, const Ahead& ahead = {});

    // An Ahead over a list the caller keeps alive.
    [[nodiscard]] static Ahead AheadOf(std::span<const std::string> next);

private:
    std::vector<std::unique_ptr<FigureSource>> sources_;
    std::vector<SourceColumn> columns_;
    std::vector<std::size_t> firstColumns_;
    // Per source: figures asked ahead, by address, until their row takes them.
    std::vector<std::unordered_map<std::string, SourceFigures>> kept_;
};

} // namespace ranq
