// One source of extra figures, as the run asks it: addresses in, one QueryResult per figure column out.
#pragma once

#include "checks/query_outcome.h"
#include "checks/sources/source_catalog.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace ranq {

// One address's figures from one source: one result per column of the source, in column order. Each
// result's text is the figure as the source gives it (decimal digits; Open PageRank's score with two
// decimals), empty when its outcome is not Ok.
using SourceFigures = std::vector<QueryResult>;

class FigureSource {
public:
    virtual ~FigureSource() = default;

    [[nodiscard]] virtual const SourceInfo& Info() const = 0;
    // How many addresses one Ask should carry at most: a list answers any number from disk, an API
    // takes a batch per request.
    [[nodiscard]] virtual std::size_t BatchSize() const = 0;
    // The figures of each address (a site address as the list holds it: GBK bytes), in order. Never
    // fails as a whole: every address gets its results with their outcomes.
    [[nodiscard]] virtual std::vector<SourceFigures> Ask(std::span<const std::string> addresses) = 0;
};

// Figures for every column of `info`, all with the same outcome and no text.
[[nodiscard]] SourceFigures SameOutcomeFigures(const SourceInfo& info, const QueryOutcome& outcome);

} // namespace ranq
