#include "checks/service_hosts.h"

#include <cstdlib>
#include <string_view>

namespace ranq {

namespace {

// A host taken from the environment ends up between "http://" and the request path, so anything
// that would move the request elsewhere (a path, a user part) or split the request line is refused.
bool IsUsableHost(std::string_view host) {
    if (host.empty() || host.size() > 255) {
        return false;
    }
    for (const char c : host) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\') {
            return false;
        }
    }
    return true;
}

void OverrideFromEnvironment(std::string& host, const char* variable) {
    const char* value = std::getenv(variable);
    if (value != nullptr && IsUsableHost(value)) {
        host = value;
    }
}

} // namespace

ServiceHosts ServiceHosts::Defaults() {
    ServiceHosts hosts;
    hosts.googleToolbar = "toolbarqueries.google.com";
    hosts.google = "www.google.com";
    hosts.baidu = "www.baidu.com";
    hosts.alexaData = "data.alexa.com";
    hosts.alexa = "www.alexa.com";
    return hosts;
}

ServiceHosts ServiceHosts::FromEnvironment() {
    ServiceHosts hosts = Defaults();
    OverrideFromEnvironment(hosts.googleToolbar, "RANQ_HOST_GOOGLE_TOOLBAR");
    OverrideFromEnvironment(hosts.google, "RANQ_HOST_GOOGLE");
    OverrideFromEnvironment(hosts.baidu, "RANQ_HOST_BAIDU");
    OverrideFromEnvironment(hosts.alexaData, "RANQ_HOST_ALEXA_DATA");
    OverrideFromEnvironment(hosts.alexa, "RANQ_HOST_ALEXA");
    return hosts;
}

} // namespace ranq
