// The ten queries against a recording loopback server: the exact request each one sends, and the
// figure it returns from crafted answers.
#include "checks/check_url.h"
#include "checks/query_patterns.h"
#include "checks/toolbar_checksum.h"
#include "tests/checks/test_pages.h"
#include "tests/support/raw_server.h"

#include <gtest/gtest.h>

#include <string>

namespace ranq {
namespace {

using test::Compress;
using test::RecordingServer;

using Query = std::string (CCheckUrl::*)(const std::string&) const;

// Every CCheckUrl here gets this fixed clock, so each expected target can end in the same constant
// token instead of one that changes between runs.
constexpr std::int64_t kFixedSeconds = 1262304000;
const std::string kToken = "77ff6272052d4ff8afcbacbd0b78e8f5"; // MD5 of "1262304000"

// Shared tail of the Google site and link targets; the token follows its closing "timestamp=".
const std::string kGoogleSite = "&aq=f&aqi=&aql=&oq=&gs_rfai=&timestamp=";
// Fixed start of each Alexa data request; the encoded host is appended after the final "url=".
const std::string kAlexaData = "/data/+rJ583ko2716pB?cli=10&dat=snba&ver=7.0&cdt=alx_vw=20&wid=12206&"
                               "act=00000000000&ss=1680x1050&bw=964&t=0&ttl=35371&vis=1&rq=4&url=";

// All six service hosts name the same address, so every query reaches the one test server.
ServiceHosts AllAt(const std::string& hostPort) {
    return ServiceHosts{hostPort, hostPort, hostPort, hostPort, hostPort, hostPort};
}

class CheckUrlTest : public ::testing::Test {
protected:
    RecordingServer server;
    // Members initialize in declaration order, so server is already listening when check reads its
    // HostPort.
    CCheckUrl check{AllAt(server.HostPort()), [] { return kFixedSeconds; }};
};

// One query, the address handed to it and the exact path and query string it must request.
struct RequestCase {
    const char* name;
    Query query;
    std::string address;
    std::string expectedTarget;
};

TEST_F(CheckUrlTest, EachQuerySendsItsExactRequest) {
    // Non-ASCII bytes; the Baidu link case expects each one percent-encoded as it stands, with no
    // conversion.
    const std::string gbkHost = "\xC4\xE3\xBA\xC3.cn";
    const RequestCase cases[] = {
        {"pagerank cuts path and query", &CCheckUrl::GooglePageRank, "host/dir/page.html?x=1",
         "/search?client=navclient-auto&ch=" + ToolbarChecksum("http://host") +
             "&ie=UTF-8&oe=UTF-8&features=Rank&q=info:http%3A%2F%2Fhost&timestamp=" + kToken},
        {"pagerank keeps the scheme", &CCheckUrl::GooglePageRank, "https://host/x",
         "/search?client=navclient-auto&ch=" + ToolbarChecksum("https://host") +
             "&ie=UTF-8&oe=UTF-8&features=Rank&q=info:https%3A%2F%2Fhost&timestamp=" + kToken},
        {"pagerank of an empty address", &CCheckUrl::GooglePageRank, "",
         "/search?client=navclient-auto&ch=" + ToolbarChecksum("http://") +
             "&ie=UTF-8&oe=UTF-8&features=Rank&q=info:http%3A%2F%2F&timestamp=" + kToken},
        {"google site keeps the port", &CCheckUrl::GoogleSiteCount, "http://host:81/dir/?a=b",
         "/search?hl=en&newwindow=1&q=site%3Ahost%3A81" + kGoogleSite + kToken},
        {"google site keeps a user part", &CCheckUrl::GoogleSiteCount, "ftp://me@host?x=/y",
         "/search?hl=en&newwindow=1&q=site%3Ame%40host" + kGoogleSite + kToken},
        {"google link keeps the whole address", &CCheckUrl::GoogleLinkCount, "http://host/dir",
         "/search?hl=en&newwindow=1&q=link%3Ahttp%3A%2F%2Fhost%2Fdir" + kGoogleSite + kToken},
        {"google fuzzy", &CCheckUrl::GoogleFuzzyCount, "host",
         "/search?hl=en&newwindow=1&safe=strict&q=host&meta=&aq=f&aqi=g-c1g1&aql=&oq=&gs_rfai=&timestamp=" +
             kToken},
        {"google fuzzy with spaces and reserved bytes", &CCheckUrl::GoogleFuzzyCount, " a b&c=d#e+f%;<>",
         "/search?hl=en&newwindow=1&safe=strict&q=%20a%20b%26c%3Dd%23e%2Bf%25%3B%3C%3E&meta=&aq=f&aqi=g-c1g1&"
         "aql=&oq="
         "&gs_rfai=&timestamp=" +
             kToken},
        {"google exact quotes the address", &CCheckUrl::GoogleExactCount, "host",
         "/search?hl=en&source=hp&q=%22host%22&meta=&aq=f&aqi=g1&aql=&oq=&gs_rfai=&timestamp=" + kToken},
        {"google exact with a quote inside", &CCheckUrl::GoogleExactCount, "a\"b",
         "/search?hl=en&source=hp&q=%22a%22b%22&meta=&aq=f&aqi=g1&aql=&oq=&gs_rfai=&timestamp=" + kToken},
        {"google fuzzy of an empty address", &CCheckUrl::GoogleFuzzyCount, "",
         "/search?hl=en&newwindow=1&safe=strict&q=&meta=&aq=f&aqi=g-c1g1&aql=&oq=&gs_rfai=&timestamp=" +
             kToken},
        {"baidu site", &CCheckUrl::BaiduSiteCount, "http://host/dir?x=1",
         "/s?wd=site%3Ahost&timestamp=" + kToken},
        {"baidu link with GBK bytes", &CCheckUrl::BaiduLinkCount, gbkHost + "/a?b=c&d",
         "/s?wd=link%3A%C4%E3%BA%C3.cn%2Fa%3Fb%3Dc%26d&timestamp=" + kToken},
        {"baidu fuzzy", &CCheckUrl::BaiduFuzzyCount, "host", "/s?wd=host&timestamp=" + kToken},
        {"baidu exact", &CCheckUrl::BaiduExactCount, "host", "/s?wd=%22host%22&timestamp=" + kToken},
        {"baidu fuzzy with control bytes", &CCheckUrl::BaiduFuzzyCount, std::string("a\tb\x01", 4),
         "/s?wd=a%09b%01&timestamp=" + kToken},
        {"alexa takes the bare host", &CCheckUrl::AlexaTrafficRank, "http://host/dir/page?x=1",
         kAlexaData + "host"},
        {"alexa encodes the port", &CCheckUrl::AlexaTrafficRank, "host:81/dir", kAlexaData + "host%3A81"},
        {"alexa search page", &CCheckUrl::AlexaTrafficRankFromSearchPage, "http://user@host:81/x",
         "/search?q=user%40host%3A81&r=site_screener&p=bigtop"},
    };
    // A 200 page holding no figure, so each query returns empty and only the recorded request is
    // compared.
    server.AnswerWith("nothing to see");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without clearing, the size check below would also count requests from earlier cases.
        server.ClearRequests();
        EXPECT_EQ((check.*c.query)(c.address), "");
        const auto seen = server.Requests();
        // Exactly one request, so a retry or redirect would show up here as a second entry.
        ASSERT_EQ(seen.size(), 1U);
        EXPECT_EQ(seen[0].target, c.expectedTarget);
        // Every query sends this same User-Agent.
        EXPECT_EQ(seen[0].userAgent, "Mozilla/4.0 (compatible; )");
    }
}

struct FigureCase {
    const char* name;
    Query query;
    std::string page;
    std::string expected;
};

// Opening and closing byte runs of the Baidu statement, used to frame numbers in crafted pages.
const std::string kBaiduBegin(kBaiduRelatedPagesGbk);
const std::string kBaiduEnd(kBaiduPiecesGbk);

// Each case is served plain and compressed and must give the same figure; the cases show PageRank
// needs the answer to begin with "Rank_1:1:", Google counts need "Results" before "of" with that
// capital, markup and entities are cleaned, and Baidu takes the first statement, falling back to
// the trimmed text when it holds no digits.
TEST_F(CheckUrlTest, EachQueryReadsItsFigureFromPlainGzipAndDeflateAnswers) {
    const FigureCase cases[] = {
        {"pagerank", &CCheckUrl::GooglePageRank, "Rank_1:1:4\n", "4"},
        {"pagerank of two digits", &CCheckUrl::GooglePageRank, "Rank_1:1:10", "10"},
        {"pagerank with nothing after the colon", &CCheckUrl::GooglePageRank, "Rank_1:1:", ""},
        {"pagerank of another answer", &CCheckUrl::GooglePageRank, "<html>Rank_1:1:4</html>", ""},
        {"google site", &CCheckUrl::GoogleSiteCount,
         "<p>Results <b>1</b> - <b>10</b> of about <b>2,340</b> for <b>x</b></p>", "2,340"},
        {"google link with entities and breaks", &CCheckUrl::GoogleLinkCount,
         "Results <b>1</b> of about <b><br> &#50;,340 &lt;<!-- c --></b>", "2,340 <"},
        {"google fuzzy without a statement", &CCheckUrl::GoogleFuzzyCount, "<p>No results found.</p>", ""},
        {"google exact with lower-case results", &CCheckUrl::GoogleExactCount, "results of about <b>5</b>",
         ""},
        {"baidu site", &CCheckUrl::BaiduSiteCount, kBaiduBegin + "\xD4\xBC" + "1,230,000" + kBaiduEnd,
         "1,230,000"},
        {"baidu link takes the first statement", &CCheckUrl::BaiduLinkCount,
         "x" + kBaiduBegin + " 12 " + kBaiduEnd + kBaiduBegin + "34" + kBaiduEnd, "12"},
        {"baidu fuzzy without digits", &CCheckUrl::BaiduFuzzyCount, kBaiduBegin + " <br>none " + kBaiduEnd,
         "none"},
        {"baidu exact without a statement", &CCheckUrl::BaiduExactCount, "<html></html>", ""},
        {"alexa", &CCheckUrl::AlexaTrafficRank, "<ALEXA><POPULARITY URL=\"h/\" TEXT=\"12345\"/></ALEXA>",
         "12345"},
        {"alexa trims inside the quotes", &CCheckUrl::AlexaTrafficRank,
         "<POPULARITY URL=\"h/\" TEXT=\" \r\n12345\t\"/>", "12345"},
        {"alexa without TEXT", &CCheckUrl::AlexaTrafficRank, "<POPULARITY URL=\"h/\" SOURCE=\"x\"/>", ""},
        {"alexa search page", &CCheckUrl::AlexaTrafficRankFromSearchPage,
         "Alexa Traffic Rank: <a href=\"/x\">1,234</a>", "1,234"},
    };
    // The upper-case "GZIP" must decode like "gzip"; Compress gets true for both gzip spellings
    // and false for "deflate".
    for (const char* encoding : {"", "gzip", "GZIP", "deflate"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " / encoding '" + encoding + "'");
            const std::string enc = encoding;
            server.AnswerWith(enc.empty() ? c.page : Compress(c.page, enc != "deflate"), enc);
            // The address is always "host" here, since only the answer varies.
            EXPECT_EQ((check.*c.query)("host"), c.expected);
        }
    }
}

