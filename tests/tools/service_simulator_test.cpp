// The ten figures end to end: CCheckUrl against the in-process simulator in each of its modes.
#include "checks/check_url.h"
#include "checks/toolbar_checksum.h"
#include "tools/simulator/service_pages.h"
#include "tools/simulator/service_simulator.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace ranq {
namespace {

// The name is printed in failures and also becomes the instantiated test's suffix.
struct Mode {
    const char* name;
    ServiceSimulator::Options options;
};

// gtest calls this overload to print the parameter, so failures show the mode's name instead of
// the options' raw bytes.
void PrintTo(const Mode& mode, std::ostream* out) {
    *out << mode.name;
}

class SimulatorEndToEnd : public ::testing::TestWithParam<Mode> {};

// Returns the part after "://" when CutToHost leaves a scheme, and CutToHost's whole result
// otherwise.
std::string BareHostOf(std::string address) {
    CCheckUrl::CutToHost(address);
    const std::size_t scheme = address.find("://");
    return scheme == std::string::npos ? address : address.substr(scheme + 3);
}

// In every mode, each address must yield exactly the figure the simulator derives from the same
// question.
TEST_P(SimulatorEndToEnd, AllTenFiguresArrive) {
    ServiceSimulator simulator(GetParam().options);
    ASSERT_TRUE(simulator.Start());
    // The second constructor argument is given a function that returns the same value on every
    // call.
    const CCheckUrl check(simulator.Hosts(), [] { return std::int64_t{1262304000}; });
    // The addresses include a bare host, a path with a space, non-ASCII bytes, quotes and '+', so
    // the engine's encoding of each query is exercised.
    for (const std::string address : {"http://www.example.com/dir/?a=b", "example.org",
                                      "\xC4\xE3\xBA\xC3.cn/x y", "a \"quoted\" site+1"}) {
        SCOPED_TRACE(address);
        std::string site = address;
        CCheckUrl::CutToHost(site);
        if (site.find("://") == std::string::npos) {
            site.insert(0, "http://");
        }
        const std::string host = BareHostOf(address);
        EXPECT_EQ(check.GooglePageRank(address), sim::PageRankFigure(site));
        EXPECT_EQ(check.AlexaTrafficRank(address), sim::AlexaRankFigure(host));
        EXPECT_EQ(check.GoogleSiteCount(address), sim::GoogleCountFigure("site:" + host));
        // Link, fuzzy and exact counts use the address as given, while site counts and Alexa ranks
        // use the bare host.
        EXPECT_EQ(check.GoogleLinkCount(address), sim::GoogleCountFigure("link:" + address));
        EXPECT_EQ(check.GoogleFuzzyCount(address), sim::GoogleCountFigure(address));
        EXPECT_EQ(check.GoogleExactCount(address), sim::GoogleCountFigure("\"" + address + "\""));
        EXPECT_EQ(check.BaiduSiteCount(address), sim::BaiduCountFigure("site:" + host));
        EXPECT_EQ(check.BaiduLinkCount(address), sim::BaiduCountFigure("link:" + address));
        EXPECT_EQ(check.BaiduFuzzyCount(address), sim::BaiduCountFigure(address));
        EXPECT_EQ(check.BaiduExactCount(address), sim::BaiduCountFigure("\"" + address + "\""));
        EXPECT_EQ(check.AlexaTrafficRankFromSearchPage(address), sim::AlexaSearchRankFigure(host));
        // Guards against both sides being empty, which would let the site-count comparison pass
        // trivially.
        EXPECT_FALSE(check.GoogleSiteCount(address).empty());
    }
    simulator.Stop();
}

ServiceSimulator::Options With(bool gzip, bool deflate, bool redirect, int latencyMs = 0) {
    ServiceSimulator::Options options;
    options.latencyMs = latencyMs;
    options.gzip = gzip;
    options.deflate = deflate;
    options.redirect = redirect;
    return options;
}

// The name generator returns Mode::name, which gtest requires to be made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Modes, SimulatorEndToEnd,
    ::testing::Values(Mode{"plain", With(false, false, false)}, Mode{"gzip", With(true, false, false)},
                      Mode{"deflate", With(false, true, false)}, Mode{"redirect", With(false, false, true)},
                      Mode{"redirect_gzip", With(true, false, true)},
                      Mode{"deflate_with_latency", With(false, true, false, 1)}),
    [](const ::testing::TestParamInfo<Mode>& info) { return std::string(info.param.name); });

