/*
 * Counts a run's figures per service: the CheckId overload maps a check to its service, and Add
 * files each counted outcome under that service's asked and found totals and its per-kind and
 * per-detail counts, which the readers then sum or pick from.
 */
#include "app/run_tally.h"

#include <algorithm>

namespace ranq {

void RunTally::Add(CheckId check, const QueryOutcome& outcome) {
    Add(ServiceOf(check), outcome);
}

void RunTally::Add(Service service, const QueryOutcome& outcome) {
    const auto index = static_cast<std::size_t>(service);
    const auto kind = static_cast<std::size_t>(outcome.kind);
    // A service or kind beyond the arrays is dropped, so a malformed outcome never indexes past
    // them.
    if (index >= services_.size() || kind >= kOutcomeCount || outcome.kind == Outcome::Unknown ||
        outcome.kind == Outcome::Stopped) {
        return;
    }
    ServiceCounts& counts = services_[index];
    ++counts.asked;
    if (outcome.kind == Outcome::Ok) {
        ++counts.found;
    }
    KindCount& kindCount = counts.kinds[kind];
    ++kindCount.count;
    // Details are few and fixed in practice; the bound keeps a run of odd ones from growing the tally.
    auto& details = kindCount.details;
    const auto same = std::find_if(details.begin(), details.end(),
                                   [&](const DetailCount& known) { return known.detail == outcome.detail; });
    // Details match by exact text; a new one past kMaxDetails still counts toward its kind but
    // gets no entry of its own.
    if (same != details.end()) {
        ++same->count;
    } else if (details.size() < kMaxDetails) {
        details.push_back(DetailCount{outcome.detail, 1});
    }
}

void RunTally::Clear() {
    services_ = {};
}

std::int64_t RunTally::Asked() const {
    std::int64_t total = 0;
    for (const ServiceCounts& counts : services_) {
        total += counts.asked;
    }
    return total;
}

std::int64_t RunTally::Found() const {
    std::int64_t total = 0;
    for (const ServiceCounts& counts : services_) {
        total += counts.found;
    }
    return total;
}

const RunTally::ServiceCounts& RunTally::Of(Service service) const {
    // A service beyond the array reads the last service's counts instead of past its end.
    const auto index = std::min(static_cast<std::size_t>(service), services_.size() - 1);
    return services_[index];
}

} // namespace ranq
