// The Open PageRank client: batching, the key header, every status the API and HTTP can give, and the
// key never showing in any outcome or diagnostic record.
#include "checks/sources/open_pagerank.h"
#include "tests/http/trace_capture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/raw_server.h"
#include "tools/simulator/rank_sources.h"
#include "tools/simulator/service_simulator.h"

#include <gtest/gtest.h>

#include <mutex>

namespace ranq {
namespace {

// Every source in this file is built with this key unless a case gives another, and ExpectNoKey
// and the trace checks search for exactly this text.
constexpr const char* kKey = "k3y-s3cr3t-XYZ";

// One request as the server saw it: the value of the API-OPR header and the domains[] parameters
// in the order they were sent.
struct Asked {
    std::string key;
    std::vector<std::string> domains;
};

// A stand-in API that records what it was asked and answers as the simulator does.
class RecordingApi {
public:
    // The handler runs on the server's own threads, so each request is pushed to asked_ under
    // mutex_. The reply comes from sim::OpenPageRankAnswer, which lets the test rebuild the
    // expected figures for any domain by parsing that same answer.
    RecordingApi() {
        server_.server().Get(
            "/api/v1.0/getPageRank", [this](const httplib::Request& request, httplib::Response& response) {
                Asked asked{request.get_header_value("API-OPR"), {}};
                for (std::size_t i = 0; i < request.get_param_value_count("domains[]"); ++i) {
                    asked.domains.push_back(request.get_param_value("domains[]", i));
                }
                response.set_content(sim::OpenPageRankAnswer(asked.domains), "application/json");
                // The lock is taken only for the push; building the reply needs no shared state.
                const std::lock_guard lock(mutex_);
                asked_.push_back(std::move(asked));
            });
        server_.Start();
    }
    // The server listens on loopback, so OpenPageRankEndpoint gives a plain http URL here (see the
    // last test).
    [[nodiscard]] std::string Endpoint() const { return OpenPageRankEndpoint(server_.HostPort()); }
    // Returns a copy taken under the lock, so the test reads a snapshot while the server thread
    // may still be writing.
    [[nodiscard]] std::vector<Asked> asked() {
        const std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    test::LoopbackServer server_;
    std::mutex mutex_;
    std::vector<Asked> asked_;
};

// Source settings are the endpoint, the key, a 10 second timeout and a null last field. Passing a
// different key lets a case test refused or unusable keys.
OpenPageRankSource Source(const std::string& endpoint, std::string key = kKey) {
    return OpenPageRankSource({endpoint, std::move(key), std::chrono::seconds(10), nullptr});
}

// Both the figure text and the outcome detail of every column in every row must lack the key. That
// includes rows built from an answer that itself carried the key.
void ExpectNoKey(const std::vector<SourceFigures>& figures) {
    for (const SourceFigures& row : figures) {
        for (const QueryResult& result : row) {
            EXPECT_EQ(result.text.find(kKey), std::string::npos);
            EXPECT_EQ(result.outcome.detail.find(kKey), std::string::npos);
        }
    }
}

// There are 250 distinct domains, so they go out in batches of 100, 100 and 50. The two extra
// addresses add no request: one repeats an already asked domain and the other has none.
TEST(OpenPageRankTest, AddressesAreAskedAsDomainsAHundredToARequestWithTheKey) {
    RecordingApi api;
    std::vector<std::string> addresses;
    for (int i = 0; i < 250; ++i) {
        addresses.push_back("http://www.site-" + std::to_string(i) + ".example/page");
    }
    // Its domain is site-0.example, the same as the first address, which has its www dropped, so
    // the batch does not carry it a second time.
    addresses.push_back("blog.site-0.example"); // the same domain as the first: asked once
    addresses.push_back("127.0.0.1");           // no domain: not asked
    OpenPageRankSource source = Source(api.Endpoint());
    const std::vector<SourceFigures> figures = source.Ask(addresses);
    // There is one row per address given, including the duplicate and the IP address that were
    // never sent.
    ASSERT_EQ(figures.size(), addresses.size());
    EXPECT_EQ(source.RequestCount(), 3);
    const std::vector<Asked> asked = api.asked();
    ASSERT_EQ(asked.size(), 3U);
    EXPECT_EQ(asked[0].domains.size(), 100U);
    EXPECT_EQ(asked[1].domains.size(), 100U);
    EXPECT_EQ(asked[2].domains.size(), 50U);
    // The first address's www label and path are gone: the API is asked for the registrable
    // domain, not the host.
    EXPECT_EQ(asked[0].domains[0], "site-0.example");
    for (const Asked& request : asked) {
        EXPECT_EQ(request.key, kKey);
    }
    // Each address gets its domain's figures, as the API gave them.
    for (std::size_t i = 0; i < 250; ++i) {
        const std::vector<std::string> domain{"site-" + std::to_string(i) + ".example"};
        // The expected row is parsed from the simulator's answer for that single domain, so
        // batching must not change what a domain gets.
        EXPECT_EQ(figures[i], ReadOpenPageRankAnswer(sim::OpenPageRankAnswer(domain), domain)[0]) << i;
    }
    // The repeated domain shares the first address's figures rather than being asked again.
    EXPECT_EQ(figures[250], figures[0]);
    // The IP address gets the domain extractor's own problem text as a NotFound outcome and causes
    // no request.
    EXPECT_EQ(figures[251][0].outcome, (QueryOutcome{Outcome::NotFound, "an IP address has no domain"}));
    ExpectNoKey(figures);
}

// Six domains are asked but the body answers only five. That leaves f.com to the left-out case,
// while each listed entry shows how its own status_code and fields map onto the score and rank
// columns.
TEST(OpenPageRankTest, TheAnswersStatusesBecomeOutcomes) {
    const std::vector<std::string> domains = {"a.com", "b.com", "c.com", "d.com", "e.com", "f.com"};
    // "A.com" is matched to the asked "a.com", and rank may come as a string or a number. A score
    // arrives as a number or a numeric string and is printed with two decimals (4.7 gives "4.70",
    // "10" gives "10.00"). A score of 11 is read as no score, while 10 is accepted.
    const std::string body = R"({"status_code":200,"response":[
        {"status_code":200,"error":"","page_rank_integer":5,"page_rank_decimal":4.7,"rank":"12345","domain":"A.com"},
        {"status_code":404,"error":"Domain not found","page_rank_decimal":0,"rank":null,"domain":"b.com"},
        {"status_code":500,"error":"oops","domain":"c.com"},
        {"status_code":200,"page_rank_decimal":"10","rank":null,"domain":"d.com"},
        {"status_code":200,"page_rank_decimal":11,"rank":77,"domain":"e.com"}],"last_updated":"x"})";
    const std::vector<SourceFigures> figures = ReadOpenPageRankAnswer(body, domains);
    const QueryResult ok{"", {Outcome::Ok, {}}};
    const std::vector<SourceFigures> expected = {
        {{"4.70", {Outcome::Ok, {}}}, {"12345", {Outcome::Ok, {}}}},
        {{"", {Outcome::NotFound, "Open PageRank does not know this domain"}},
         {"", {Outcome::NotFound, "Open PageRank does not know this domain"}}},
        {{"", {Outcome::HttpError, "Open PageRank answered status 500 for this domain"}},
         {"", {Outcome::HttpError, "Open PageRank answered status 500 for this domain"}}},
        {{"10.00", {Outcome::Ok, {}}},
         {"", {Outcome::NotFound, "Open PageRank gives no rank for this domain"}}},
        {{"", {Outcome::NotFound, "Open PageRank gives no score for this domain"}},
         {"77", {Outcome::Ok, {}}}},
        {{"", {Outcome::NotFound, "Open PageRank's answer left the domain out"}},
         {"", {Outcome::NotFound, "Open PageRank's answer left the domain out"}}},
    };
    EXPECT_EQ(figures, expected);

