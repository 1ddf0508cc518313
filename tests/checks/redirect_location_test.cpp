// Resolving a redirect's Location against the address asked.
#include "checks/redirect_location.h"

#include <gtest/gtest.h>

namespace ranq {
namespace {

// One expected resolution; `url` is compared only when `problem` is None, so the failing cases
// leave it empty and their url is not checked here.
struct Case {
    std::string_view base;
    std::string_view location;
    std::string_view url; // empty: a problem
    LocationProblem problem = LocationProblem::None;
};

// The trace names the base and location of a failing row. The problem is always compared, while
// the url only matters once resolution succeeded.
void Expect(const Case& c) {
    SCOPED_TRACE(std::string(c.base) + " + " + std::string(c.location));
    const ResolvedLocation resolved = ResolveLocation(c.base, c.location);
    EXPECT_EQ(resolved.problem, c.problem);
    if (c.problem == LocationProblem::None) {
        EXPECT_EQ(resolved.url, c.url);
    }
}

// The reference resolution examples, normal and abnormal, for the base "http://a/b/c/d;p?q".
TEST(ResolveLocationTest, ReferenceExamples) {
    // The base has a parameter and a query in its last segment, so each example shows what merging
    // keeps. "?y" swaps only the query, "#s" keeps path and query, and "g" drops "d;p".
    const std::string_view base = "http://a/b/c/d;p?q";
    const std::pair<std::string_view, std::string_view> examples[] = {
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        // A scheme-relative path in the base's own scheme, as browsers read it.
        {"http:g", "http://a/b/c/g"},
    };
    // The brace form leaves `problem` at its default None, so every reference example must
    // resolve.
    for (const auto& [location, url] : examples) {
        Expect({base, location, url});
    }
}

TEST(ResolveLocationTest, AnswersOfServices) {
    const Case cases[] = {
        {"http://127.0.0.1:81/s?wd=a&timestamp=b", "/final/s?wd=x", "http://127.0.0.1:81/final/s?wd=x"},
        {"http://127.0.0.1:81/dir/s?wd=a", "next?x", "http://127.0.0.1:81/dir/next?x"},
        {"http://h/a/b", "//other:8080/path", "http://other:8080/path"},
        {"https://h/a/b", "//other/path", "https://other/path"},
        {"http://h/a/b", "../a", "http://h/a"},
        {"http://me:pw@h:81/a", "b", "http://me:pw@h:81/b"},
        {"http://h", "x", "http://h/x"},
        {"http://h?q", "x", "http://h/x"},
        // A base without a scheme was asked as an http address.
        {"127.0.0.1:8080/dir/x", "y", "http://127.0.0.1:8080/dir/y"},
        {"HTTPS://h/a", "b", "https://h/b"},
        // Absolute addresses go out as they came, but for the letter case of the scheme.
        {"http://h/a", "https://other/x/../y?z#f", "https://other/x/../y?z#f"},
        {"http://h/a", "HTTP://Other:81/Y", "http://Other:81/Y"},
        {"http://h/a", "hTTpS://o", "https://o"},
        {"http://h/a", "http://user@o/x y", "http://user@o/x y"},
    };
    // Each case checks the problem and, for None, the exact address.
    for (const Case& c : cases) {
        Expect(c);
    }
}

TEST(ResolveLocationTest, AddressesThatLeadNowhere) {
    const Case cases[] = {
        {"http://h/a", "", "", LocationProblem::Empty},
        {"http://h/a", "httpxyz://h/x", "", LocationProblem::UnsupportedScheme},
        {"http://h/a", "https+x://h/x", "", LocationProblem::UnsupportedScheme},
        {"http://h/a", "ftp://h/x", "", LocationProblem::UnsupportedScheme},
        {"http://h/a", "javascript:alert(1)", "", LocationProblem::UnsupportedScheme},
        {"http://h/a", "mailto:x@y", "", LocationProblem::UnsupportedScheme},
        {"http://h/a", "http:///x", "", LocationProblem::NoHost},
        {"http://h/a", "///x", "", LocationProblem::NoHost},
        {"http://h/a", "https:x", "", LocationProblem::NoHost},
        {"http://h/a", "//", "", LocationProblem::NoHost},
        {"", "x", "", LocationProblem::NoHost},
        // A relative reference takes the base's scheme, which must be one to ask as well.
        {"ftp://h/a", "b", "", LocationProblem::UnsupportedScheme},
        {"jttp://h/a", "#s", "", LocationProblem::UnsupportedScheme},
    };
    for (const Case& c : cases) {
        Expect(c);
    }
    // Even when the scheme is refused, `url` still holds the absolute location as given, so a
    // caller can name where the redirect pointed.
    EXPECT_EQ(ResolveLocation("http://h/a", "ftp://h/x").url, "ftp://h/x");
}

// The match ignores letter case but must be exact. "htt" and "httpss" fail, as does "http " with a
// trailing space, so neither a prefix nor an extension of a web scheme is taken.
TEST(ResolveLocationTest, OnlyHttpAndHttpsAreWebSchemes) {
    for (const std::string_view scheme : {"http", "https", "HTTP", "hTtPs"}) {
        EXPECT_TRUE(IsWebScheme(scheme)) << scheme;
    }
    for (const std::string_view scheme : {"httpxyz", "http ", "htt", "https1", "ftp", "", "httpss"}) {
        EXPECT_FALSE(IsWebScheme(scheme)) << scheme;
    }
}

} // namespace
} // namespace ranq