TEST(ServiceSimulatorTest, AnswersTheWayTheServicesDo) {
    ServiceSimulator::Options options;
    ServiceSimulator simulator(options);
    ASSERT_TRUE(simulator.Start());
    httplib::Client client("127.0.0.1", simulator.port());
    // A checksum that does not belong to the address is refused.
    auto refused = client.Get("/search?client=navclient-auto&ch=61&q=info:http%3A%2F%2Fhost&timestamp=x");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    auto rank = client.Get("/search?client=navclient-auto&ch=" + ToolbarChecksum("http://host") +
                           "&q=info:http%3A%2F%2Fhost");
    ASSERT_TRUE(rank);
    // A valid toolbar query gets "Rank_1:1:", then the figure, then a newline.
    EXPECT_EQ(rank->body, "Rank_1:1:" + sim::PageRankFigure("http://host") + "\n");
    auto unknown = client.Get("/elsewhere");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    // The same question always gets the same answer.
    EXPECT_EQ(sim::GoogleCountFigure("site:host"), sim::GoogleCountFigure("site:host"));
    EXPECT_NE(sim::GoogleCountFigure("site:host"), sim::GoogleCountFigure("site:other"));
}

TEST(ServiceSimulatorTest, EncodedModesEncodeTheBody) {
    for (const bool gzip : {true, false}) {
        SCOPED_TRACE(gzip ? "gzip" : "deflate");
        // The loop runs once with gzip on and deflate off, and once the other way round.
        ServiceSimulator simulator(With(gzip, !gzip, false));
        ASSERT_TRUE(simulator.Start());
        httplib::Client client("127.0.0.1", simulator.port());
        // With decompression off, the body stays as sent, so it must differ from the plain Baidu
        // page.
        client.set_decompress(false);
        const auto answer = client.Get("/s?wd=x");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->get_header_value("Content-Encoding"), gzip ? "gzip" : "deflate");
        // The encoded answer still reports Baidu's original content type in its own header.
        EXPECT_EQ(answer->get_header_value("X-Original-Content-Type"), "text/html; charset=GBK");
        EXPECT_NE(answer->body, sim::BaiduResultsPage("x"));
    }
}

TEST(ServiceSimulatorTest, FailRateOneFailsEveryQuery) {
    ServiceSimulator::Options options;
    options.failRate = 1.0;
    ServiceSimulator simulator(options);
    ASSERT_TRUE(simulator.Start());
    const CCheckUrl check(simulator.Hosts());
    EXPECT_EQ(check.GoogleSiteCount("host"), "");
    EXPECT_EQ(check.AlexaTrafficRank("host"), "");
    // Two checks give exactly two requests, so a failed query is not repeated by the engine.
    EXPECT_EQ(simulator.RequestCount(), 2);
}

TEST(ServiceSimulatorTest, StartsAndStopsCleanly) {
    ServiceSimulator simulator(ServiceSimulator::Options{});
    // Stop before Start has nothing to stop and must not fail.
    simulator.Stop(); // before Start: nothing to do
    ASSERT_TRUE(simulator.Start());
    // A second Start on a running simulator returns false.
    EXPECT_FALSE(simulator.Start()); // already running
    EXPECT_GT(simulator.port(), 0);
    EXPECT_EQ(simulator.HostPort(), "127.0.0.1:" + std::to_string(simulator.port()));
    const ServiceHosts hosts = simulator.Hosts();
    EXPECT_EQ(hosts.google, simulator.HostPort());
    EXPECT_EQ(hosts.alexaData, simulator.HostPort());
    simulator.Stop();
    // A second Stop is harmless.
    simulator.Stop();
    // The port is free again and can be taken by a second simulator.
    ServiceSimulator::Options again;
    // port() still reports the old port after Stop, so it can be reused for the second simulator.
    again.port = simulator.port();
    ServiceSimulator second(again);
    EXPECT_TRUE(second.Start());
    // And a taken port is refused.
    ServiceSimulator third(again);
    // third asks for the port that second holds, so its Start fails.
    EXPECT_FALSE(third.Start());
}

