// The figure sources of one ranq-cli run: which are enabled, and how the run makes them. Under --simulate
// the lists come from the simulator into a cache directory of the run's own, removed at its end, and Open
// PageRank is asked at the simulator with its key: nothing of the user's lists or key is used or touched.
#pragma once

#include "app/run_workflow.h"
#include "app/settings.h"
#include "checks/service_hosts.h"

#include <chrono>
#include <string>
#include <vector>

namespace ranq {
class ServiceSimulator;
}

namespace ranq::cli {

class CliSources {
public:
    // enabled: the sources of this run; simulator: the run's simulator under --simulate, else null.
    CliSources(std::vector<SourceId> enabled, const SourceSettingsValues& settings, const ServiceHosts& hosts,
               const ServiceSimulator* simulator, std::chrono::milliseconds timeout);
    ~CliSources();
    CliSources(const CliSources&) = delete;
    CliSources& operator=(const CliSources&) = delete;

    [[nodiscard]] const std::vector<SourceId>& Enabled() const { return enabled_; }
    // What went wrong while preparing (the simulator's lists could not be indexed); empty when nothing.
    [[nodiscard]] const std::string& Problem() const { return problem_; }
    [[nodiscard]] RunWorkflow::SourcesFactory Factory() const;
    // The headings of the sources' columns (UTF-8), in order.
    [[nodiscard]] std::vector<std::string> Headings() const;

private:
    std::vector<SourceId> enabled_;
    SourceSettings settings_; // the key lives here until the run is over, and nowhere else
    std::string temporaryCache_;
    std::string problem_;
};

} // namespace ranq::cli
