// FetchPage, CutToHost and MakeRequestToken.
#include "checks/check_url.h"
#include "tests/checks/test_pages.h"
#include "tests/support/raw_server.h"
#include "util/abort_signal.h"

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
    // The second argument is the clock the check reads. A fixed value makes anything derived from
    // the time, such as the request token, the same on every run.
    return CCheckUrl(ServiceHosts{hostPort, hostPort, hostPort, hostPort, hostPort, hostPort},
                     [seconds] { return seconds; });
}

// Each test gets its own recording server on a free loopback port and a check aimed at it, so no
// state passes between tests.
class FetchPageTest : public ::testing::Test {
protected:
    RecordingServer server;
    // Members initialise in declaration order, so `server` is already listening when its
    // HostPort() is read here. Declaring this member above `server` would read an object not yet
    // built.
    CCheckUrl check = MakeCheck(server.HostPort());
    // Starts non-empty so that each failing fetch can be seen to clear the out-parameter rather
    // than leave the previous page in it.
    std::string body = "stale";
};

// Only space characters are trimmed from both ends. A leading tab makes the address unusable, and
// an address that trims to nothing fails without a page.
TEST_F(FetchPageTest, SpacesAroundTheUrlAreIgnoredButATabIsNot) {
    server.AnswerWith("page");
    EXPECT_TRUE(check.FetchPage(std::string("  ").append(server.Url("/a")).append("   "), body));
    EXPECT_EQ(body, "page");
    EXPECT_FALSE(check.FetchPage(std::string("\t").append(server.Url("/a")), body));
    // A failed fetch leaves `body` empty, not holding the page from the previous call.
    EXPECT_EQ(body, "");
    EXPECT_FALSE(check.FetchPage("   ", body));
    EXPECT_FALSE(check.FetchPage("", body));
}

// The encoding name is matched without regard to letter case, as the GZIP row shows. Gzip data
// must carry its header and zlib data must not, and a stream that decodes to no bytes counts as an
// empty page.
TEST_F(FetchPageTest, ContentEncodingsAreUndone) {
    const std::string page = "<html>\x00\x01\xFF binary is fine</html>";
    struct Case {
        const char* encoding;
        std::string sent;
        Outcome outcome;
    } const cases[] = {
        {"gzip", Compress(page, true), Outcome::Ok},
        {"GZIP", Compress(page, true), Outcome::Ok},
        {"deflate", Compress(page, false), Outcome::Ok},
        {"x-anything", Compress(page, false), Outcome::Ok},  // any other encoding is read as zlib data
        {"deflate", Compress(page, true), Outcome::BadBody}, // zlib mode does not take a gzip header
        {"identity", page, Outcome::BadBody},
        {"gzip", "not compressed at all", Outcome::BadBody},
        {"gzip", Compress(std::string(), true), Outcome::NotFound}, // decodes to nothing
    };
    // Each case is fetched twice: once through the bool overload that fills `body`, and once
    // through the overload that returns a FetchResult. Both must agree on the outcome.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        server.AnswerWith(c.sent, c.encoding);
        const bool ok = c.outcome == Outcome::Ok;
        EXPECT_EQ(check.FetchPage(server.Url("/p"), body), ok);
        // On any outcome other than Ok the out-parameter is emptied.
        EXPECT_EQ(body, ok ? page : "");
        EXPECT_EQ(check.FetchPage(server.Url("/p")).outcome.kind, c.outcome);
    }
    // The detail names the encoding that the Content-Encoding header gave, here gzip.
    server.AnswerWith("not compressed at all", "gzip");
    EXPECT_EQ(check.FetchPage(server.Url("/p")).outcome.detail, "the page's gzip encoding cannot be undone");
}

