// Services that refuse automated queries or never answer, as the simulator plays them, and many queries
// in the simulator at once.
#include "checks/check_url.h"
#include "checks/toolbar_checksum.h"
#include "tools/simulator/service_pages.h"
#include "tools/simulator/service_refusals.h"
#include "tools/simulator/service_simulator.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ranq {
namespace {

using namespace std::chrono_literals;

// One request of each service, as the check engine sends it.
std::string RequestOf(SimulatedService service) {
    switch (service) {
    case SimulatedService::GoogleToolbar:
        return "/search?client=navclient-auto&ch=" + ToolbarChecksum("http://host") +
               "&q=info:http%3A%2F%2Fhost";
    case SimulatedService::Google:
        return "/search?hl=en&q=site%3Ahost";
    case SimulatedService::Baidu:
        return "/s?wd=site%3Ahost";
    case SimulatedService::AlexaData:
        return "/data/abc?cli=10&url=host";
    case SimulatedService::Alexa:
        return "/search?q=host&r=site_screener";
    }
    // Only reached for a value outside the listed enumerators, which no test here passes.
    return {};
}

// Every service, so a test can check that refusing one leaves each of the others answering 200.
constexpr SimulatedService kAll[] = {SimulatedService::GoogleToolbar, SimulatedService::Google,
                                     SimulatedService::Baidu, SimulatedService::AlexaData,
                                     SimulatedService::Alexa};

// "百度安全验证" in UTF-8.
constexpr std::string_view kBaiduSecurityCheckUtf8 =
    "\xE7\x99\xBE\xE5\xBA\xA6\xE5\xAE\x89\xE5\x85\xA8\xE9\xAA\x8C\xE8\xAF\x81";

// The Location header exactly as sent (the library's client decodes it).
std::string RawLocation(int port, const std::string& path) {
    // The socket result is not checked on its own: with a failed socket, connect fails too,
    // nothing is read, and the result is empty.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    // After a failed connect or a short send, answer stays empty, so the header search below finds
    // nothing and an empty string comes back.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::string request =
            "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        // MSG_NOSIGNAL keeps a peer that has already closed from raising SIGPIPE and ending the
        // test process. A partial send is treated like a failed one.
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            // "Connection: close" makes the server end the stream after the response, so recv
            // returns 0 and the loop stops with the whole answer read. A negative return also ends
            // it.
            for (ssize_t got = 0; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
                answer.append(buffer, static_cast<std::size_t>(got));
            }
        }
    }
    ::close(fd);
    // The leading CRLF makes the search match only a header that starts a line, never "Location: "
    // inside the status line or another header's value.
    const std::string name = "\r\nLocation: ";
    const std::size_t at = answer.find(name);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t begin = at + name.size();
    return answer.substr(begin, answer.find("\r\n", begin) - begin);
}

// One row per refusal kind. It holds the block-list entry and what the first answer, and the
// redirect's second answer where there is one, must look like.
struct RefusalCase {
    const char* list;         // as given to --block
    SimulatedService service; // the service asked
    int status;               // the first answer's status
    const char* locationPath; // a redirect's target path, or "" for none
    int finalStatus;          // the status of the page the redirect leads to
    const char* marker;       // text the refusal page carries
};

// Rows with 302 are followed in two requests. Rows with finalStatus 0 make no second request, and
// their marker is checked on the first answer. The two Baidu marker rows also have their content
// type checked.
const RefusalCase kRefusals[] = {
    {"google", SimulatedService::Google, 302, "/sorry/index", 429, "unusual traffic"},
    {"google:page", SimulatedService::Google, 200, "", 0, "unusual traffic"},
    {"google:429", SimulatedService::Google, 429, "", 0, "automated queries"},
    {"google-toolbar", SimulatedService::GoogleToolbar, 403, "", 0, "automated queries"},
    {"google-toolbar:redirect", SimulatedService::GoogleToolbar, 302, "/sorry/index", 429, "captcha"},
    {"baidu", SimulatedService::Baidu, 200, "", 0, kBaiduSecurityCheckUtf8.data()},
    {"baidu:redirect", SimulatedService::Baidu, 302, "/static/captcha/tuxing.html", 200,
     kBaiduSecurityCheckUtf8.data()},
    {"baidu:503", SimulatedService::Baidu, 503, "", 0, "automated queries"},
    {"alexa-data", SimulatedService::AlexaData, 403, "", 0, "automated queries"},
    {"alexa", SimulatedService::Alexa, 429, "", 0, "Too Many Requests"},
    {"alexa:redirect", SimulatedService::Alexa, 302, "/errors/validateCaptcha", 200, "Robot Check"},
    {"alexa-data:page", SimulatedService::AlexaData, 200, "", 0, "not a robot"},
};

