// Splitting a URL into scheme, user information, host, port and path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ranq {

// The service a client connects to; the values are stored and compared as 32-bit integers.
enum class ServiceKind : std::int32_t { Ftp = 0, Http = 1, Https = 2 };

struct UrlParts {
    std::string scheme;
    std::string user;
    std::string password;
    std::string host;
    // As written after the host (leading digits, 0 when none, clamped to 99999999 so that huge values stay
    // out of range), else the scheme's default.
    std::int32_t port = 0;
    std::string path;
};

// Never fails: every text gives some parts. Components keep their full length; callers that need
// a limit apply it themselves.
[[nodiscard]] UrlParts SplitUrl(std::string_view url);

// Default port of a kind: 21, 80 or 443.
[[nodiscard]] std::int32_t DefaultPort(ServiceKind kind);

} // namespace ranq
