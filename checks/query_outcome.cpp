/*
 * Converts each Outcome to its stored name and back through one table indexed by the enum's value,
 * and separates failures from the other outcomes.
 */
#include "checks/query_outcome.h"

#include <array>

namespace ranq {

namespace {

// Indexed by the enum's value.
constexpr std::array<std::string_view, kOutcomeCount> kNames = {
    "", "ok", "not-found", "blocked", "http-error", "network", "too-large", "bad-body", "stopped", "skipped",
};

} // namespace

std::string_view OutcomeName(Outcome outcome) {
    const auto index = static_cast<std::size_t>(outcome);
    // A value outside the table, such as a cast 12, gives an empty view, the same text Unknown
    // has.
    return index < kNames.size() ? kNames[index] : std::string_view();
}

std::optional<Outcome> OutcomeFromName(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == name) {
            return static_cast<Outcome>(i);
        }
    }
    return std::nullopt;
}

bool IsFailure(Outcome outcome) {
    return outcome != Outcome::Ok && outcome != Outcome::Unknown;
}

} // namespace ranq