// Each row gets a fresh simulator holding only that row's block list, so every refusal is seen on
// its own.
TEST(SimulatorRefusals, EachKindAnswersAsTheServicesDo) {
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.list);
        ServiceSimulator::Options options;
        // ParseBlockList fills options.block before the simulator is built from the options. A
        // false return stops this row.
        ASSERT_TRUE(ParseBlockList(c.list, options.block));
        ServiceSimulator simulator(options);
        ASSERT_TRUE(simulator.Start());
        httplib::Client client("127.0.0.1", simulator.port());
        // With URL encoding off, the client sends the already percent-encoded request unchanged,
        // so "%3A" is not encoded a second time.
        client.set_url_encode(false);
        const std::string asked = RequestOf(c.service);
        auto answer = client.Get(asked);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        // The rate-limit statuses 429 and 503 must carry a Retry-After of 3600. The 403 and 200
        // rows are not checked for it.
        if (c.status == 429 || c.status == 503) {
            EXPECT_EQ(answer->get_header_value("Retry-After"), "3600");
        }
        // An empty locationPath marks a row without a redirect.
        if (*c.locationPath != '\0') {
            // An absolute redirect to a captcha page of this simulator that names the address asked.
            const std::string location = RawLocation(simulator.port(), asked);
            const std::string here = "http://" + simulator.HostPort();
            ASSERT_EQ(location.rfind(here + c.locationPath + "?", 0), 0U) << location;
            // Except for Alexa, the redirect's query must name the address asked, percent-encoded,
            // with this simulator's port after "%3A". Alexa's redirect is not checked for it.
            if (c.service != SimulatedService::Alexa) {
                EXPECT_NE(location.find("http%3A%2F%2F127.0.0.1%3A" + std::to_string(simulator.port())),
                          std::string::npos)
                    << location;
            }
            answer = client.Get(location.substr(here.size()));
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->status, c.finalStatus);
        }
        // This checks the page the redirect leads to for redirect rows, and the first answer for
        // all other rows.
        EXPECT_NE(answer->body.find(c.marker), std::string::npos) << answer->body;
        // string_view comparison compares content, so this matches only the two Baidu rows whose
        // marker is the UTF-8 text. Their page must declare UTF-8.
        if (std::string_view(c.marker) == kBaiduSecurityCheckUtf8) {
            EXPECT_EQ(answer->get_header_value("Content-Type"), "text/html; charset=utf-8");
        }
        // The other services answer as usual.
        for (const SimulatedService other : kAll) {
            // Refusal is per service: each other service on the same simulator still answers 200.
            if (other != c.service) {
                const auto usual = client.Get(RequestOf(other));
                ASSERT_TRUE(usual);
                EXPECT_EQ(usual->status, 200) << ServiceName(other);
            }
        }
    }
}

// For each blocked service the engine returns an empty figure rather than reading one from the
// refusal page, even when the bodies are gzip-encoded.
TEST(SimulatorRefusals, ABlockedServiceGivesTheEngineNoFigure) {
    ServiceSimulator::Options options;
    options.gzip = true;
    // alexa is absent from the list, so only the search-page figure below must still arrive.
    ASSERT_TRUE(ParseBlockList("google,baidu,google-toolbar,alexa-data", options.block));
    ServiceSimulator simulator(options);
    ASSERT_TRUE(simulator.Start());
    const CCheckUrl check(simulator.Hosts());
    EXPECT_EQ(check.GooglePageRank("example.com"), "");
    EXPECT_EQ(check.AlexaTrafficRank("example.com"), "");
    EXPECT_EQ(check.GoogleSiteCount("example.com"), "");
    EXPECT_EQ(check.GoogleExactCount("example.com"), "");
    EXPECT_EQ(check.BaiduSiteCount("example.com"), "");
    EXPECT_EQ(check.BaiduFuzzyCount("example.com"), "");
    // The Alexa search page is not blocked.
    EXPECT_EQ(check.AlexaTrafficRankFromSearchPage("example.com"), sim::AlexaSearchRankFigure("example.com"));
}

// A bad list must return false and leave the map exactly as it was, so parsing is all or nothing.
TEST(SimulatorRefusals, ServiceListsAreParsedStrictly) {
    std::map<SimulatedService, Refusal> block;
    // A name without a suffix maps to Refusal::Usual, and the text after ':' picks another kind.
    ASSERT_TRUE(ParseBlockList("google,baidu:429,alexa:page", block));
    EXPECT_EQ(block, (std::map<SimulatedService, Refusal>{{SimulatedService::Google, Refusal::Usual},
                                                          {SimulatedService::Baidu, Refusal::Status429},
                                                          {SimulatedService::Alexa, Refusal::Page}}));
    // Rejected inputs: empty entries, a leading or trailing comma, an unknown name, an empty or
    // unknown suffix such as 418, a bad later entry, uppercase, and spaces.
    for (const char* bad : {"", ",", "google,", ",google", "gogle", "google:", "google:418", "google:429,x",
                            "Google", "google :429"}) {
        SCOPED_TRACE(bad);
        std::map<SimulatedService, Refusal> untouched = block;
        EXPECT_FALSE(ParseBlockList(bad, untouched));
        EXPECT_EQ(untouched, block);
    }
    // The hang list takes bare names only. A repeated name appears once in the set.
    std::set<SimulatedService> hang;
    ASSERT_TRUE(ParseServiceList("alexa-data,google-toolbar,alexa-data", hang));
    EXPECT_EQ(hang,
              (std::set<SimulatedService>{SimulatedService::GoogleToolbar, SimulatedService::AlexaData}));
    // Suffixes, empty entries and unknown names make ParseServiceList return false. What it leaves
    // in the set then is not checked.
    for (const char* bad : {"", "google:429", "google,,baidu", "yahoo"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseServiceList(bad, hang));
    }
    // ServiceByName undoes ServiceName for every service.
    for (const SimulatedService service : kAll) {
        EXPECT_EQ(ServiceByName(ServiceName(service)), service);
    }
}

