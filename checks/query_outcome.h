// Why a query gave the figure it gave: a small closed set of outcomes with a short detail text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ranq {

// The names below are stored and shown; a new kind goes at the end.
enum class Outcome : std::uint8_t {
    Unknown = 0, // not asked yet, or read from a store that kept no outcomes
    Ok,          // the figure was found
    NotFound,    // the service answered a normal page without the figure
    Blocked,     // the service refused automated queries
    HttpError,   // any other status than the page or a redirect
    Network,     // no answer: name lookup, connection, TLS, time-out, a cut page
    TooLarge,    // the page exceeded a size bound
    BadBody,     // the page's content encoding could not be undone
    Stopped,     // the run was stopped while the query was under way
    Skipped,     // the run did not ask
};

inline constexpr int kOutcomeCount = 10;

// "ok", "not-found", "blocked", "http-error", "network", "too-large", "bad-body", "stopped", "skipped";
// "" for Unknown.
[[nodiscard]] std::string_view OutcomeName(Outcome outcome);
// The outcome of a name OutcomeName gives (so "" is Unknown); nothing for any other text.
[[nodiscard]] std::optional<Outcome> OutcomeFromName(std::string_view name);
// Every outcome but Ok and Unknown: the figure is missing for a reason.
[[nodiscard]] bool IsFailure(Outcome outcome);

struct QueryOutcome {
    Outcome kind = Outcome::Unknown;
    // A few words for people ("HTTP 429", "no answer within 30 s"); empty for Ok.
    std::string detail;

    friend bool operator==(const QueryOutcome&, const QueryOutcome&) = default;
};

// A query's figure text (empty for every failure) and why it is what it is.
struct QueryResult {
    std::string text;
    QueryOutcome outcome;

    friend bool operator==(const QueryResult&, const QueryResult&) = default;
};

} // namespace ranq
