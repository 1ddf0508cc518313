// Where the check engine sends its queries: one "host" or "host:port" per outside service.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace ranq {

struct ServiceHosts {
    std::string googleToolbar; // the toolbar PageRank endpoint ("/search?client=navclient-auto...")
    std::string google;        // the web search page ("/search?hl=en...")
    std::string baidu;         // the web search page ("/s?wd=...")
    std::string alexaData;     // the XML data service ("/data/...")
    std::string alexa;         // the web site's search page ("/search?q=...")
    std::string openPageRank;  // the Open PageRank API ("/api/v1.0/getPageRank?domains%5B%5D=...")

    // The public services' own hosts.
    [[nodiscard]] static ServiceHosts Defaults();

    // Defaults(), with each host replaced by the environment variable RANQ_HOST_GOOGLE_TOOLBAR,
    // RANQ_HOST_GOOGLE, RANQ_HOST_BAIDU, RANQ_HOST_ALEXA_DATA, RANQ_HOST_ALEXA or
    // RANQ_HOST_OPENPAGERANK when that is set to a usable host (see ServiceHostProblem).
    [[nodiscard]] static ServiceHosts FromEnvironment();

    // The host field of the service called `name` (see kServiceHostNames); null for any other name.
    [[nodiscard]] std::string* ByName(std::string_view name);

    friend bool operator==(const ServiceHosts&, const ServiceHosts&) = default;
};

// The services' names, as ranq-cli's --host and the simulator's options spell them.
inline constexpr std::array<std::string_view, 6> kServiceHostNames = {
    "google-toolbar", "google", "baidu", "alexa-data", "alexa", "openpagerank"};

// What is wrong with a text given as a service's "host" or "host:port"; empty when it is usable. The host
// goes between "http://" and the request path, so it is 1 to 255 bytes of printable ASCII without a
// slash, '?', '#', '@' or backslash, any of which would send the query elsewhere or split the request
// line. A port is a number from 1 to 65535; an IPv6 address stands in brackets ("[::1]:8080").
[[nodiscard]] std::string ServiceHostProblem(std::string_view host);

} // namespace ranq