// The server answers /search with a 302 pointing back at itself under /answer, which holds the
// figure.
TEST_F(CheckUrlTest, ToolbarQueryFollowsRedirectsToTheAnswer) {
    server.SetResponder([this](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/search") {
            response.status = 302;
            response.set_header("Location", server.Url("/answer"));
        } else {
            response.set_content("Rank_1:1:7", "text/plain");
        }
    });
    EXPECT_EQ(check.GooglePageRank("host"), "7");
    // Two requests: the search and the followed redirect.
    ASSERT_EQ(server.Requests().size(), 2U);
    // The followed request must carry the same User-Agent as the first.
    EXPECT_EQ(server.Requests()[1].userAgent, "Mozilla/4.0 (compatible; )");
}

// Each of the eleven queries must give the empty figure for every failing answer below, even
// though the body holds all of their figures.
TEST_F(CheckUrlTest, EveryFailingAnswerGivesTheEmptyFigure) {
    const Query queries[] = {&CCheckUrl::GooglePageRank,
                             &CCheckUrl::GoogleSiteCount,
                             &CCheckUrl::GoogleLinkCount,
                             &CCheckUrl::GoogleFuzzyCount,
                             &CCheckUrl::GoogleExactCount,
                             &CCheckUrl::BaiduSiteCount,
                             &CCheckUrl::BaiduLinkCount,
                             &CCheckUrl::BaiduFuzzyCount,
                             &CCheckUrl::BaiduExactCount,
                             &CCheckUrl::AlexaTrafficRank,
                             &CCheckUrl::AlexaTrafficRankFromSearchPage};
    // Each answer would carry every figure if it were read.
    const std::string everything = "Rank_1:1:4 Results of <b>5</b> " + kBaiduBegin + "6" + kBaiduEnd +
                                   " <POPULARITY URL=\"h\" TEXT=\"7\"/> Alexa Traffic Rank <a>8</a>";
    // 304 and the error codes carry the full body; the final 200 sends no body at all, so an empty
    // 200 must fail as well.
    for (const int status : {304, 404, 500, 403, 200}) {
        SCOPED_TRACE(status);
        server.SetResponder([&](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            // A 200 answer fails only when it is empty.
            if (status != 200) {
                response.set_content(everything, "text/plain");
            }
        });
        for (const Query query : queries) {
            EXPECT_EQ((check.*query)("host"), "");
        }
    }
    // A redirect loop.
    server.SetResponder([&](const httplib::Request& request, httplib::Response& response) {
        response.status = 302;
        response.set_header("Location", server.Url(request.target));
    });
    for (const Query query : queries) {
        EXPECT_EQ((check.*query)("host"), "");
    }
    // No server at all.
    const CCheckUrl nowhere(AllAt("127.0.0.1:1"), [] { return kFixedSeconds; });
    for (const Query query : queries) {
        EXPECT_EQ((nowhere.*query)("host"), "");
    }
}

