// The figures of an indexed rank list (Tranco, Majestic Million), read from its index on disk.
#pragma once

#include "checks/sources/figure_source.h"
#include "checks/sources/rank_index.h"

#include <optional>
#include <string>

namespace ranq {

class ListSource final : public FigureSource {
public:
    // Opens the list's index in the cache directory; a missing or damaged one makes every figure
    // Skipped with a detail saying how to get the list.
    ListSource(SourceId list, const std::string& cacheDirectory);

    [[nodiscard]] const SourceInfo& Info() const override { return info_; }
    [[nodiscard]] std::size_t BatchSize() const override { return 1024; }
    [[nodiscard]] std::vector<SourceFigures> Ask(std::span<const std::string> addresses) override;

    // The figures of one address.
    [[nodiscard]] SourceFigures Figures(const std::string& address) const;
    // The index's facts; nothing when there is no usable index.
    [[nodiscard]] const RankListInfo* ListInfo() const { return index_ ? &index_->Info() : nullptr; }

private:
    const SourceInfo& info_;
    std::optional<RankIndex> index_;
    QueryOutcome unusable_; // why there is no index
    std::string notListed_; // the NotFound detail
};

} // namespace ranq
