// Check: the outcome each kind of answer gives, against loopback servers, and the checks as data.
#include "checks/check_url.h"
#include "checks/query_patterns.h"
#include "tests/checks/test_pages.h"
#include "tests/support/raw_server.h"
#include "util/abort_signal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace ranq {
namespace {

using test::Compress;
using test::RecordingServer;

// A fixed clock value, so any time-derived part of a request is the same in every run.
constexpr std::int64_t kFixedSeconds = 1262304000;

// Puts all six service hosts at one address, so a single fixture server receives every check's
// request.
ServiceHosts AllAt(const std::string& hostPort) {
    return ServiceHosts{hostPort, hostPort, hostPort, hostPort, hostPort, hostPort};
}

// The size check fails if an Outcome is added without a row here. Each name must map back to its
// outcome, and IsFailure holds for every outcome except Ok and Unknown.
TEST(OutcomeNamesTest, NamesAreFixedAndReadBack) {
    const std::map<Outcome, std::string_view> names = {
        {Outcome::Unknown, ""},
        {Outcome::Ok, "ok"},
        {Outcome::NotFound, "not-found"},
        {Outcome::Blocked, "blocked"},
        {Outcome::HttpError, "http-error"},
        {Outcome::Network, "network"},
        {Outcome::TooLarge, "too-large"},
        {Outcome::BadBody, "bad-body"},
        {Outcome::Stopped, "stopped"},
        {Outcome::Skipped, "skipped"},
    };
    ASSERT_EQ(names.size(), static_cast<std::size_t>(kOutcomeCount));
    for (const auto& [outcome, name] : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(OutcomeName(outcome), name);
        EXPECT_EQ(OutcomeFromName(name), outcome);
        EXPECT_EQ(IsFailure(outcome), outcome != Outcome::Ok && outcome != Outcome::Unknown);
    }
    // Lookup is exact: a different letter case, a trailing space or a missing hyphen gives no
    // outcome.
    for (const std::string_view other : {"OK", "ok ", "notfound", "x"}) {
        EXPECT_EQ(OutcomeFromName(other), std::nullopt) << other;
    }
}

// One recording server per service, so that each request shows which service it went to.
TEST(CheckIdTest, EachCheckIsItsNamedQueryAndGoesToItsService) {
    using Query = std::string (CCheckUrl::*)(const std::string&) const;
    // Listed in the order of kAllChecks, with each CheckId beside the named query it must match.
    const std::pair<CheckId, Query> named[] = {
        {CheckId::GooglePageRank, &CCheckUrl::GooglePageRank},
        {CheckId::AlexaTrafficRank, &CCheckUrl::AlexaTrafficRank},
        {CheckId::GoogleSite, &CCheckUrl::GoogleSiteCount},
        {CheckId::GoogleLink, &CCheckUrl::GoogleLinkCount},
        {CheckId::GoogleFuzzy, &CCheckUrl::GoogleFuzzyCount},
        {CheckId::GoogleExact, &CCheckUrl::GoogleExactCount},
        {CheckId::BaiduSite, &CCheckUrl::BaiduSiteCount},
        {CheckId::BaiduLink, &CCheckUrl::BaiduLinkCount},
        {CheckId::BaiduFuzzy, &CCheckUrl::BaiduFuzzyCount},
        {CheckId::BaiduExact, &CCheckUrl::BaiduExactCount},
    };
    // One server per Service, indexed by the enum's value, so the server that records a request
    // shows which service was asked.
    RecordingServer servers[kServiceCount];
    ServiceHosts hosts;
    hosts.googleToolbar = servers[static_cast<int>(Service::GoogleToolbar)].HostPort();
    hosts.alexaData = servers[static_cast<int>(Service::AlexaData)].HostPort();
    hosts.google = servers[static_cast<int>(Service::Google)].HostPort();
    hosts.baidu = servers[static_cast<int>(Service::Baidu)].HostPort();
    // Every server answers the same page, which holds a fragment for each kind of check. Each
    // check therefore finds a figure whichever service it goes to.
    for (RecordingServer& server : servers) {
        server.AnswerWith("Rank_1:1:3 Results of <b>4</b> " + std::string(kBaiduRelatedPagesGbk) + "5" +
                          std::string(kBaiduPiecesGbk) + " <POPULARITY URL=\"h\" TEXT=\"6\"/>");
    }
    const CCheckUrl check(hosts, [] { return kFixedSeconds; });
    ASSERT_EQ(std::size(named), kAllChecks.size());
    // For each check, Check and the named query are each asked once. Their text must agree, and
    // both requests must reach the same service with the same target.
    for (int i = 0; i < kCheckCount; ++i) {
        const auto [id, query] = named[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(kAllChecks[static_cast<std::size_t>(i)], id);
        // The column of the check at index i is i + 2.
        EXPECT_EQ(ColumnOf(id), i + 2);
        RecordingServer& server = servers[static_cast<int>(ServiceOf(id))];
        EXPECT_EQ(HostOf(hosts, ServiceOf(id)), server.HostPort());
        server.ClearRequests();
        // The address asked about has a scheme, a port, a path and a query.
        const QueryResult result = check.Check(id, "http://host:81/dir?x=1");
        EXPECT_EQ(result.outcome, (QueryOutcome{Outcome::Ok, {}}));
        EXPECT_EQ((check.*query)("http://host:81/dir?x=1"), result.text);
        const auto seen = server.Requests();
        ASSERT_EQ(seen.size(), 2U);
        EXPECT_EQ(seen[0].target, seen[1].target);
    }
    EXPECT_EQ(ServiceName(Service::GoogleToolbar), "Google toolbar");
    EXPECT_EQ(ServiceName(Service::AlexaData), "Alexa");
    EXPECT_EQ(ServiceName(Service::Google), "Google");
    EXPECT_EQ(ServiceName(Service::Baidu), "Baidu");
}

// Each test gets a fresh server with every service at it, and the fixed clock.
class QueryOutcomeTest : public ::testing::Test {
protected:
    RecordingServer server;
    // Built after `server`, which is declared first, so HostPort() is valid here.
    CCheckUrl check{AllAt(server.HostPort()), [] { return kFixedSeconds; }};
};

using Answer = std::function<void(const httplib::Request&, httplib::Response&)>;

// Answers every request with `page` as text/html and the default status.
Answer Page(std::string page) {
    return [page = std::move(page)](const httplib::Request&, httplib::Response& response) {
        response.set_content(page, "text/html");
    };
}

// Any request gets `status`. The body is there only to show that a figure inside a non-success
// answer is not taken.
Answer Status(int status) {
    return [status](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content("Results of <b>1</b>", "text/html"); // never read
    };
}

// The first request is redirected to `location`; what it leads to answers `page`.
Answer RedirectThenPage(std::string location, std::string page) {
    // A request whose path is /search or /s is redirected; every other path, including where the
    // redirect leads, gets `page`.
    return [location = std::move(location), page = std::move(page)](const httplib::Request& request,
                                                                    httplib::Response& response) {
        if (request.path == "/search" || request.path == "/s") {
            response.status = 302;
            response.set_header("Location", location);
        } else {
            response.set_content(page, "text/html");
        }
    };
}

// The statuses 403, 429 and 503 count as Blocked, and other error statuses as HttpError. A
// captcha-looking redirect or a block page gives Blocked, but a figure on the final page still
// gives Ok, as the /sorry/ok and g-recaptcha rows show.
TEST_F(QueryOutcomeTest, EachKindOfAnswerGivesItsOutcome) {
    // The sample at index 6, used below as the GBK-encoded security-check page.
    const std::string gbkSecurityCheck = test::BlockedPageSamples()[6].text;
    struct Case {
        const char* name;
        CheckId id;
        Answer answer;
        QueryResult expected;
    } const cases[] = {
        {"figure", CheckId::GoogleSite, Page("Results of <b>2,340</b>"), {"2,340", {Outcome::Ok, {}}}},
        {"no figure",
         CheckId::GoogleSite,
         Page("<p>No results found.</p>"),
         {"", {Outcome::NotFound, "the page has no figure"}}},
        {"pagerank without figure",
         CheckId::GooglePageRank,
         Page("Rank_1:1:"),
         {"", {Outcome::NotFound, "the page has no figure"}}},
        {"empty page",
         CheckId::GoogleSite,
         Page(""),
         {"", {Outcome::NotFound, "the service answered an empty page"}}},
        {"forbidden", CheckId::GoogleSite, Status(403), {"", {Outcome::Blocked, "HTTP 403"}}},
        {"too many requests", CheckId::BaiduSite, Status(429), {"", {Outcome::Blocked, "HTTP 429"}}},
        {"unavailable", CheckId::AlexaTrafficRank, Status(503), {"", {Outcome::Blocked, "HTTP 503"}}},
        {"server error", CheckId::GoogleSite, Status(500), {"", {Outcome::HttpError, "HTTP 500"}}},
        {"missing", CheckId::GooglePageRank, Status(404), {"", {Outcome::HttpError, "HTTP 404"}}},
        {"redirect to sorry",
         CheckId::GoogleFuzzy,
         RedirectThenPage("/sorry/index?continue=x", "<p>sorry</p>"),
         {"", {Outcome::Blocked, "redirected to a captcha page (127.0.0.1)"}}},
        {"redirect to a captcha",
         CheckId::BaiduLink,
         RedirectThenPage("/static/captcha/a.html", "<p>x</p>"),
         {"", {Outcome::Blocked, "redirected to a captcha page (127.0.0.1)"}}},
        {"redirect through a captcha to the figure",
         CheckId::GoogleExact,
         RedirectThenPage("/sorry/ok", "Results of <b>7</b>"),
         {"7", {Outcome::Ok, {}}}},
        {"unusual traffic",
         CheckId::GoogleLink,
         Page(test::BlockedPageSamples()[0].text),
         {"", {Outcome::Blocked, "unusual-traffic page"}}},
        {"a figure beside a captcha form",
         CheckId::GoogleLink,
         Page("Results of <b>8</b> <div class=g-recaptcha>"),
         {"8", {Outcome::Ok, {}}}},
        {"baidu security check in GBK",
         CheckId::BaiduSite,
         Page(gbkSecurityCheck),
         {"", {Outcome::Blocked, "security-check page"}}},
        {"broken gzip",
         CheckId::BaiduExact,
         [](const httplib::Request&, httplib::Response& response) {
             std::string gz = Compress(std::string(5000, 'x'), true);
             // Flipping bits in the middle of the compressed stream makes it undecodable. This
             // gives BadBody rather than a partial page.
             gz[gz.size() / 2] = static_cast<char>(gz[gz.size() / 2] ^ 0x5A);
             response.set_content(gz, "application/octet-stream");
             response.set_header("Content-Encoding", "gzip");
         },
         {"", {Outcome::BadBody, "the page's gzip encoding cannot be undone"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.SetResponder(c.answer);
        // Every case asks about the bare host name `host`.
        EXPECT_EQ(check.Check(c.id, "host"), c.expected);
    }
}

// An address with no host still sends one request. The result is NotFound, with a detail that
// names the missing host.
TEST_F(QueryOutcomeTest, AnAddressWithoutAHostIsStillAsked) {
    server.AnswerWith("<p>nothing</p>");
    // Each literal is copied into a std::string for SCOPED_TRACE and Check.
    for (const std::string address : {"", "http://", "/path"}) {
        SCOPED_TRACE(address);
        server.ClearRequests();
        EXPECT_EQ(check.Check(CheckId::BaiduSite, address).outcome,
                  (QueryOutcome{Outcome::NotFound, "the address has no host to ask about"}));
        EXPECT_EQ(server.Requests().size(), 1U);
    }
}

// A signal raised before Check gives Stopped with the run-stopped detail.
TEST_F(QueryOutcomeTest, AStopGivesStopped) {
    server.AnswerWith("Results of <b>1</b>");
    auto signal = std::make_shared<AbortSignal>();
    check.SetAbortSignal(signal);
    signal->Abort();
    EXPECT_EQ(check.Check(CheckId::GoogleSite, "host").outcome,
              (QueryOutcome{Outcome::Stopped, "the run was stopped"}));
}

// Each way a connection can fail maps to Network, with a detail that tells the cases apart.
TEST(QueryOutcomeNetworkTest, RefusedAndSilentServicesGiveNetwork) {
    // Bound but not listening, so a connect attempt is refused at once.
    const test::RefusingPort refusing;
    const CCheckUrl refused(AllAt(refusing.HostPort()), [] { return kFixedSeconds; });
    EXPECT_EQ(refused.Check(CheckId::GoogleSite, "host"),
              (QueryResult{"", {Outcome::Network, "connection refused"}}));

    const test::SilentListener silent;
    CCheckUrl hanging(AllAt(silent.HostPort()), [] { return kFixedSeconds; });
    // The listener never answers, so the 300 ms timeout ends the query. Setting the timeout is
    // also why `hanging` is not const.
    hanging.SetQueryTimeout(std::chrono::milliseconds(300));
    EXPECT_EQ(hanging.Check(CheckId::BaiduFuzzy, "host"),
              (QueryResult{"", {Outcome::Network, "no answer within 0.3 s"}}));

    // Answers with a line that is not an HTTP status line, then closes.
    const test::RawServer garbage("this is not HTTP at all\r\n\r\n");
    const CCheckUrl confused(AllAt(garbage.HostPort()), [] { return kFixedSeconds; });
    EXPECT_EQ(confused.Check(CheckId::GoogleSite, "host").outcome,
              (QueryOutcome{Outcome::Network, "the answer was not HTTP"}));

    // Sends nothing and closes.
    const test::RawServer closing("");
    const CCheckUrl closed(AllAt(closing.HostPort()), [] { return kFixedSeconds; });
    EXPECT_EQ(closed.Check(CheckId::AlexaTrafficRank, "host").outcome,
              (QueryOutcome{Outcome::Network, "the connection closed without an answer"}));

    // TLS spoken to a server that speaks plain HTTP.
    RecordingServer plain;
    plain.AnswerWith("page");
    const CCheckUrl secure(AllAt(plain.HostPort()), [] { return kFixedSeconds; });
    // An https address makes the check speak TLS to a server that answers in plain HTTP.
    EXPECT_EQ(secure.FetchPage("https://" + plain.HostPort() + "/").outcome,
              (QueryOutcome{Outcome::Network, "TLS failure"}));
}

// Sets an environment variable for the life of the object, then puts the old value back.
class ScopedEnvironment {
public:
    // Keeps the old value only when the variable was set, so the destructor knows whether to
    // restore it or remove it.
    ScopedEnvironment(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    // Removes the variable when it did not exist before, rather than leaving the test's value
    // behind.
    ~ScopedEnvironment() {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    // Not copyable, so the restore runs exactly once.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // Only the pointer is stored, so the name must outlive the object; the callers pass string
    // literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

// A redirect to the consent host is followed as any other; a loopback proxy stands in for the world, so
// that nothing leaves this machine, and answers with a consent page.
TEST_F(QueryOutcomeTest, ARedirectToTheConsentHostGivesBlocked) {
    // The proxy answers every request with this text as the consent page.
    const std::string consentPage = "Before you continue to Google";
    // An HTTP/1.0 answer with a Content-Length, sent whatever the proxy is asked.
    const test::RawServer proxy("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(consentPage.size()) +
                                "\r\n\r\n" + consentPage);
    const ScopedEnvironment viaProxy("http_proxy", "http://" + proxy.HostPort());
    const ScopedEnvironment notForLoopback("no_proxy", "127.0.0.1");
    // Redirects the search request to an absolute http address on the consent host; other paths
    // would get an empty page.
    server.SetResponder(RedirectThenPage("http://consent.google.com/ml?continue=x&gl=DE", ""));
    EXPECT_EQ(check.Check(CheckId::GoogleSite, "host"),
              (QueryResult{"", {Outcome::Blocked, "redirected to a consent page (consent.google.com)"}}));
    const auto lines = proxy.RequestLines();
    ASSERT_EQ(lines.size(), 1U);
    // A request sent through a proxy names the full address in its request line. Exactly one such
    // line means the consent address was fetched once and nothing after it was followed.
    EXPECT_EQ(lines[0], "GET http://consent.google.com/ml?continue=x&gl=DE HTTP/1.0");
}

} // namespace
} // namespace ranq