    // When the top-level status is not 200 or the body's shape is wrong, every domain gets the
    // same outcome in both columns. The 401 body quotes the key, and the outcome must not echo it.
    const std::pair<std::string, QueryOutcome> wholeAnswers[] = {
        {R"({"status_code":401,"error":"Invalid API key k3y-s3cr3t-XYZ"})",
         {Outcome::Blocked,
          "Open PageRank refused the key: check RANQ_OPENPAGERANK_KEY or OpenPageRankKey in "
          "the settings (status 401)"}},
        {R"({"status_code":429})",
         {Outcome::Blocked, "Open PageRank's request limit for the key was reached (status 429)"}},
        {R"({"status_code":500})", {Outcome::HttpError, "Open PageRank answered status 500"}},
        {"not json", {Outcome::BadBody, "Open PageRank's answer is not the expected JSON"}},
        {"[1,2]", {Outcome::BadBody, "Open PageRank's answer is not the expected JSON"}},
        {R"({"status_code":200,"response":{}})",
         {Outcome::BadBody, "Open PageRank's answer holds no list of domains"}},
        {R"({"status_code":200,"response":[1,"x",null,{"domain":3}]})",
         {Outcome::NotFound, "Open PageRank's answer left the domain out"}},
    };
    for (const auto& [answer, outcome] : wholeAnswers) {
        SCOPED_TRACE(answer);
        const std::vector<SourceFigures> all = ReadOpenPageRankAnswer(answer, domains);
        ASSERT_EQ(all.size(), domains.size());
        for (const SourceFigures& row : all) {
            ASSERT_EQ(row.size(), 2U);
            EXPECT_EQ(row[0], (QueryResult{"", outcome}));
            EXPECT_EQ(row[1], (QueryResult{"", outcome}));
        }
        ExpectNoKey(all);
    }
}

