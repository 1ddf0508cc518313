// The ten checks of a row and the four services that answer them, as data.
#pragma once

#include "checks/service_hosts.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ranq {

// In the order a run asks them and the list shows them.
enum class CheckId : std::uint8_t {
    GooglePageRank,
    AlexaTrafficRank,
    GoogleSite,
    GoogleLink,
    GoogleFuzzy,
    GoogleExact,
    BaiduSite,
    BaiduLink,
    BaiduFuzzy,
    BaiduExact,
};

inline constexpr int kCheckCount = 10;

inline constexpr std::array<CheckId, kCheckCount> kAllChecks = {
    CheckId::GooglePageRank, CheckId::AlexaTrafficRank, CheckId::GoogleSite, CheckId::GoogleLink,
    CheckId::GoogleFuzzy,    CheckId::GoogleExact,      CheckId::BaiduSite,  CheckId::BaiduLink,
    CheckId::BaiduFuzzy,     CheckId::BaiduExact,
};

// The list column of a check's figure: the row number and the address come first.
[[nodiscard]] constexpr int ColumnOf(CheckId id) {
    return static_cast<int>(id) + 2;
}

// Who answers a check.
enum class Service : std::uint8_t { GoogleToolbar, AlexaData, Google, Baidu };

inline constexpr int kServiceCount = 4;

[[nodiscard]] Service ServiceOf(CheckId id);
// "Google toolbar", "Alexa", "Google", "Baidu".
[[nodiscard]] std::string_view ServiceName(Service service);
// The host (and port) the engine sends that service's queries to.
[[nodiscard]] const std::string& HostOf(const ServiceHosts& hosts, Service service);

} // namespace ranq
