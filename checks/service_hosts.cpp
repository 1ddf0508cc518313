/*
 * Checks a text given as a service's "host" or "host:port" and builds the set of service hosts,
 * starting from the public defaults. ServiceHostProblem first scans every byte, then splits off a
 * bracketed IPv6 address or a single ':' before passing the port to PortProblem. FromEnvironment
 * replaces a default only with an environment value that passes that check. ByName matches names
 * to fields by position, so its field array and kServiceHostNames must keep the same order.
 */
#include "checks/service_hosts.h"

#include <cstdlib>

namespace ranq {

namespace {

// What is wrong with the port text after a host's ':'; empty when it is a port.
std::string PortProblem(std::string_view port) {
    // The five-digit bound keeps stoi inside int range, so "99999" parses and the range test then
    // refuses it, as it refuses "0"; "080" passes as port 80.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) {
        return "the port must be a number from 1 to 65535";
    }
    const int value = std::stoi(std::string(port));
    return value >= 1 && value <= 65535 ? std::string() : "the port must be a number from 1 to 65535";
}

void OverrideFromEnvironment(std::string& host, const char* variable) {
    const char* value = std::getenv(variable);
    // A variable that is unset or fails the check leaves the default as it was, with nothing
    // reported.
    if (value != nullptr && ServiceHostProblem(value).empty()) {
        host = value;
    }
}

} // namespace

std::string ServiceHostProblem(std::string_view host) {
    if (host.empty()) {
        return "the host is empty";
    }
    if (host.size() > 255) {
        return "the host is longer than 255 bytes";
    }
    for (const char c : host) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) {
            return "the host holds a space or a control character";
        }
        if (byte >= 0x80) {
            return "the host holds a byte outside ASCII (an international name goes in its xn-- form)";
        }
        if (c == '/' || c == '?' || c == '#' || c == '@' || c == '\\') {
            return std::string("the host holds '") + c + "', which would send the query elsewhere";
        }
    }
    std::string_view port;
    if (host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) {
            return "the IPv6 address lacks its closing ']'";
        }
        if (close == 1) {
            return "the brackets hold no address";
        }
        const std::string_view rest = host.substr(close + 1);
        // After ']' only ':' may follow: "[::1]x" is refused, "[::1]" is usable without a port,
        // and "[::1]:" reaches PortProblem with an empty port and is refused.
        if (!rest.empty() && rest.front() != ':') {
            return "only ':' and a port may follow the IPv6 address";
        }
        if (rest.empty()) {
            return {};
        }
        port = rest.substr(1);
    } else {
        const std::size_t colon = host.find(':');
        if (colon == std::string_view::npos) {
            return {};
        }
        // A second ':' outside brackets marks an unbracketed IPv6 address such as "::1", so the
        // text is refused before any port is read.
        if (host.find(':', colon + 1) != std::string_view::npos) {
            return "an IPv6 address goes in brackets, as [::1]:8080";
        }
        if (colon == 0) {
            return "the host has no name before its port";
        }
        port = host.substr(colon + 1);
    }
    return PortProblem(port);
}

ServiceHosts ServiceHosts::Defaults() {
    ServiceHosts hosts;
    hosts.googleToolbar = "toolbarqueries.google.com";
    hosts.google = "www.google.com";
    hosts.baidu = "www.baidu.com";
    hosts.alexaData = "data.alexa.com";
    hosts.alexa = "www.alexa.com";
    hosts.openPageRank = "openpagerank.com";
    return hosts;
}

std::string* ServiceHosts::ByName(std::string_view name) {
    // Kept in the order of kServiceHostNames: "baidu", at index 2, gives &baidu.
    std::string* const fields[] = {&googleToolbar, &google, &baidu, &alexaData, &alexa, &openPageRank};
    for (std::size_t i = 0; i < kServiceHostNames.size(); ++i) {
        if (name == kServiceHostNames[i]) {
            return fields[i];
        }
    }
    return nullptr;
}

ServiceHosts ServiceHosts::FromEnvironment() {
    ServiceHosts hosts = Defaults();
    OverrideFromEnvironment(hosts.googleToolbar, "RANQ_HOST_GOOGLE_TOOLBAR");
    OverrideFromEnvironment(hosts.google, "RANQ_HOST_GOOGLE");
    OverrideFromEnvironment(hosts.baidu, "RANQ_HOST_BAIDU");
    OverrideFromEnvironment(hosts.alexaData, "RANQ_HOST_ALEXA_DATA");
    OverrideFromEnvironment(hosts.alexa, "RANQ_HOST_ALEXA");
    OverrideFromEnvironment(hosts.openPageRank, "RANQ_HOST_OPENPAGERANK");
    return hosts;
}

} // namespace ranq
