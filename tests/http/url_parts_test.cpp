/*
 * Checks SplitUrl against a table of URL shapes, comparing all six fields of the returned UrlParts
 * for each row. Two further cases cover a zero byte inside the input and a 5000-character host.
 * SCOPED_TRACE tags each failure with its input URL, so a failing row can be found in the table.
 */
#include "http/url_parts.h"

#include <gtest/gtest.h>

namespace ranq {
namespace {

// One table row: the input and the expected fields in the order scheme, user, password, host,
// port, path, which is the order the loop compares them in.
struct SplitCase {
    const char* url;
    UrlParts expected;
};

TEST(SplitUrlTest, SplitsEveryShapeOfUrl) {
    // Among other things, the rows pin down that a missing scheme defaults to http; lowercase
    // http, https and ftp get 80, 443 and 21, while other schemes, "HTTPS" included, get 80; port
    // digits stop at the first non-digit, so "12ab" gives 12 and an empty port gives 0; an
    // overlong port ends at 99999999; and an empty path becomes "/".
    const SplitCase cases[] = {
        {"http://example.com/a?b=c#d", {"http", "", "", "example.com", 80, "/a?b=c#d"}},
        {"example.com/path", {"http", "", "", "example.com", 80, "/path"}},
        {"example.com", {"http", "", "", "example.com", 80, "/"}},
        {"https://h", {"https", "", "", "h", 443, "/"}},
        {"ftp://h/f", {"ftp", "", "", "h", 21, "/f"}},
        {"HTTPS://h/", {"HTTPS", "", "", "h", 80, "/"}},
        {"gopher://h/", {"gopher", "", "", "h", 80, "/"}},
        {"h:81/x", {"http", "", "", "h", 81, "/x"}},
        {"http://h:443/", {"http", "", "", "h", 443, "/"}},
        {"http://h:/x", {"http", "", "", "h", 0, "/x"}},
        {"http://h:", {"http", "", "", "h", 0, "/"}},
        {"http://h:12ab/", {"http", "", "", "h", 12, "/"}},
        {"http://u:p@h/x", {"http", "u", "p", "h", 80, "/x"}},
        {"http://u@h/x", {"http", "", "", "h", 80, "/x"}},
        {"http://u:@h/", {"http", "u", "", "h", 80, "/"}},
        {"http://h/a@b/c", {"http", "", "", "b", 80, "/c"}},
        {"h?q", {"http", "", "", "h?q", 80, "/"}},
        {"http:/xh/p", {"http", "", "", "h", 80, "/p"}},
        {"http:/", {"http", "", "", "", 80, "/"}},
        {"", {"http", "", "", "", 80, "/"}},
        {"http:///path", {"http", "", "", "", 80, "/path"}},
        {"http://h:99999/", {"http", "", "", "h", 99999, "/"}},
        {"http://h:123456789012345/", {"http", "", "", "h", 99999999, "/"}},
        {"http://[::1]:8080/x", {"http", "", "", "[", 0, "/x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const UrlParts parts = SplitUrl(c.url);
        EXPECT_EQ(parts.scheme, c.expected.scheme);
        EXPECT_EQ(parts.user, c.expected.user);
        EXPECT_EQ(parts.password, c.expected.password);
        EXPECT_EQ(parts.host, c.expected.host);
        EXPECT_EQ(parts.port, c.expected.port);
        EXPECT_EQ(parts.path, c.expected.path);
    }
}

TEST(SplitUrlTest, StopsAtTheFirstZeroByte) {
    // The explicit length 13 keeps the zero byte and "/b" inside the string; SplitUrl must stop at
    // the zero and leave the path "/a".
    const std::string url("http://h/a\0/b", 13);
    EXPECT_EQ(SplitUrl(url).path, "/a");
}

TEST(SplitUrlTest, KeepsOverLongComponentsWhole) {
    // A 5000-byte host checks that no fixed-size buffer shortens a component and that the path
    // after it is still found.
    const std::string host(5000, 'h');
    const UrlParts parts = SplitUrl("http://" + host + "/p");
    EXPECT_EQ(parts.host, host);
    EXPECT_EQ(parts.path, "/p");
}

} // namespace
} // namespace ranq
