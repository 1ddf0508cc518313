// The figure sources as the front ends set them up from the settings and the environment: which are
// enabled, where the lists are, the Open PageRank key and host, and the factory a run makes them with.
#pragma once

#include "app/run_workflow.h"
#include "app/settings.h"
#include "checks/service_hosts.h"
#include "checks/sources/run_sources.h"

#include <chrono>

namespace ranq {

// The enabled sources of the settings, the cache directory of this process's environment, the key from
// RANQ_OPENPAGERANK_KEY or the settings, and the API on hosts.openPageRank.
[[nodiscard]] SourceSettings MakeSourceSettings(const SourceSettingsValues& values, const ServiceHosts& hosts,
                                                std::chrono::milliseconds timeout);

// Makes the sources of `settings` for each run, with the run's abort signal; empty when none is enabled.
[[nodiscard]] RunWorkflow::SourcesFactory SourcesFactoryOf(SourceSettings settings);

} // namespace ranq
