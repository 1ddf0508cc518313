// The refusal markers: every entry of the table is shown by a sample page or address.
#include "checks/block_markers.h"
#include "tests/checks/test_pages.h"

#include <gtest/gtest.h>

#include <set>

namespace ranq {
namespace {

// Each sample goes through the finder for its kind, pages or redirect addresses, and the marker it
// hits is kept by address; the last loop then fails for any table entry that no sample reached, so
// an entry added to BlockMarkers() without a sample is caught here.
TEST(BlockMarkersTest, EverySampleIsCaughtAndEveryMarkerHasASample) {
    std::set<const BlockMarker*> shown;
    for (const test::BlockSample& sample : test::BlockedPageSamples()) {
        SCOPED_TRACE(sample.name);
        const BlockMarker* marker = FindPageBlockMarker(sample.text);
        // Stops this sample before the next line reads through a null marker.
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(marker->what, sample.what);
        shown.insert(marker);
    }
    for (const test::BlockSample& sample : test::BlockedRedirectSamples()) {
        SCOPED_TRACE(sample.name);
        const BlockMarker* marker = FindUrlBlockMarker(sample.text);
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(marker->what, sample.what);
        shown.insert(marker);
    }
    for (const BlockMarker& marker : BlockMarkers()) {
        EXPECT_TRUE(shown.contains(&marker)) << "no sample shows the marker " << marker.text;
    }
}

TEST(BlockMarkersTest, OrdinaryAnswersAreNotTakenForRefusals) {
    // None of these, not even the empty page or the bare "Rank_1:1:" start of a PageRank answer,
    // may be taken for a refusal.
    for (const std::string_view page : {"<p>No results found.</p>", "Rank_1:1:", "<html></html>", ""}) {
        EXPECT_EQ(FindPageBlockMarker(page), nullptr) << page;
    }
    for (const std::string_view url : {"http://www.google.com/search?q=x", "http://127.0.0.1:81/s?wd=sorry",
                                       // The consent host counts only as the host a redirect went to.
                                       "http://example.com/?next=consent.google.com", "not a url"}) {
        EXPECT_EQ(FindUrlBlockMarker(url), nullptr) << url;
    }
}

// A user part and the port are dropped, the brackets of an IPv6 literal stay, a '?' ends the host
// even with no path, and input lacking "://" or anything after it gives the empty host.
TEST(BlockMarkersTest, HostOfUrl) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"https://consent.google.com/ml?x", "consent.google.com"},
        {"http://user:pw@host:81/a", "host"},
        {"http://[::1]:8080/a", "[::1]"},
        {"http://host?x=/y", "host"},
        {"host/path", ""},
        {"http://", ""},
    };
    for (const auto& [url, host] : cases) {
        EXPECT_EQ(HostOfUrl(url), host) << url;
    }
}

} // namespace
} // namespace ranq
