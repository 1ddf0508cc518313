// The service simulator for every service, and, once a test starts it, a simulator of its own for Google's
// web search that misbehaves as the test asks (blocked, hanging, slow).
#pragma once

#include "checks/service_hosts.h"
#include "tools/simulator/service_simulator.h"

#include <memory>
#include <utility>

namespace ranq::test {

struct SimulatorWithOwnGoogle {
    ServiceSimulator all{ServiceSimulator::Options{}};
    std::unique_ptr<ServiceSimulator> google; // none: the search is answered by `all` too

    // Starts Google's own simulator; false when it could not start.
    [[nodiscard]] bool StartGoogle(ServiceSimulator::Options options) {
        google = std::make_unique<ServiceSimulator>(std::move(options));
        return google->Start();
    }
    // Google's own simulator refuses every search with HTTP 429.
    [[nodiscard]] bool BlockGoogle() {
        ServiceSimulator::Options options;
        options.block[SimulatedService::Google] = Refusal::Status429;
        return StartGoogle(std::move(options));
    }
    // Where each service's queries go.
    [[nodiscard]] ServiceHosts Hosts() const {
        ServiceHosts hosts = all.Hosts();
        if (google) {
            hosts.google = google->HostPort();
        }
        return hosts;
    }
};

} // namespace ranq::test
