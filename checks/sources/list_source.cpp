/*
 * Answers figure queries from a rank list's index on disk. The constructor opens the index once.
 * When it cannot, it stores in unusable_ the Skipped outcome that every later query returns.
 * Figures looks up one address, and Ask maps Figures over a batch, in order.
 */
#include "checks/sources/list_source.h"

#include "checks/sources/list_update.h"
#include "checks/sources/registrable_domain.h"
#include "checks/sources/source_cache.h"
#include "util/file_helpers.h"

namespace ranq {
// One result per column of the source, each with no value and the same outcome.
SourceFigures SameOutcomeFigures(const SourceInfo& info, const QueryOutcome& outcome) {
    return SourceFigures(info.columns.size(), QueryResult{{}, outcome});
}

ListSource::ListSource(SourceId list, const std::string& cacheDirectory) : info_(InfoOf(list)) {
    const std::string title(info_.title);
    const std::string update = "ranq-cli sources update " + std::string(info_.name);
    if (cacheDirectory.empty()) {
        unusable_ = {Outcome::Skipped,
                     "no " + title + " list: no cache directory (set XDG_CACHE_HOME or HOME)"};
        return;
    }
    const std::string path = IndexPathOf(cacheDirectory, list);
    if (!FileExists(path)) {
        unusable_ = {Outcome::Skipped, "no " + title + " list yet: update the lists (" + update + ")"};
        return;
    }
    std::string error;
    index_ = RankIndex::Open(path, ListFieldCount(list), error);
    if (!index_) {
        unusable_ = {Outcome::Skipped,
                     "the " + title + " list cannot be used (" + error + "): update it (" + update + ")"};
        return;
    }
    // The NotFound detail is built once, with the entry count and list date, and reused for every
    // miss.
    notListed_ = "not among the " + WithThousands(index_->size()) + " domains of the " + title + " list";
    if (!index_->Info().listDate.empty()) {
        notListed_ += " of " + index_->Info().listDate;
    }
}

SourceFigures ListSource::Figures(const std::string& address) const {
    if (!index_) {
        return SameOutcomeFigures(info_, unusable_);
    }
    const AddressDomain domain = RegistrableDomainOf(address);
    if (domain.domain.empty()) {
        return SameOutcomeFigures(info_, {Outcome::NotFound, domain.problem});
    }
    // Names are tried in the order ListLookupNames gives. The first one the index holds answers
    // for the address, and later names are not tried.
    for (const std::string& name : ListLookupNames(domain)) {
        const auto found = index_->Find(name);
        if (!found) {
            continue;
        }
        SourceFigures figures;
        figures.reserve(info_.columns.size());
        for (std::size_t column = 0; column < info_.columns.size(); ++column) {
            const std::uint32_t value = (*found)[column];
            // Each column is judged on its own: a kNoFigure value makes only that column NotFound,
            // while the others keep their figures.
            if (value == kNoFigure) {
                figures.push_back({{}, {Outcome::NotFound, "the list gives no figure for " + name}});
            } else {
                figures.push_back({std::to_string(value), {Outcome::Ok, {}}});
            }
        }
        return figures;
    }
    return SameOutcomeFigures(info_, {Outcome::NotFound, notListed_});
}

std::vector<SourceFigures> ListSource::Ask(std::span<const std::string> addresses) {
    std::vector<SourceFigures> figures;
    figures.reserve(addresses.size());
    for (const std::string& address : addresses) {
        figures.push_back(Figures(address));
    }
    return figures;
}

} // namespace ranq
