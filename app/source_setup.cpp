/*
 * Builds the source settings from the settings values, the environment's key and cache directory
 * and the Open PageRank host. It then wraps them in a factory that each run calls with its abort
 * signal to make its sources. The key sits in a shared holder that wipes it on destruction, and
 * each run wipes its own copy once MakeSources has returned.
 */
#include "app/source_setup.h"

#include "checks/sources/open_pagerank.h"
#include "checks/sources/source_cache.h"

#include <memory>
#include <string.h>

namespace ranq {
namespace {

// Holds the settings, the key among them, for as long as a factory lives, and wipes the key after.
struct HeldSettings {
    SourceSettings settings;
    ~HeldSettings() { ::explicit_bzero(settings.openPageRankKey.data(), settings.openPageRankKey.size()); }
};

} // namespace

SourceSettings MakeSourceSettings(const SourceSettingsValues& values, const ServiceHosts& hosts,
                                  std::chrono::milliseconds timeout) {
    SourceSettings settings;
    settings.enabled = values.sources;
    settings.cacheDirectory = CurrentSourceCacheDirectory();
    settings.openPageRankKey = CurrentOpenPageRankKey(values);
    settings.openPageRankEndpoint = OpenPageRankEndpoint(hosts.openPageRank);
    settings.timeout = timeout;
    return settings;
}

RunWorkflow::SourcesFactory SourcesFactoryOf(SourceSettings settings) {
    // With no source enabled the factory is empty and holds no key.
    if (settings.enabled.empty()) {
        return {};
    }
    // Copies of the returned factory share this one holder, so the held key is wiped once, when
    // the last copy goes.
    auto held = std::make_shared<HeldSettings>();
    held->settings = std::move(settings);
    return [held](std::shared_ptr<const AbortSignal> abort) {
        // Each call works on a copy, so one run's abort signal never lands in the settings that
        // later runs start from.
        SourceSettings run = held->settings;
        run.abort = std::move(abort);
        auto sources = MakeSources(run);
        ::explicit_bzero(run.openPageRankKey.data(), run.openPageRankKey.size());
        return sources;
    };
}

} // namespace ranq