// A wrong key is refused by HTTP status as well as in the JSON; either way the run says so, and the
// key is nowhere: not in an outcome, not in the client's diagnostic records.
TEST(OpenPageRankTest, HttpStatusesAndAWrongKey) {
    // Each raw reply tests one transport case. 401 and 403 both mean a refused key and name the
    // status. The 302 is not followed. A Content-Length of 500 with a short body is a network
    // failure. A body of 5 << 20 bytes (5 MiB) is over the 4 MiB limit the outcome names.
    const std::pair<std::string, QueryOutcome> cases[] = {
        {test::Reply("401 Unauthorized", "Content-Type: application/json\r\n", sim::OpenPageRankKeyRefusal()),
         {Outcome::Blocked,
          "Open PageRank refused the key: check RANQ_OPENPAGERANK_KEY or OpenPageRankKey in "
          "the settings (status 401)"}},
        {test::Reply("403 Forbidden", "", ""),
         {Outcome::Blocked,
          "Open PageRank refused the key: check RANQ_OPENPAGERANK_KEY or OpenPageRankKey in "
          "the settings (status 403)"}},
        {test::Reply("429 Too Many Requests", "", ""),
         {Outcome::Blocked, "Open PageRank's request limit for the key was reached (status 429)"}},
        {test::Reply("500 Internal Server Error", "", ""), {Outcome::HttpError, "HTTP 500"}},
        {test::Reply("302 Found", "Location: http://elsewhere.example/\r\n", ""),
         {Outcome::HttpError, "HTTP 302"}},
        {"HTTP/1.0 200 OK\r\nContent-Length: 500\r\n\r\n{\"status_code\":200,",
         {Outcome::Network, "the connection closed before the whole answer arrived"}},
        {test::Reply("200 OK", "", std::string(5 << 20, ' ')),
         {Outcome::TooLarge, "Open PageRank's answer is larger than 4 MiB"}},
    };
    // Capture spans every case and the refused connection below, so the key check at the end
    // covers all diagnostic records this test produced.
    test::TraceCapture trace;
    for (const auto& [answer, outcome] : cases) {
        SCOPED_TRACE(answer.substr(0, 40));
        // A fresh server per case keeps Requests() to the one request that case sent.
        test::RawServer server(answer);
        OpenPageRankSource source = Source(OpenPageRankEndpoint(server.HostPort()));
        const std::vector<SourceFigures> figures = source.Ask(std::vector<std::string>{"a.com"});
        EXPECT_EQ(figures[0][0].outcome, outcome);
        EXPECT_EQ(figures[0][1].outcome, outcome);
        // The key went in its header, and only there: not in the request line.
        const std::vector<std::string> requests = server.Requests();
        ASSERT_EQ(requests.size(), 1U);
        // The CRLF on both sides makes this match a whole header line, not a substring of another
        // header or value.
        EXPECT_NE(requests[0].find(std::string("\r\nAPI-OPR: ") + kKey + "\r\n"), std::string::npos);
        // %5B%5D is "[]" percent-encoded. The request line carries only the domain parameter, so
        // the key cannot leak through the path.
        EXPECT_EQ(server.RequestLines()[0], "GET /api/v1.0/getPageRank?domains%5B%5D=a.com HTTP/1.0");
    }
    // Nothing listens on this port, so the connection fails before any HTTP exchange and gives a
    // Network outcome.
    test::RefusingPort refusing;
    OpenPageRankSource source = Source(OpenPageRankEndpoint(refusing.HostPort()));
    EXPECT_EQ(source.Ask(std::vector<std::string>{"a.com"})[0][0].outcome,
              (QueryOutcome{Outcome::Network, "connection refused"}));
    // Path, message and host are each searched, because the key must appear in none of the fields
    // a trace record holds.
    for (const TraceRecord& record : trace.Records()) {
        EXPECT_EQ(record.path.find(kKey), std::string::npos);
        EXPECT_EQ(record.message.find(kKey), std::string::npos);
        EXPECT_EQ(record.host.find(kKey), std::string::npos);
    }
}

