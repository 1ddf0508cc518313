/*
 * Maps each check to the service that answers it, and each service to a display name and to its
 * configured host. In every switch the last enumerator breaks out to the return that follows, so
 * every enum value yields a result.
 */
#include "checks/check_id.h"

namespace ranq {

// PageRank maps to the toolbar, traffic rank to Alexa, and the four Google counts to Google. The
// four Baidu checks fall through to Baidu.
Service ServiceOf(CheckId id) {
    switch (id) {
    case CheckId::GooglePageRank:
        return Service::GoogleToolbar;
    case CheckId::AlexaTrafficRank:
        return Service::AlexaData;
    case CheckId::GoogleSite:
    case CheckId::GoogleLink:
    case CheckId::GoogleFuzzy:
    case CheckId::GoogleExact:
        return Service::Google;
    case CheckId::BaiduSite:
    case CheckId::BaiduLink:
    case CheckId::BaiduFuzzy:
    case CheckId::BaiduExact:
        break;
    }
    return Service::Baidu;
}

std::string_view ServiceName(Service service) {
    switch (service) {
    case Service::GoogleToolbar:
        return "Google toolbar";
    case Service::AlexaData:
        return "Alexa";
    case Service::Google:
        return "Google";
    case Service::Baidu:
        break;
    }
    return "Baidu";
}

// The result refers into `hosts` and is valid only while `hosts` lives.
const std::string& HostOf(const ServiceHosts& hosts, Service service) {
    switch (service) {
    case Service::GoogleToolbar:
        return hosts.googleToolbar;
    case Service::AlexaData:
        return hosts.alexaData;
    case Service::Google:
        return hosts.google;
    case Service::Baidu:
        break;
    }
    return hosts.baidu;
}

} // namespace ranq
