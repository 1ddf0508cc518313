// The outcomes of a row's ten figures as one value of the result store, under the key "Outcome" of the
// row's section.
//
// Format: ten fields in column order (PageRank, Alexa, Google site, link, fuzzy, exact, Baidu site, link,
// fuzzy, exact), separated by '|'. A field is the outcome's name ("ok", "not-found", "blocked",
// "http-error", "network", "too-large", "bad-body", "stopped", "skipped"; empty for unknown), then, when
// the detail is not empty, ':' and the detail. In a detail, '%', '|', every byte below 0x20 and from
// 0x7F up, the quotes '"' and '\'', and a blank at either end of the detail are written as '%' and two
// uppercase hex digits; everything else stands as it is. A detail is written up to kMaxEncodedDetail
// bytes (never cutting an escape), so the whole value stays well below the 4,094 bytes a store read
// keeps. Example:
//
//     Outcome=ok|ok|blocked:HTTP 429|skipped:service did not answer earlier in this run||||||
//
// The value is printable ASCII without quotes and without blanks at its ends, so the store's writer
// keeps it as it is and any private-profile reader gives it back unchanged.
//
// A row whose outcomes are all ok or unknown gets no key at all: a store written by a run in which
// every figure was found is byte for byte the store written without outcomes. A store without the key
// reads as ten unknown outcomes.
#pragma once

#include "checks/check_id.h"
#include "checks/query_outcome.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace ranq {

inline constexpr std::string_view kOutcomeKey = "Outcome";
// How many bytes of escaped detail one field keeps at most.
inline constexpr std::size_t kMaxEncodedDetail = 300;

using RowOutcomes = std::array<QueryOutcome, kCheckCount>;

// Whether a row's outcomes need the key: some outcome is neither ok nor unknown.
[[nodiscard]] bool NeedsOutcomeKey(const RowOutcomes& outcomes);

// The key's value; empty when NeedsOutcomeKey is false (write no key then).
[[nodiscard]] std::string EncodeRowOutcomes(const RowOutcomes& outcomes);

// Reads a value back, tolerating anything: a field with a name that is not an outcome's is unknown
// (detail dropped), fields past the tenth are ignored, missing ones are unknown, a '%' without two hex
// digits after it stands for itself. A value cut short (as a store read cuts a long one) gives the
// fields before the cut whole and the cut one as far as it goes.
[[nodiscard]] RowOutcomes DecodeRowOutcomes(std::string_view value);

// One outcome as one field of the format above ("blocked:HTTP 429"; "" for unknown), for values that
// hold a single outcome, and read back as tolerantly.
[[nodiscard]] std::string EncodeOutcomeField(const QueryOutcome& outcome);
[[nodiscard]] QueryOutcome DecodeOutcomeField(std::string_view field);

} // namespace ranq