TEST(OpenPageRankTest, TheSimulatorChecksTheKey) {
    ServiceSimulator simulator({});
    ASSERT_TRUE(simulator.Start());
    const std::string endpoint = OpenPageRankEndpoint(simulator.Hosts().openPageRank);
    // The simulator accepts only its own key, so this source is answered and the one built with
    // "wrong-key" is refused.
    OpenPageRankSource right = Source(endpoint, std::string(sim::kSimulatorOpenPageRankKey));
    const SourceFigures example = right.Ask(std::vector<std::string>{"www.example.com"})[0];
    EXPECT_EQ(example[0].outcome.kind, Outcome::Ok);
    EXPECT_EQ(example[1].outcome.kind, Outcome::Ok);
    // A domain the simulator does not know comes back as NotFound, not as an error.
    EXPECT_EQ(right.Ask(std::vector<std::string>{"nothing.invalid"})[0][0].outcome.kind, Outcome::NotFound);
    OpenPageRankSource wrong = Source(endpoint, "wrong-key");
    const SourceFigures refused = wrong.Ask(std::vector<std::string>{"example.com"})[0];
    EXPECT_EQ(refused[0].outcome.kind, Outcome::Blocked);
    EXPECT_NE(refused[0].outcome.detail.find("refused the key"), std::string::npos);
    // Once refused, the rest of the run does not ask again.
    const long before = simulator.RequestCount();
    const SourceFigures later = wrong.Ask(std::vector<std::string>{"example.org"})[0];
    EXPECT_EQ(later[0].outcome,
              (QueryOutcome{Outcome::Skipped, "not asked again: " + refused[0].outcome.detail}));
    EXPECT_EQ(simulator.RequestCount(), before);
    EXPECT_EQ(wrong.RequestCount(), 1);
}

// One server serves all four cases; a key that fails validation must not even open a connection,
// which Connections() == 0 confirms at the end.
TEST(OpenPageRankTest, AKeyThatCannotBeSentSendsNothing) {
    test::RawServer server(test::Reply("200 OK", "", "{}"));
    // An empty key, a blank, a CR LF header break and a key one past the 256-character limit are
    // each refused with their own text. The same text becomes the Skipped detail.
    const std::pair<std::string, std::string> cases[] = {
        {"", "no Open PageRank key: set RANQ_OPENPAGERANK_KEY or OpenPageRankKey in the settings"},
        {"two words", "the Open PageRank key holds a blank, a control character or a byte outside ASCII"},
        {"line\r\nX-Injected: 1",
         "the Open PageRank key holds a blank, a control character or a byte outside ASCII"},
        {std::string(257, 'k'), "the Open PageRank key is longer than 256 characters"},
    };
    for (const auto& [key, problem] : cases) {
        EXPECT_EQ(OpenPageRankKeyProblem(key), problem);
        OpenPageRankSource source = Source(OpenPageRankEndpoint(server.HostPort()), key);
        const SourceFigures figures = source.Ask(std::vector<std::string>{"a.com"})[0];
        EXPECT_EQ(figures[0].outcome, (QueryOutcome{Outcome::Skipped, problem}));
        EXPECT_EQ(source.RequestCount(), 0);
    }
    EXPECT_EQ(server.Connections(), 0);
    // An empty problem text means the key is usable, so exactly 256 characters is allowed.
    EXPECT_EQ(OpenPageRankKeyProblem(std::string(256, 'k')), "");
}

// Only loopback hosts get plain http, with any port kept. "127.example.com" only starts like a
// loopback address and is a name, so it gets https.
TEST(OpenPageRankTest, LoopbackHostsAreAskedOverHttpAndEveryOtherOverHttps) {
    EXPECT_EQ(OpenPageRankEndpoint("openpagerank.com"), "https://openpagerank.com/api/v1.0/getPageRank");
    EXPECT_EQ(OpenPageRankEndpoint("proxy.example:8443"), "https://proxy.example:8443/api/v1.0/getPageRank");
    EXPECT_EQ(OpenPageRankEndpoint("127.0.0.1:8080"), "http://127.0.0.1:8080/api/v1.0/getPageRank");
    EXPECT_EQ(OpenPageRankEndpoint("localhost"), "http://localhost/api/v1.0/getPageRank");
    EXPECT_EQ(OpenPageRankEndpoint("[::1]:81"), "http://[::1]:81/api/v1.0/getPageRank");
    EXPECT_EQ(OpenPageRankEndpoint("127.example.com"), "https://127.example.com/api/v1.0/getPageRank");
}

} // namespace
} // namespace ranq
