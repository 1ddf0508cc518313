// How a simulated service can turn away automated queries, and the names the command line gives to the
// services and to those ways.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string_view>

namespace ranq {

// The five outside services, named on the command line as ranq-cli's --host names them.
enum class SimulatedService { GoogleToolbar, Google, Baidu, AlexaData, Alexa };

enum class Refusal {
    Usual,     // the service's own usual refusal: see UsualRefusal()
    Redirect,  // 302 to a captcha page that the simulator serves itself
    Page,      // 200 with a captcha or security-check page in place of the answer
    Status403, // 403 with a short page about automated queries
    Status429, // 429 with Retry-After
    Status503, // 503 with Retry-After
};

// Google web search: Redirect (to "/sorry/index"); Baidu: Page (its security check); the toolbar
// endpoint and the Alexa data service: Status403; the Alexa search page: Status429.
[[nodiscard]] Refusal UsualRefusal(SimulatedService service);

// "google-toolbar", "google", "baidu", "alexa-data", "alexa".
[[nodiscard]] std::string_view ServiceName(SimulatedService service);
[[nodiscard]] std::optional<SimulatedService> ServiceByName(std::string_view name);

// "SERVICE[:KIND][,SERVICE[:KIND]...]" with KIND one of "redirect", "page", "403", "429", "503" (none:
// the usual refusal). Adds to `out`; false, with `out` unchanged, for an empty list, an unknown name or
// kind, or an empty item.
[[nodiscard]] bool ParseBlockList(std::string_view text, std::map<SimulatedService, Refusal>& out);
// "SERVICE[,SERVICE...]"; the same rules without kinds.
[[nodiscard]] bool ParseServiceList(std::string_view text, std::set<SimulatedService>& out);

} // namespace ranq