// The simulator must not be what limits parallel checks: all its threads answer at once, each waiting out
// its own latency, and its log shows it.
TEST(ServiceSimulatorTest, AnswersItsThreadsWorthOfRequestsAtOnce) {
    ServiceSimulator::Options options;
    options.latencyMs = 300;
    options.keepLog = true;
    ServiceSimulator simulator(options);
    ASSERT_TRUE(simulator.Start());
    constexpr int kRequests = ServiceSimulator::kConcurrentRequests;
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < kRequests; ++i) {
        // Even requests go to Baidu. The odd ones are /search queries that the log does not count
        // as Alexa.
        clients.emplace_back([&, i] {
            httplib::Client client("127.0.0.1", simulator.port());
            if (const auto answer = client.Get(i % 2 == 0 ? "/s?wd=x" : "/search?q=x");
                answer && answer->status == 200) {
                ++answered;
            }
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(answered, kRequests);
    // One latency, not one per request or per thread's worth; the rest is room for a loaded machine.
    EXPECT_LT(took, std::chrono::milliseconds(3 * 300));
    const std::vector<ServiceSimulator::RequestRecord> log = simulator.RequestLog();
    ASSERT_EQ(log.size(), static_cast<std::size_t>(kRequests));
    // MostAtOnce gives the largest number of overlapping records. Every request overlaps, and half
    // of them are Baidu's.
    EXPECT_EQ(ServiceSimulator::MostAtOnce(log), kRequests);
    EXPECT_EQ(ServiceSimulator::MostAtOnce(log, SimulatedService::Baidu), kRequests / 2);
    EXPECT_EQ(ServiceSimulator::MostAtOnce(log, SimulatedService::Alexa), 0);
    for (const ServiceSimulator::RequestRecord& record : log) {
        // Each record spans at least its own latency, so the delay is applied per request.
        EXPECT_GE(record.end - record.start, std::chrono::milliseconds(300));
    }
}

TEST(ServiceSimulatorTest, LogsEachRequestsServiceAndTimesWhenAsked) {
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        ServiceSimulator::Options options;
        options.keepLog = keep;
        // Google queries are refused with a redirect to a captcha page.
        options.block[SimulatedService::Google] = Refusal::Redirect;
        ServiceSimulator simulator(options);
        ASSERT_TRUE(simulator.Start());
        const CCheckUrl check(simulator.Hosts());
        const auto before = std::chrono::steady_clock::now();
        EXPECT_FALSE(check.GooglePageRank("host").empty());
        EXPECT_TRUE(check.GoogleSiteCount("host").empty()); // redirected to a captcha page
        EXPECT_FALSE(check.BaiduSiteCount("host").empty());
        EXPECT_FALSE(check.AlexaTrafficRank("host").empty());
        const auto after = std::chrono::steady_clock::now();
        const std::vector<ServiceSimulator::RequestRecord> log = simulator.RequestLog();
        if (!keep) {
            EXPECT_TRUE(log.empty());
            continue;
        }
        // Five records: the four checks plus the captcha page that the Google check follows, which
        // belongs to no service.
        ASSERT_EQ(log.size(), 5U);
        const std::optional<SimulatedService> expected[] = {
            SimulatedService::GoogleToolbar, SimulatedService::Google, std::nullopt, SimulatedService::Baidu,
            SimulatedService::AlexaData};
        for (std::size_t i = 0; i < log.size(); ++i) {
            SCOPED_TRACE(i);
            // Expected order: toolbar, Google, the captcha page (no service), Baidu, then Alexa
            // data.
            EXPECT_EQ(log[i].service, expected[i]);
            EXPECT_EQ(log[i].target.front(), '/');
            EXPECT_LE(before, log[i].start);
            EXPECT_LE(log[i].start, log[i].end);
            EXPECT_LE(log[i].end, after);
            if (i > 0) {
                // Each request starts only after the previous one ended, so the checks ran one at
                // a time.
                EXPECT_LE(log[i - 1].end, log[i].start);
            }
        }
        EXPECT_EQ(ServiceSimulator::MostAtOnce(log), 1);
        // The Baidu query carries a timestamp parameter after its search term.
        EXPECT_TRUE(log[3].target.starts_with("/s?wd=site%3Ahost&timestamp=")) << log[3].target;
        // After clearing, the log is empty while the simulator keeps running.
        simulator.ClearRequestLog();
        EXPECT_TRUE(simulator.RequestLog().empty());
    }
}

} // namespace
} // namespace ranq