// A gzip stream cut in half still yields the bytes decoded before the cut. The result is Ok and
// the body is a strict prefix of the page.
TEST_F(FetchPageTest, CutOffCompressedBodyKeepsWhatDecodes) {
    std::string page;
    // Twenty thousand short numbered lines give a page long enough that half of its compressed
    // form decodes to a part of it.
    for (int i = 0; i < 20000; ++i) {
        page.append("line ").append(std::to_string(i)).append("\n");
    }
    const std::string gz = Compress(page, true);
    server.AnswerWith(gz.substr(0, gz.size() / 2), "gzip");
    ASSERT_TRUE(check.FetchPage(server.Url("/p"), body));
    EXPECT_LT(body.size(), page.size());
    // compare returns 0 only when the first body.size() bytes of `page` equal `body`, which proves
    // the body is a prefix.
    EXPECT_EQ(page.compare(0, body.size(), body), 0);
}

TEST_F(FetchPageTest, RedirectsAreFollowedThroughAbsoluteLocations) {
    // Each of these four statuses is followed; 304 is not, as RedirectsThatCannotBeFollowedFail
    // shows.
    for (const int status : {301, 302, 303, 307}) {
        SCOPED_TRACE(status);
        // Cleared for each status so that `seen` holds only this round's requests.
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
        // The first request and the one that followed the Location header; a further redirect
        // would have added a third.
        ASSERT_EQ(seen.size(), 2U);
        EXPECT_EQ(seen[1].target, "/to?x=1");
        // The followed request carries this fixed User-Agent string.
        EXPECT_EQ(seen[1].userAgent, "Mozilla/4.0 (compatible; )");
    }
}

