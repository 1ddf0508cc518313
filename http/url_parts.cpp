#include "http/url_parts.h"

namespace ranq {

namespace {

// Leading decimal digits as a port; stops growing past any valid port so that huge numbers stay
// recognisably out of range instead of wrapping.
std::int32_t ReadPort(std::string_view text) {
    std::int32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        if (value < 10'000'000) {
            value = value * 10 + (c - '0');
        } else {
            value = 99'999'999;
        }
    }
    return value;
}

std::size_t FindFrom(std::string_view text, char c, std::size_t from, std::size_t end) {
    if (from >= end) {
        return std::string_view::npos;
    }
    const std::size_t at = text.substr(0, end).find(c, from);
    return at;
}

} // namespace

std::int32_t DefaultPort(ServiceKind kind) {
    switch (kind) {
    case ServiceKind::Ftp:
        return 21;
    case ServiceKind::Https:
        return 443;
    case ServiceKind::Http:
        break;
    }
    return 80;
}

UrlParts SplitUrl(std::string_view url) {
    // The text ends at its first zero byte, as a C string would.
    url = url.substr(0, url.find('\0'));
    const std::size_t n = url.size();
    UrlParts parts;

    std::size_t start = 0;
    const std::size_t colon = url.find(':');
    if (colon != std::string_view::npos && colon + 1 < n && url[colon + 1] == '/') {
        parts.scheme = std::string(url.substr(0, colon));
        // "://" is skipped as three characters even when only ":/" is there.
        start = colon + 3 < n ? colon + 3 : n;
    } else {
        parts.scheme = "http";
    }

    const std::size_t at = FindFrom(url, '@', start, n);
    if (at != std::string_view::npos) {
        const std::size_t userEnd = FindFrom(url, ':', start, at);
        if (userEnd != std::string_view::npos) {
            parts.user = std::string(url.substr(start, userEnd - start));
            parts.password = std::string(url.substr(userEnd + 1, at - userEnd - 1));
        }
        start = at + 1;
    }

    std::size_t hostEnd = FindFrom(url, '/', start, n);
    if (hostEnd == std::string_view::npos) {
        hostEnd = n;
    }

    const std::size_t portColon = FindFrom(url, ':', start, hostEnd);
    if (portColon != std::string_view::npos) {
        parts.host = std::string(url.substr(start, portColon - start));
        parts.port = ReadPort(url.substr(portColon + 1));
    } else {
        parts.host = std::string(url.substr(start, hostEnd - start));
        if (parts.scheme == "https") {
            parts.port = 443;
        } else if (parts.scheme == "ftp") {
            parts.port = 21;
        } else {
            parts.port = 80;
        }
    }

    parts.path = hostEnd < n ? std::string(url.substr(hostEnd)) : std::string("/");
    return parts;
}

} // namespace ranq
