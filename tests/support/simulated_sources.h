// The figure sources as tests ask them: the simulator's lists and its Open PageRank endpoint.
#pragma once

#include "checks/sources/list_update.h"
#include "checks/sources/open_pagerank.h"
#include "checks/sources/run_sources.h"
#include "tools/simulator/rank_sources.h"
#include "tools/simulator/service_simulator.h"

#include <string>
#include <utility>
#include <vector>

namespace ranq::test {

// Fetches the simulator's Tranco and Majestic lists into cacheDirectory; false when either fails.
[[nodiscard]] inline bool InstallSimulatedLists(const ServiceSimulator& simulator,
                                                const std::string& cacheDirectory) {
    for (const SourceId list : {SourceId::Tranco, SourceId::Majestic}) {
        ListUpdateRequest request;
        request.list = list;
        request.cacheDirectory = cacheDirectory;
        request.url = list == SourceId::Tranco ? simulator.TrancoUrl() : simulator.MajesticUrl();
        if (!UpdateList(request).ok) {
            return false;
        }
    }
    return true;
}

// Settings that ask `enabled` of the simulator at hosts, with the lists kept in cacheDirectory.
[[nodiscard]] inline SourceSettings SimulatedSourceSettings(const ServiceHosts& hosts,
                                                            const std::string& cacheDirectory,
                                                            std::vector<SourceId> enabled) {
    SourceSettings settings;
    settings.enabled = std::move(enabled);
    settings.cacheDirectory = cacheDirectory;
    settings.openPageRankKey = std::string(sim::kSimulatorOpenPageRankKey);
    settings.openPageRankEndpoint = OpenPageRankEndpoint(hosts.openPageRank);
    return settings;
}

} // namespace ranq::test