// Each Location is resolved against /dir/sub/from?q=1. A path without a leading slash replaces the
// last segment (next?x gives /dir/sub/next?x), ../a climbs from /dir/sub/ to /dir/a, and a bare
// query keeps the path but drops q=1.
TEST_F(FetchPageTest, RelativeRedirectsAreResolvedAgainstTheAddressAsked) {
    struct Case {
        std::string location;
        std::string arrivesAt;
    } const cases[] = {
        {"/final/s?wd=x", "/final/s?wd=x"},
        {"next?x", "/dir/sub/next?x"},
        {"../a", "/dir/a"},
        {"?y=2", "/dir/sub/from?y=2"},
        {"//" + server.HostPort() + "/path", "/path"},
        // An absolute address keeps its port; its scheme counts in any letter case.
        {"HTTP://" + server.HostPort() + "/up", "/up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        server.ClearRequests();
        server.SetResponder([&](const httplib::Request& request, httplib::Response& response) {
            // The ?y=2 case arrives back at /dir/sub/from, so it is the y parameter that stops it
            // being redirected a second time.
            if (request.path == "/dir/sub/from" && !request.has_param("y")) {
                response.status = 302;
                response.set_header("Location", c.location);
            } else {
                response.set_content("arrived", "text/plain");
            }
        });
        const FetchResult fetched = check.FetchPage(server.Url("/dir/sub/from?q=1"));
        EXPECT_TRUE(fetched.ok());
        EXPECT_EQ(fetched.body, "arrived");
        const auto seen = server.Requests();
        ASSERT_EQ(seen.size(), 2U);
        EXPECT_EQ(seen[1].target, c.arrivesAt);
        // The FetchResult lists each followed address in absolute form, with scheme, host and
        // port.
        ASSERT_EQ(fetched.redirects.size(), 1U);
        EXPECT_EQ(fetched.redirects[0], server.Url(c.arrivesAt));
    }
}

// Every case must fail after a single request, with the body emptied and a detail that names the
// status or the rejected address.
TEST_F(FetchPageTest, RedirectsThatCannotBeFollowedFail) {
    struct Case {
        const char* name;
        std::function<void(httplib::Response&)> answer;
        QueryOutcome outcome;
    } const cases[] = {
        {"no location",
         [](httplib::Response& r) { r.status = 302; },
         {Outcome::HttpError, "HTTP 302 without a Location"}},
        {"empty location",
         [](httplib::Response& r) {
             r.status = 301;
             r.set_header("Location", "");
         },
         {Outcome::HttpError, "HTTP 301 without a Location"}},
        // Only http and https, by their exact names: neither a longer scheme nor another protocol.
        {"scheme that merely starts with http",
         [this](httplib::Response& r) {
             r.status = 302;
             r.set_header("Location", "httpxyz://" + server.HostPort() + "/to");
         },
         {Outcome::HttpError, "redirected to an unsupported address (httpxyz:)"}},
        {"ftp",
         [this](httplib::Response& r) {
             r.status = 307;
             r.set_header("Location", "ftp://" + server.HostPort() + "/to");
         },
         {Outcome::HttpError, "redirected to an unsupported address (ftp:)"}},
        {"no host",
         [](httplib::Response& r) {
             r.status = 303;
             // Three slashes leave an empty host between the scheme and the path.
             r.set_header("Location", "http:///to");
         },
         {Outcome::HttpError, "redirected to an address without a host"}},
        {"not modified", [](httplib::Response& r) { r.status = 304; }, {Outcome::HttpError, "HTTP 304"}},
        {"server error",
         [](httplib::Response& r) {
             r.status = 500;
             r.set_content("oops", "text/plain");
         },
         {Outcome::HttpError, "HTTP 500"}},
        {"empty body",
         [](httplib::Response& r) { r.status = 200; },
         {Outcome::NotFound, "the service answered an empty page"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.ClearRequests();
        server.SetResponder(
            [&](const httplib::Request&, httplib::Response& response) { c.answer(response); });
        EXPECT_FALSE(check.FetchPage(server.Url("/from"), body));
        EXPECT_EQ(body, "");
        const FetchResult fetched = check.FetchPage(server.Url("/from"));
        EXPECT_EQ(fetched.outcome, c.outcome);
        EXPECT_EQ(fetched.body, "");
        EXPECT_EQ(server.Requests().size(), 2U); // one per fetch: nothing was followed
    }
}

// The scheme is rejected before any connection is made, so the server records no request.
TEST_F(FetchPageTest, AnAddressOfAnotherSchemeIsNotAsked) {
    server.AnswerWith("page");
    // Cleared after AnswerWith so that the count starts from zero for the fetch below.
    server.ClearRequests();
    const FetchResult fetched = check.FetchPage("httpxyz://" + server.HostPort() + "/a");
    EXPECT_EQ(fetched.outcome,
              (QueryOutcome{Outcome::HttpError, "asked for an unsupported address (httpxyz:)"}));
    EXPECT_TRUE(server.Requests().empty());
}

// /a and /b redirect to each other without end, so only the redirect bound stops the fetch.
TEST_F(FetchPageTest, RedirectLoopEndsAfterTheBound) {
    server.SetResponder([&](const httplib::Request& request, httplib::Response& response) {
        response.status = 302;
        response.set_header("Location", server.Url(request.path == "/a" ? "/b" : "/a"));
    });
    server.ClearRequests();
    EXPECT_FALSE(check.FetchPage(server.Url("/a"), body));
    EXPECT_EQ(body, "");
    // This count is the first request plus kMaxRedirects followed ones. The redirect that would
    // pass the bound is listed in the result but not requested.
    EXPECT_EQ(server.Requests().size(), static_cast<std::size_t>(CCheckUrl::kMaxRedirects + 1));
    const FetchResult fetched = check.FetchPage(server.Url("/a"));
    EXPECT_EQ(fetched.outcome, (QueryOutcome{Outcome::HttpError, "more than 10 redirects"}));
    // The last redirect is not followed, but it is where the chain led.
    EXPECT_EQ(fetched.redirects.size(), static_cast<std::size_t>(CCheckUrl::kMaxRedirects + 1));
}

// The paths run from /0 to /kMaxRedirects, and each step n below the bound redirects to n+1.
// Reaching the last page therefore takes exactly kMaxRedirects redirects, which must still
// succeed.
TEST_F(FetchPageTest, LongestAllowedRedirectChainArrives) {
    server.SetResponder([&](const httplib::Request& request, httplib::Response& response) {
        // The path after its slash is the step number, so /3 gives 3.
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

// Two bounds apply: one on the bytes received and one on the bytes after decoding. Each gives
// TooLarge and an empty body.
TEST_F(FetchPageTest, OversizedBodiesFail) {
    // One byte over the received bound is enough to fail.
    server.AnswerWith(std::string(CCheckUrl::kMaxReceivedBody + 1, 'x'));
    FetchResult fetched = check.FetchPage(server.Url("/big"));
    EXPECT_EQ(fetched.outcome, (QueryOutcome{Outcome::TooLarge, "the page is larger than 64 MiB"}));
    EXPECT_EQ(fetched.body, "");
    // A small answer that inflates past the decoded bound.
    server.AnswerWith(Compress(std::string(CCheckUrl::kMaxDecodedBody + 1, '\0'), true), "gzip");
    // A long run of zero bytes compresses to a small answer, so only the decoded bound can catch
    // it.
    fetched = check.FetchPage(server.Url("/bomb"));
    EXPECT_EQ(fetched.outcome, (QueryOutcome{Outcome::TooLarge, "the page unpacks to more than 256 MiB"}));
    EXPECT_EQ(fetched.body, "");
}

// The signal is held by shared pointer, so the test can raise and lower it after handing it to the
// check. While it is raised, every fetch fails at once, including those made by the named queries.
TEST_F(FetchPageTest, RaisedAbortSignalFailsEveryFetch) {
    server.AnswerWith("page");
    auto signal = std::make_shared<AbortSignal>();
    check.SetAbortSignal(signal);
    signal->Abort();
    EXPECT_FALSE(check.FetchPage(server.Url("/a"), body));
    EXPECT_EQ(check.FetchPage(server.Url("/a")).outcome,
              (QueryOutcome{Outcome::Stopped, "the run was stopped"}));
    // A named query gives an empty string when the run is stopped.
    EXPECT_EQ(check.GoogleFuzzyCount("host"), "");
    // Lowering the signal lets the same check fetch again.
    signal->Reset();
    EXPECT_TRUE(check.FetchPage(server.Url("/a"), body));
    EXPECT_EQ(body, "page");
}

// Lets a handler on the server thread tell the test that it has answered in part, and hold the rest
// back until the test lets it go. Shared with the handler, which may outlive the test body.
struct Gate {
    // Set by the handler once it has started answering; the test's stopper thread waits on it.
    std::promise<void> arrived;
    // Set by the test at its end, after which a held handler may finish.
    std::promise<void> release;
    // Declared after `release` so that this promise already exists when its future is taken. A
    // shared_future lets any number of handler calls wait on the same release.
    std::shared_future<void> released = release.get_future().share();
};

// The fetch must return Stopped while the handler is still held inside the gate. This shows that
// the abort ends a request in flight rather than waiting for its answer.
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
    // Takes `arrived` by reference, which holds only because the thread is joined before the test
    // body returns.
    std::thread stopper([&arrived, signal] {
        if (arrived.wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
            signal->Abort();
        }
    });
    const FetchResult fetched = check.FetchPage(server.Url("/slow"));
    EXPECT_EQ(fetched.outcome.kind, Outcome::Stopped);
    EXPECT_EQ(fetched.body, "");
    // Joined before the gate is released. The handler keeps its own shared_ptr to the gate, so it
    // can finish after the test body has ended.
    stopper.join();
    gate->release.set_value();
}

// The first chunk alone would parse to a figure of 12. An abort while the rest is held back must
// give empty text and Stopped, not that figure.
TEST_F(FetchPageTest, AbortWhileReadingGivesNoFigureFromThePartialPage) {
    auto gate = std::make_shared<Gate>();
    std::future<void> arrived = gate->arrived.get_future();
    server.SetResponder([gate](const httplib::Request&, httplib::Response& response) {
        const std::string first = "Results of <b>12</b>";
        const std::string rest(100000, ' ');
        response.set_content_provider(
            first.size() + rest.size(), "text/html",
            [gate, first, rest](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                // The first call comes at offset 0; later calls come at the offset written so far
                // and send the rest.
                if (offset == 0) {
                    sink.write(first.data(), first.size());
                    gate->arrived.set_value();
                    gate->released.wait_for(std::chrono::seconds(30));
                } else {
                    sink.write(rest.data(), rest.size());
                }
                // Returning true tells the server to go on calling the provider.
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
    EXPECT_EQ(check.Check(CheckId::GoogleSite, "host"),
              (QueryResult{"", {Outcome::Stopped, "the run was stopped"}}));
    stopper.join();
    gate->release.set_value();
}

// The listener never accepts or answers, so only the 300 ms query timeout can end the fetch. Its
// detail gives the timeout in seconds.
TEST(FetchPageDeadlineTest, AServerThatNeverAnswersCostsTheQueryTimeout) {
    const test::SilentListener silent;
    CCheckUrl check = MakeCheck(silent.HostPort());
    check.SetQueryTimeout(std::chrono::milliseconds(300));
    const auto started = std::chrono::steady_clock::now();
    const FetchResult fetched = check.FetchPage("http://" + silent.HostPort() + "/a");
    EXPECT_EQ(fetched.outcome, (QueryOutcome{Outcome::Network, "no answer within 0.3 s"}));
    // Far below the connect and stall time-outs that would end it otherwise.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// Each step sleeps 150 ms, so the steps end at 150, 300 and 450 ms. The 400 ms bound runs out
// during the third request, and no more than three requests are made.
TEST(FetchPageDeadlineTest, TheTimeoutCoversTheWholeRedirectChain) {
    RecordingServer server;
    CCheckUrl check = MakeCheck(server.HostPort());
    check.SetQueryTimeout(std::chrono::milliseconds(400));
    // Each step answers in time on its own; together they do not.
    server.SetResponder([&](const httplib::Request& request, httplib::Response& response) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        response.status = 302;
        // A relative Location, which is resolved against the address asked.
        response.set_header("Location", request.path == "/a" ? "/b" : "/a");
    });
    const FetchResult fetched = check.FetchPage(server.Url("/a"));
    EXPECT_EQ(fetched.outcome, (QueryOutcome{Outcome::Network, "no answer within 0.4 s"}));
    EXPECT_LE(server.Requests().size(), 3U);
    // With no overall bound, the same chain runs to the redirect bound.
    check.SetQueryTimeout(std::chrono::milliseconds(0));
    server.ClearRequests();
    EXPECT_EQ(check.FetchPage(server.Url("/a")).outcome.detail, "more than 10 redirects");
}

// The address is cut at the first slash or question mark after the scheme's ://, keeping any
// user:password@ part and the port. An address that starts with a slash leaves nothing.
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
        // A static member that rewrites its argument in place.
        CCheckUrl::CutToHost(address);
        EXPECT_EQ(address, c.expected);
    }
}

// The seconds are reduced to a signed 32-bit value before being written in decimal and digested.
// For example, 2147483648 is 2^31 and wraps to -2147483648, and 2^32 + 5 keeps only its low 32
// bits, which are 5.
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
        // A fresh check for each case, with its clock fixed at that case's seconds.
        MakeCheck("127.0.0.1:1", c.seconds).MakeRequestToken(token);
        EXPECT_EQ(token, c.expected);
    }
}

// The clock lambda reads `now` by reference, so incrementing it moves the same check on to the
// next second.
TEST(MakeRequestTokenTest, SameSecondSameTokenNextSecondAnother) {
    std::int64_t now = 1700000000;
    // No service hosts are given.
    const CCheckUrl check(ServiceHosts{}, [&now] { return now; });
    std::string first;
    std::string second;
    check.MakeRequestToken(first);
    check.MakeRequestToken(second);
    EXPECT_EQ(first, second);
    ++now;
    check.MakeRequestToken(second);
    EXPECT_NE(first, second);
    // The token is 32 lowercase hexadecimal characters.
    EXPECT_EQ(second.size(), 32U);
    EXPECT_EQ(second.find_first_not_of("0123456789abcdef"), std::string::npos);
}

} // namespace
} // namespace ranq
