/*
 * Translates between the command line's service and refusal names and their enum values, and
 * parses the comma lists that name them. Two fixed tables pair each value with its name, and
 * lookups scan them linearly. The parsers split the text with Items(), build a private map or set,
 * and merge it into the caller's container only when every item is valid and at least one was
 * given.
 */
#include "tools/simulator/service_refusals.h"

#include <array>
#include <utility>
#include <vector>

namespace ranq {
namespace {

constexpr std::array<std::pair<SimulatedService, std::string_view>, 5> kServiceNames = {{
    {SimulatedService::GoogleToolbar, "google-toolbar"},
    {SimulatedService::Google, "google"},
    {SimulatedService::Baidu, "baidu"},
    {SimulatedService::AlexaData, "alexa-data"},
    {SimulatedService::Alexa, "alexa"},
}};

constexpr std::array<std::pair<Refusal, std::string_view>, 5> kRefusalNames = {{
    {Refusal::Redirect, "redirect"},
    {Refusal::Page, "page"},
    {Refusal::Status403, "403"},
    {Refusal::Status429, "429"},
    {Refusal::Status503, "503"},
}};

// The comma-separated items of a list; nothing when the list or any item is empty.
std::vector<std::string_view> Items(std::string_view text) {
    // Any empty item, including a lone "" or a trailing comma as in "google,", makes the whole
    // result empty. The parsers then see nothing parsed and fail.
    std::vector<std::string_view> items;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        if (item.empty()) {
            return {};
        }
        items.push_back(item);
        if (comma == std::string_view::npos) {
            return items;
        }
        text.remove_prefix(comma + 1);
    }
}

std::optional<Refusal> RefusalByName(std::string_view name) {
    for (const auto& [refusal, refusalName] : kRefusalNames) {
        if (name == refusalName) {
            return refusal;
        }
    }
    return std::nullopt;
}

} // namespace

// GoogleToolbar and AlexaData leave the switch and get Status403, as does any value outside the
// enum.
Refusal UsualRefusal(SimulatedService service) {
    switch (service) {
    case SimulatedService::Google:
        return Refusal::Redirect;
    case SimulatedService::Baidu:
        return Refusal::Page;
    case SimulatedService::Alexa:
        return Refusal::Status429;
    case SimulatedService::GoogleToolbar:
    case SimulatedService::AlexaData:
        break;
    }
    return Refusal::Status403;
}

std::string_view ServiceName(SimulatedService service) {
    for (const auto& [candidate, name] : kServiceNames) {
        if (candidate == service) {
            return name;
        }
    }
    // An empty view for a value missing from the table.
    return {};
}

std::optional<SimulatedService> ServiceByName(std::string_view name) {
    for (const auto& [service, serviceName] : kServiceNames) {
        if (name == serviceName) {
            return service;
        }
    }
    return std::nullopt;
}

bool ParseBlockList(std::string_view text, std::map<SimulatedService, Refusal>& out) {
    const std::vector<std::string_view> items = Items(text);
    std::map<SimulatedService, Refusal> parsed;
    for (const std::string_view item : items) {
        const std::size_t colon = item.find(':');
        const std::optional<SimulatedService> service = ServiceByName(item.substr(0, colon));
        // An item with no colon keeps Usual. A colon with nothing after it ("google:") looks up ""
        // and fails.
        std::optional<Refusal> refusal = Refusal::Usual;
        if (colon != std::string_view::npos) {
            refusal = RefusalByName(item.substr(colon + 1));
        }
        if (!service || !refusal) {
            return false;
        }
        // A service named twice takes its last kind: "google:page,google:403" stores Status403.
        parsed[*service] = *refusal;
    }
    if (parsed.empty()) {
        return false;
    }
    // Merging overwrites any entry `out` already held for the same service. Usual is stored as is,
    // to be resolved by whoever reads the map.
    for (const auto& [service, refusal] : parsed) {
        out[service] = refusal;
    }
    return true;
}

bool ParseServiceList(std::string_view text, std::set<SimulatedService>& out) {
    std::set<SimulatedService> parsed;
    for (const std::string_view item : Items(text)) {
        const std::optional<SimulatedService> service = ServiceByName(item);
        if (!service) {
            return false;
        }
        // Duplicates collapse, so "baidu,baidu" parses as one service.
        parsed.insert(*service);
    }
    if (parsed.empty()) {
        return false;
    }
    out.insert(parsed.begin(), parsed.end());
    return true;
}

} // namespace ranq