// Asks for `path` on a thread of its own; the answer's status, or -1 when none came.
std::future<int> Ask(int port, std::string path) {
    // The path is moved into the lambda so the thread owns its copy. launch::async forces a thread
    // per call, so many Ask calls are in flight at once.
    return std::async(std::launch::async, [port, path = std::move(path)] {
        httplib::Client client("127.0.0.1", port);
        // 120 s is long enough that a held query is ended by Stop rather than by the client's own
        // timeout.
        client.set_read_timeout(120, 0);
        const auto answer = client.Get(path);
        return answer ? answer->status : -1;
    });
}

// Polls every millisecond for at most 20 s. The final count decides the result, so a count reached
// at the deadline still passes.
bool WaitForRequests(const ServiceSimulator& simulator, long count) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (simulator.RequestCount() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    return simulator.RequestCount() >= count;
}

TEST(SimulatorHang, AHangingServiceHoldsItsQueriesUntilStopped) {
    ServiceSimulator::Options options;
    options.hang = {SimulatedService::Baidu};
    // Baidu is both hung and refused with 403, and no answer is expected, so hanging takes
    // precedence.
    options.block = {{SimulatedService::Baidu, Refusal::Status403}}; // hanging wins
    ServiceSimulator simulator(options);
    ASSERT_TRUE(simulator.Start());
    {
        httplib::Client client("127.0.0.1", simulator.port());
        // 300 ms read time: a hung query gets no response in time, so Get yields an empty result.
        client.set_read_timeout(0, 300'000);
        EXPECT_FALSE(client.Get(RequestOf(SimulatedService::Baidu))); // no answer within the read time
        // Other services keep answering on the same client while a Baidu query is held.
        const auto other = client.Get(RequestOf(SimulatedService::Google));
        ASSERT_TRUE(other);
        EXPECT_EQ(other->status, 200);
    }
    std::future<int> held = Ask(simulator.port(), RequestOf(SimulatedService::Baidu));
    // Three requests: the Baidu query that timed out, the Google one, and the held one. Waiting
    // for all three makes sure the held query has arrived before Stop.
    ASSERT_TRUE(WaitForRequests(simulator, 3));
    // Stopping does not wait for the held query: it lets it go.
    const auto before = std::chrono::steady_clock::now();
    simulator.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    // Stop returns well within 5 s, and the held query is then answered with 503.
    EXPECT_EQ(held.get(), 503);
}

TEST(SimulatorConcurrency, SixtyFourQueriesAreHeldAtOnce) {
    ServiceSimulator::Options options;
    options.hang = {SimulatedService::Google};
    ServiceSimulator simulator(options);
    ASSERT_TRUE(simulator.Start());
    std::vector<std::future<int>> held;
    // Every query goes to Google, which hangs, so none is answered until Stop.
    for (int i = 0; i < ServiceSimulator::kConcurrentRequests; ++i) {
        held.push_back(Ask(simulator.port(), RequestOf(SimulatedService::Google)));
    }
    // Every query reaches the simulator while none has been answered.
    EXPECT_TRUE(WaitForRequests(simulator, ServiceSimulator::kConcurrentRequests))
        << simulator.RequestCount();
    simulator.Stop();
    for (auto& request : held) {
        // Stop releases every held query with 503.
        EXPECT_EQ(request.get(), 503);
    }
}

TEST(SimulatorConcurrency, LatencyDoesNotSerialiseQueries) {
    ServiceSimulator::Options options;
    options.latencyMs = 200;
    ServiceSimulator simulator(options);
    ASSERT_TRUE(simulator.Start());
    const auto before = std::chrono::steady_clock::now();
    {
        std::vector<std::future<int>> requests;
        // 32 Baidu queries, each delayed 200 ms by the simulator.
        for (int i = 0; i < 32; ++i) {
            requests.push_back(Ask(simulator.port(), RequestOf(SimulatedService::Baidu)));
        }
        for (auto& request : requests) {
            EXPECT_EQ(request.get(), 200);
        }
    }
    // One after another they would take 6.4 s.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
}

} // namespace
} // namespace ranq
