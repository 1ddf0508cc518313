// The signs by which a service says that it refuses automated queries, in one table: where a
// redirect led, and what a page without the figure holds instead.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace ranq {

struct BlockMarker {
    enum class Place : unsigned char {
        UrlHost, // inside the host of an address a redirect led to
        Url,     // anywhere in such an address
        Page,    // anywhere in the page that came back
    };
    Place place;
    // Compared ignoring the letter case of ASCII letters; other bytes (GBK, UTF-8) exactly.
    std::string_view text;
    // What the marker shows the answer to be, for people: "captcha page".
    std::string_view what;
};

[[nodiscard]] std::span<const BlockMarker> BlockMarkers();

// The first marker of the table found in an address a redirect led to (UrlHost and Url markers),
// or null.
[[nodiscard]] const BlockMarker* FindUrlBlockMarker(std::string_view url);
// The first Page marker of the table found in the page, or null.
[[nodiscard]] const BlockMarker* FindPageBlockMarker(std::string_view page);

// The host of an absolute address ("scheme://user@host:port/path" gives "host"); empty when none.
[[nodiscard]] std::string_view HostOfUrl(std::string_view url);

} // namespace ranq
