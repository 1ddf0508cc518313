// Where the check engine sends its queries: one "host" or "host:port" per outside service.
#pragma once

#include <string>

namespace ranq {

struct ServiceHosts {
    std::string googleToolbar; // the toolbar PageRank endpoint ("/search?client=navclient-auto...")
    std::string google;        // the web search page ("/search?hl=en...")
    std::string baidu;         // the web search page ("/s?wd=...")
    std::string alexaData;     // the XML data service ("/data/...")
    std::string alexa;         // the web site's search page ("/search?q=...")

    // The public services' own hosts.
    [[nodiscard]] static ServiceHosts Defaults();

    // Defaults(), with each host replaced by the environment variable RANQ_HOST_GOOGLE_TOOLBAR,
    // RANQ_HOST_GOOGLE, RANQ_HOST_BAIDU, RANQ_HOST_ALEXA_DATA or RANQ_HOST_ALEXA when that is set
    // to a usable host (non-empty, at most 255 bytes, no whitespace, '/', '?', '#' or '@').
    [[nodiscard]] static ServiceHosts FromEnvironment();

    friend bool operator==(const ServiceHosts&, const ServiceHosts&) = default;
};

} // namespace ranq
