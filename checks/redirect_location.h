// Where a redirect leads: the Location of an answer resolved against the address that was asked,
// the way browsers resolve a reference (RFC 3986, section 5).
#pragma once

#include <string>
#include <string_view>

namespace ranq {

enum class LocationProblem : unsigned char {
    None,
    Empty,             // no address at all
    UnsupportedScheme, // a scheme other than http and https, its own or the base's
    NoHost,            // nothing names a host to ask
};

struct ResolvedLocation {
    // The absolute address to ask next (scheme in lower case); the Location as given on a problem.
    std::string url;
    LocationProblem problem = LocationProblem::None;
};

// `base` is the absolute address that was asked; one without "scheme://" counts as an http address.
// An absolute Location ("scheme://...") is taken as it is, only its scheme written in lower case; a
// relative one ("/a?b", "a?b", "?b", "//host/a", "../a") is resolved against `base`, dot segments
// removed. Never fails otherwise: every text gives an address or a problem.
[[nodiscard]] ResolvedLocation ResolveLocation(std::string_view base, std::string_view location);

// "http" and "https", in any letter case, and nothing else.
[[nodiscard]] bool IsWebScheme(std::string_view scheme);

} // namespace ranq
