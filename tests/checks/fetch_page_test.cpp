// FetchPage, CutToHost and MakeRequestToken.
#include "checks/check_url.h"
#include "http/abort_signal.h"
#include "tests/checks/test_pages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace ranq {
namespace {

using test::Compress;
using test::RecordingServer;

// Every service at `hostPort`: no test may reach beyond the loopback interface.
CCheckUrl MakeCheck(const std::string& hostPort, std::int64_t seconds = 1262304000) {
    return CCheckUrl(ServiceHosts{hostPort, hostPort, hostPort, hostPort, hostPort},
                     [seconds] { return seconds; });
}

class FetchPageTest : public ::testing::Test {
protected:
    RecordingServer server;
    CCheckUrl check = MakeCheck(server.HostPort());
    std::string body = "stale";
};

TEST_F(FetchPageTest, SpacesAroundTheUrlAreIgnoredButATabIsNot) {
    server.AnswerWith("page");
    EXPECT_TRUE(check.FetchPage(std::string("  ").append(server.Url("/a")).append("   "), body));
    EXPECT_EQ(body, "page");
    EXPECT_FALSE(check.FetchPage(std::string("\t").append(server.Url("/a")), body));
    EXPECT_EQ(body, "");
    EXPECT_FALSE(check.FetchPage("   ", body));
    EXPECT_FALSE(check.FetchPage("", body));
}

TEST_F(FetchPageTest, ContentEncodingsAreUndone) {
    const std::string page = "<html>\x00\x01\xFF binary is fine</html>";
    struct Case {
        const char* encoding;
        std::string sent;
        bool ok;
    } const cases[] = {
        {"gzip", Compress(page, true), true},
        {"GZIP", Compress(page, true), true},
        {"deflate", Compress(page, false), true},
        {"x-anything", Compress(page, false), true}, // any other encoding is read as zlib data
        {"deflate", Compress(page, true), false},    // zlib mode does not take a gzip header
        {"identity", page, false},
        {"gzip", "not compressed at all", false},
        {"gzip", Compress(std::string(), true), false}, // decodes to nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        server.AnswerWith(c.sent, c.encoding);
        EXPECT_EQ(check.FetchPage(server.Url("/p"), body), c.ok);
        EXPECT_EQ(body, c.ok ? page : "");
    }
}

TEST_F(FetchPageTest, CutOffCompressedBodyKeepsWhatDecodes) {
    std::string page;
    for (int i = 0; i < 20000; ++i) {
        page.append("line ").append(std::to_string(i)).append("\n");
    }
    const std::string gz = Compress(page, true);
    server.AnswerWith(gz.substr(0, gz.size() / 2), "gzip");
    ASSERT_TRUE(check.FetchPage(server.Url("/p"), body));
    EXPECT_LT(body.size(), page.size());
    EXPECT_EQ(page.compare(0, body.size(), body), 0);
}

TEST_F(FetchPageTest, RedirectsAreFollowedThroughAbsoluteLocations) {
    for (const int status : {301, 302, 303, 307}) {
        SCOPED_TRACE(status);
        server.ClearRequests();
        server.SetResponder([&](const httplib::Request& request, httplib::Response& response) {
            if (request.path == "/from") {
                response.status = status;
                response.set_header("Location", server.Url("/to?x=1"));
            } else {
                response.set_content("arrived", "text/plain");
            }
        });
        EXPECT_TRUE(check.FetchPage(server.Url("/from"), body));
        EXPECT_EQ(body, "arrived");
        const auto seen = server.Requests();
        ASSERT_EQ(seen.size(), 2U);
        EXPECT_EQ(seen[1].target, "/to?x=1");
        EXPECT_EQ(seen[1].userAgent, "Mozilla/4.0 (compatible; )");
    }
}

TEST_F(FetchPageTest, RedirectsThatCannotBeFollowedFail) {
    struct Case {
        const char* name;
        std::function<void(httplib::Response&)> answer;
    } const cases[] = {
        {"relative location",
         [](httplib::Response& r) {
             r.status = 302;
             r.set_header("Location", "/to");
         }},
        {"no location", [](httplib::Response& r) { r.status = 302; }},
        {"empty location",
         [](httplib::Response& r) {
             r.status = 301;
             r.set_header("Location", "");
         }},
        {"not modified", [](httplib::Response& r) { r.status = 304; }},
        {"server error",
         [](httplib::Response& r) {
             r.status = 500;
             r.set_content("oops", "text/plain");
         }},
        {"empty body", [](httplib::Response& r) { r.status = 200; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.SetResponder(
            [&](const httplib::Request&, httplib::Response& response) { c.answer(response); });
        EXPECT_FALSE(check.FetchPage(server.Url("/from"), body));
        EXPECT_EQ(body, "");
    }
}

TEST_F(FetchPageTest, RedirectLoopEndsAfterTheBound) {
    server.SetResponder([&](const httplib::Request& request, httplib::Response& response) {
        response.status = 302;
        response.set_header("Location", server.Url(request.path == "/a" ? "/b" : "/a"));
    });
    server.ClearRequests();
    EXPECT_FALSE(check.FetchPage(server.Url("/a"), body));
    EXPECT_EQ(body, "");
    EXPECT_EQ(server.Requests().size(), static_cast<std::size_t>(CCheckUrl::kMaxRedirects + 1));
}

TEST_F(FetchPageTest, LongestAllowedRedirectChainArrives) {
    server.SetResponder([&](const httplib::Request& request, httplib::Response& response) {
        const int step = std::stoi(request.path.substr(1));
        if (step < CCheckUrl::kMaxRedirects) {
            response.status = 307;
            response.set_header("Location", server.Url(std::string("/").append(std::to_string(step + 1))));
        } else {
            response.set_content("end", "text/plain");
        }
    });
    EXPECT_TRUE(check.FetchPage(server.Url("/0"), body));
    EXPECT_EQ(body, "end");
}

TEST_F(FetchPageTest, OversizedBodiesFail) {
    server.AnswerWith(std::string(CCheckUrl::kMaxReceivedBody + 1, 'x'));
    EXPECT_FALSE(check.FetchPage(server.Url("/big"), body));
    EXPECT_EQ(body, "");
    // A small answer that inflates past the decoded bound.
    server.AnswerWith(Compress(std::string(CCheckUrl::kMaxDecodedBody + 1, '\0'), true), "gzip");
    EXPECT_FALSE(check.FetchPage(server.Url("/bomb"), body));
    EXPECT_EQ(body, "");
}

TEST_F(FetchPageTest, RaisedAbortSignalFailsEveryFetch) {
    server.AnswerWith("page");
    auto signal = std::make_shared<AbortSignal>();
    check.SetAbortSignal(signal);
    signal->Abort();
    EXPECT_FALSE(check.FetchPage(server.Url("/a"), body));
    EXPECT_EQ(check.GoogleFuzzyCount("host"), "");
    signal->Reset();
    EXPECT_TRUE(check.FetchPage(server.Url("/a"), body));
    EXPECT_EQ(body, "page");
}

// Lets a handler on the server thread tell the test that it has answered in part, and hold the rest
// back until the test lets it go. Shared with the handler, which may outlive the test body.
struct Gate {
    std::promise<void> arrived;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
};

TEST_F(FetchPageTest, AbortSignalEndsAFetchInProgress) {
    auto gate = std::make_shared<Gate>();
    std::future<void> arrived = gate->arrived.get_future();
    server.SetResponder([gate](const httplib::Request&, httplib::Response& response) {
        gate->arrived.set_value();
        // Bounded, should the test fail.
        gate->released.wait_for(std::chrono::seconds(30));
        response.set_content("late", "text/plain");
    });
    auto signal = std::make_shared<AbortSignal>();
    check.SetAbortSignal(signal);
    std::thread stopper([&arrived, signal] {
        if (arrived.wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
            signal->Abort();
        }
    });
    EXPECT_FALSE(check.FetchPage(server.Url("/slow"), body));
    EXPECT_EQ(body, "");
    stopper.join();
    gate->release.set_value();
}

TEST_F(FetchPageTest, AbortWhileReadingGivesNoFigureFromThePartialPage) {
    auto gate = std::make_shared<Gate>();
    std::future<void> arrived = gate->arrived.get_future();
    server.SetResponder([gate](const httplib::Request&, httplib::Response& response) {
        const std::string first = "Results of <b>12</b>";
        const std::string rest(100000, ' ');
        response.set_content_provider(
            first.size() + rest.size(), "text/html",
            [gate, first, rest](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset == 0) {
                    sink.write(first.data(), first.size());
                    gate->arrived.set_value();
                    gate->released.wait_for(std::chrono::seconds(30));
                } else {
                    sink.write(rest.data(), rest.size());
                }
                return true;
            });
    });
    auto signal = std::make_shared<AbortSignal>();
    check.SetAbortSignal(signal);
    std::thread stopper([&arrived, signal] {
        if (arrived.wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
            signal->Abort();
        }
    });
    EXPECT_EQ(check.GoogleSiteCount("host"), "");
    stopper.join();
    gate->release.set_value();
}

TEST(CutToHostTest, KeepsSchemeUserAndPort) {
    struct Case {
        std::string address;
        std::string expected;
    } const cases[] = {
        {"scheme://host/a/b?c=d/e", "scheme://host"},
        {"host?x=1/2", "host"},
        {"http://host:81/dir/?a=b", "http://host:81"},
        {"http://me:pw@host:81/x", "http://me:pw@host:81"},
        {"host/path", "host"},
        {"http://host", "http://host"},
        {"/leading", ""},
        {"", ""},
        {"a://b://c/d", "a://b:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        std::string address = c.address;
        CCheckUrl::CutToHost(address);
        EXPECT_EQ(address, c.expected);
    }
}

TEST(MakeRequestTokenTest, IsTheDigestOfTheSecondsAsSigned32BitDecimal) {
    struct Case {
        std::int64_t seconds;
        std::string expected;
    } const cases[] = {
        {1262304000, "77ff6272052d4ff8afcbacbd0b78e8f5"},
        {1262304001, "ed242b7dba3b7965105ff9634b058c22"},
        {2147483648, "034ff5946105f089278eea60c488a90b"},                  // "-2147483648"
        {(std::int64_t{1} << 32) + 5, "e4da3b7fbbce2345d7772b0674a318d5"}, // "5"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        std::string token;
        MakeCheck("127.0.0.1:1", c.seconds).MakeRequestToken(token);
        EXPECT_EQ(token, c.expected);
    }
}

TEST(MakeRequestTokenTest, SameSecondSameTokenNextSecondAnother) {
    std::int64_t now = 1700000000;
    const CCheckUrl check(ServiceHosts{}, [&now] { return now; });
    std::string first;
    std::string second;
    check.MakeRequestToken(first);
    check.MakeRequestToken(second);
    EXPECT_EQ(first, second);
    ++now;
    check.MakeRequestToken(second);
    EXPECT_NE(first, second);
    EXPECT_EQ(second.size(), 32U);
    EXPECT_EQ(second.find_first_not_of("0123456789abcdef"), std::string::npos);
}

} // namespace
} // namespace ranq
