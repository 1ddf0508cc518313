// SplitUrl on arbitrary text, compared with a plain restatement of the splitting rules: scheme before
// ":/", user information before the first '@', host up to the first '/', port after a ':' in the host.
#include "fuzz/fuzz_support.h"
#include "http/url_parts.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t npos = std::string_view::npos;

// First `c` in [from, end), or npos.
std::size_t FindIn(std::string_view text, char c, std::size_t from, std::size_t end) {
    for (std::size_t i = from; i < end && i < text.size(); ++i) {
        if (text[i] == c) {
            return i;
        }
    }
    return npos;
}

struct Expected {
    std::string scheme = "http";
    std::string user;
    std::string password;
    std::string host;
    std::string portText; // the digits after the port ':'; unset port when hasPort is false
    bool hasPort = false;
    std::string path;
};

Expected Reference(std::string_view url) {
    Expected e;
    const std::size_t n = url.size();
    std::size_t start = 0;
    const std::size_t c = FindIn(url, ':', 0, n);
    if (c != npos && c + 1 < n && url[c + 1] == '/') {
        e.scheme = std::string(url.substr(0, c));
        start = c + 3 > n ? n : c + 3;
    }
    const std::size_t a = FindIn(url, '@', start, n);
    if (a != npos) {
        const std::size_t u = FindIn(url, ':', start, a);
        if (u != npos) {
            e.user = std::string(url.substr(start, u - start));
            e.password = std::string(url.substr(u + 1, a - u - 1));
        }
        start = a + 1;
    }
    std::size_t end = FindIn(url, '/', start, n);
    if (end == npos) {
        end = n;
    }
    const std::size_t p = FindIn(url, ':', start, end);
    if (p != npos) {
        e.host = std::string(url.substr(start, p - start));
        e.hasPort = true;
        std::size_t d = p + 1;
        while (d < n && url[d] >= '0' && url[d] <= '9') {
            e.portText += url[d++];
        }
    } else {
        e.host = std::string(url.substr(start, end - start));
    }
    e.path = end < n ? std::string(url.substr(end)) : std::string("/");
    return e;
}

std::int32_t DefaultPortOf(const std::string& scheme) {
    if (scheme == "https") {
        return 443;
    }
    return scheme == "ftp" ? 21 : 80;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = ranq::fuzz::AsView(data, size);
    const ranq::UrlParts parts = ranq::SplitUrl(input);

    // The URL is a C string to its users: it ends at the first zero byte.
    const std::string_view url = input.substr(0, input.find('\0'));
    const Expected e = Reference(url);
    RANQ_FUZZ_CHECK(parts.scheme == e.scheme);
    RANQ_FUZZ_CHECK(parts.user == e.user);
    RANQ_FUZZ_CHECK(parts.password == e.password);
    RANQ_FUZZ_CHECK(parts.host == e.host);
    RANQ_FUZZ_CHECK(parts.path == e.path);
    RANQ_FUZZ_CHECK(!parts.path.empty() && parts.path.front() == '/');
    RANQ_FUZZ_CHECK(parts.host.find('/') == std::string::npos);
    RANQ_FUZZ_CHECK(parts.port >= 0);
    if (!e.hasPort) {
        RANQ_FUZZ_CHECK(parts.port == DefaultPortOf(e.scheme));
        return 0;
    }
    const std::string digits =
        e.portText.substr(std::min(e.portText.find_first_not_of('0'), e.portText.size()));
    if (digits.size() <= 7) {
        RANQ_FUZZ_CHECK(parts.port == (digits.empty() ? 0 : std::stoi(digits)));
    } else {
        // Long digit runs are clamped out of the valid range rather than wrapped.
        RANQ_FUZZ_CHECK(parts.port > 65535);
    }
    return 0;
}
