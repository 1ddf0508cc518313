#include "checks/block_markers.h"

#include "util/text_utils.h"

#include <algorithm>
#include <array>
#include <functional>

namespace ranq {

namespace {

using Place = BlockMarker::Place;

constexpr std::array kMarkers = {
    // Google asks for consent to cookies on its own host before it shows any result.
    BlockMarker{Place::UrlHost, "consent.google.", "consent page"},
    // Baidu's security check ("百度安全验证") lives on its passport host.
    BlockMarker{Place::UrlHost, "wappass.baidu.com", "security-check page"},
    // Google's "sorry" page is its captcha for traffic it takes for a robot.
    BlockMarker{Place::Url, "/sorry/", "captcha page"},
    BlockMarker{Place::Url, "captcha", "captcha page"},
    // Google's search answers scripts with a page that only a browser running JavaScript gets past.
    BlockMarker{Place::Url, "/enablejs", "enable-JavaScript page"},
    BlockMarker{Place::Page, "unusual traffic", "unusual-traffic page"},
    BlockMarker{Place::Page, "g-recaptcha", "captcha page"},
    BlockMarker{Place::Page, "id=\"captcha", "captcha page"},
    BlockMarker{Place::Page, "name=\"captcha", "captcha page"},
    BlockMarker{Place::Page, "/enablejs", "enable-JavaScript page"},
    BlockMarker{Place::Page, "enable javascript", "enable-JavaScript page"},
    // "百度安全验证" (Baidu security check) in GBK, then in UTF-8.
    BlockMarker{Place::Page, "\xB0\xD9\xB6\xC8\xB0\xB2\xC8\xAB\xD1\xE9\xD6\xA4", "security-check page"},
    BlockMarker{Place::Page, "\xE7\x99\xBE\xE5\xBA\xA6\xE5\xAE\x89\xE5\x85\xA8\xE9\xAA\x8C\xE8\xAF\x81",
                "security-check page"},
};

bool ContainsIgnoringCase(std::string_view text, std::string_view marker) {
    if (marker.empty() || marker.size() > text.size()) {
        return false;
    }
    const auto hash = [](char c) { return std::hash<char>{}(ToLowerAscii(c)); };
    const auto equal = [](char a, char b) { return ToLowerAscii(a) == ToLowerAscii(b); };
    const std::boyer_moore_horspool_searcher searcher(marker.begin(), marker.end(), hash, equal);
    return std::search(text.begin(), text.end(), searcher) != text.end();
}

} // namespace

std::span<const BlockMarker> BlockMarkers() {
    return kMarkers;
}

std::string_view HostOfUrl(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) {
        return {};
    }
    std::string_view authority = url.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    if (authority.starts_with('[')) {
        return authority.substr(0, authority.find(']') + 1);
    }
    return authority.substr(0, authority.find(':'));
}

const BlockMarker* FindUrlBlockMarker(std::string_view url) {
    const std::string_view host = HostOfUrl(url);
    for (const BlockMarker& marker : kMarkers) {
        if ((marker.place == Place::UrlHost && ContainsIgnoringCase(host, marker.text)) ||
            (marker.place == Place::Url && ContainsIgnoringCase(url, marker.text))) {
            return &marker;
        }
    }
    return nullptr;
}

const BlockMarker* FindPageBlockMarker(std::string_view page) {
    for (const BlockMarker& marker : kMarkers) {
        if (marker.place == Place::Page && ContainsIgnoringCase(page, marker.text)) {
            return &marker;
        }
    }
    return nullptr;
}

} // namespace ranq
