/*
 * Builds the figure-source settings for one run from the stored values, the service hosts and the
 * timeout. When a simulator is given, it moves those settings away from the user's cache and key:
 * the Open PageRank key becomes the simulator's, and if any enabled source is a list, a fresh
 * temporary directory is made and each list is fetched into it from the simulator's address.
 * Failures do not throw; the first one is kept in problem_. The destructor wipes the key's bytes
 * and deletes that directory, while Factory and Headings only read what the constructor set.
 */
#include "cli/source_run.h"

#include "app/source_setup.h"
#include "checks/sources/list_update.h"
#include "checks/sources/open_pagerank.h"
#include "checks/sources/run_sources.h"
#include "checks/sources/source_cache.h"
#include "tools/simulator/rank_sources.h"
#include "tools/simulator/service_simulator.h"

#include <cstdlib>
#include <filesystem>
#include <string.h>

namespace ranq::cli {

CliSources::CliSources(std::vector<SourceId> enabled, const SourceSettingsValues& settings,
                       const ServiceHosts& hosts, const ServiceSimulator* simulator,
                       std::chrono::milliseconds timeout)
    : enabled_(std::move(enabled)) {
    settings_ = MakeSourceSettings(settings, hosts, timeout);
    settings_.enabled = enabled_;
    if (simulator == nullptr) {
        return;
    }
    // Cleared before the list check, so a simulated run with no list enabled carries an empty
    // cache directory rather than the user's.
    settings_.cacheDirectory.clear();
    settings_.openPageRankKey = std::string(sim::kSimulatorOpenPageRankKey);
    bool needsLists = false;
    for (const SourceId id : enabled_) {
        needsLists = needsLists || InfoOf(id).kind == SourceKind::List;
    }
    if (!needsLists) {
        return;
    }
    // mkdtemp rewrites the trailing XXXXXX in place, so on success pattern holds the path of the
    // directory it made.
    std::string pattern = (std::filesystem::temp_directory_path() / "ranq-simulate-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        problem_ = std::string("cannot make a directory for the simulated lists: ") + ::strerror(errno);
        return;
    }
    temporaryCache_ = pattern;
    settings_.cacheDirectory = temporaryCache_;
    for (const SourceId id : enabled_) {
        if (InfoOf(id).kind != SourceKind::List) {
            continue;
        }
        ListUpdateRequest request;
        request.list = id;
        request.cacheDirectory = temporaryCache_;
        // Any list other than Tranco takes the simulator's Majestic address.
        request.url = id == SourceId::Tranco ? simulator->TrancoUrl() : simulator->MajesticUrl();
        const ListUpdateResult updated = UpdateList(request);
        // A failed list does not stop the others: every list is still fetched, and only the first
        // error is kept.
        if (!updated.ok && problem_.empty()) {
            problem_ = updated.error;
        }
    }
}

CliSources::~CliSources() {
    ::explicit_bzero(settings_.openPageRankKey.data(), settings_.openPageRankKey.size());
    if (!temporaryCache_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(temporaryCache_, ignored);
    }
}

RunWorkflow::SourcesFactory CliSources::Factory() const {
    return SourcesFactoryOf(settings_);
}

std::vector<std::string> CliSources::Headings() const {
    std::vector<std::string> headings;
    // One heading per column of the enabled sources, in the order SourceColumnsOf gives them, so a
    // source with several columns adds several headings.
    for (const SourceColumn& column : SourceColumnsOf(enabled_)) {
        headings.emplace_back(FigureOf(column).heading);
    }
    return headings;
}

} // namespace ranq::cli