// 3 << 20 = 3,145,728 bytes, mostly NUL, with the statement only at the very end; finding 42 both
// plain and gzip-compressed shows no NUL byte or size cut the page short.
TEST_F(CheckUrlTest, HugeAndBinaryPagesAreSearchedWhole) {
    std::string page(3 << 20, '\0');
    for (std::size_t i = 0; i < page.size(); i += 7) {
        // The product keeps only its low byte: at i = 7 it is 917, stored as 149.
        page[i] = static_cast<char>(i * 131);
    }
    page += "Results of <b>42</b>";
    server.AnswerWith(page);
    EXPECT_EQ(check.GoogleSiteCount("host"), "42");
    server.AnswerWith(Compress(page, true), "gzip");
    EXPECT_EQ(check.GoogleSiteCount("host"), "42");
}

// Each answer promises more than it sends: 12 bytes declared for 10, 100000 for a short body, or a
// full 0x20 = 32-byte chunk with no closing zero-length chunk.
TEST(CheckUrlRawTest, APageCutShortGivesNoFigure) {
    struct Case {
        const char* name;
        Query query;
        std::string answer;
    } const cases[] = {
        // Twelve bytes promised, ten sent: the ten alone read as a PageRank of 1.
        {"pagerank", &CCheckUrl::GooglePageRank, "HTTP/1.0 200 OK\r\nContent-Length: 12\r\n\r\nRank_1:1:1"},
        {"count", &CCheckUrl::GoogleFuzzyCount,
         "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\nResults of <b>9,876</b> and more"},
        {"chunk", &CCheckUrl::GoogleFuzzyCount,
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n20\r\nResults of <b>9,876</b> and more\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::RawServer raw(c.answer);
        const CCheckUrl check(AllAt(raw.HostPort()), [] { return kFixedSeconds; });
        EXPECT_EQ((check.*c.query)("host"), "");
        // Check is run for the same query through its CheckId to read why the figure is missing.
        const CheckId id =
            c.query == &CCheckUrl::GooglePageRank ? CheckId::GooglePageRank : CheckId::GoogleFuzzy;
        EXPECT_EQ(check.Check(id, "host").outcome,
                  (QueryOutcome{Outcome::Network, "the connection closed before the whole page arrived"}));
    }
    // Without a declared length, the end of the connection is the end of the page.
    test::RawServer whole("HTTP/1.0 200 OK\r\n\r\nRank_1:1:1");
    const CCheckUrl check(AllAt(whole.HostPort()), [] { return kFixedSeconds; });
    EXPECT_EQ(check.GooglePageRank("host"), "1");
}

// The address is 8190 bytes, "host/" plus 8185 'p', and must reach the server in full for both
// queries.
TEST(CheckUrlRawTest, VeryLongAddressIsSentWhole) {
    // Content-Length 21 matches the body exactly: 19 bytes of statement plus CRLF.
    test::RawServer raw("HTTP/1.0 200 OK\r\nContent-Length: 21\r\n\r\nResults of <b>1</b>\r\n");
    const CCheckUrl check(AllAt(raw.HostPort()), [] { return kFixedSeconds; });
    const std::string address = "host/" + std::string(8190 - 5, 'p');
    EXPECT_EQ(check.GoogleLinkCount(address), "1");
    // The same answer holds no Baidu statement, so this figure is empty; only its request line
    // matters.
    EXPECT_EQ(check.BaiduFuzzyCount(address + "/"), "");
    const auto lines = raw.RequestLines();
    ASSERT_EQ(lines.size(), 2U);
    // Each '/' becomes %2F while the run of 'p' passes unchanged.
    EXPECT_EQ(lines[0], "GET /search?hl=en&newwindow=1&q=link%3Ahost%2F" + std::string(8185, 'p') +
                            kGoogleSite + kToken + " HTTP/1.0");
    EXPECT_EQ(lines[1],
              "GET /s?wd=host%2F" + std::string(8185, 'p') + "%2F&timestamp=" + kToken + " HTTP/1.0");
}

} // namespace
} // namespace ranq
