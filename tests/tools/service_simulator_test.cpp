// The ten figures end to end: CCheckUrl against the in-process simulator in each of its modes.
#include "checks/check_url.h"
#include "checks/toolbar_checksum.h"
#include "tools/simulator/service_pages.h"
#include "tools/simulator/service_simulator.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace ranq {
namespace {

struct Mode {
    const char* name;
    ServiceSimulator::Options options;
};

void PrintTo(const Mode& mode, std::ostream* out) {
    *out << mode.name;
}

class SimulatorEndToEnd : public ::testing::TestWithParam<Mode> {};

std::string BareHostOf(std::string address) {
    CCheckUrl::CutToHost(address);
    const std::size_t scheme = address.find("://");
    return scheme == std::string::npos ? address : address.substr(scheme + 3);
}

TEST_P(SimulatorEndToEnd, AllTenFiguresArrive) {
    ServiceSimulator simulator(GetParam().options);
    ASSERT_TRUE(simulator.Start());
    const CCheckUrl check(simulator.Hosts(), [] { return std::int64_t{1262304000}; });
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
        EXPECT_EQ(check.GoogleLinkCount(address), sim::GoogleCountFigure("link:" + address));
        EXPECT_EQ(check.GoogleFuzzyCount(address), sim::GoogleCountFigure(address));
        EXPECT_EQ(check.GoogleExactCount(address), sim::GoogleCountFigure("\"" + address + "\""));
        EXPECT_EQ(check.BaiduSiteCount(address), sim::BaiduCountFigure("site:" + host));
        EXPECT_EQ(check.BaiduLinkCount(address), sim::BaiduCountFigure("link:" + address));
        EXPECT_EQ(check.BaiduFuzzyCount(address), sim::BaiduCountFigure(address));
        EXPECT_EQ(check.BaiduExactCount(address), sim::BaiduCountFigure("\"" + address + "\""));
        EXPECT_EQ(check.AlexaTrafficRankFromSearchPage(address), sim::AlexaSearchRankFigure(host));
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
        ServiceSimulator simulator(With(gzip, !gzip, false));
        ASSERT_TRUE(simulator.Start());
        httplib::Client client("127.0.0.1", simulator.port());
        client.set_decompress(false);
        const auto answer = client.Get("/s?wd=x");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->get_header_value("Content-Encoding"), gzip ? "gzip" : "deflate");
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
    EXPECT_EQ(simulator.RequestCount(), 2);
}

TEST(ServiceSimulatorTest, StartsAndStopsCleanly) {
    ServiceSimulator simulator(ServiceSimulator::Options{});
    simulator.Stop(); // before Start: nothing to do
    ASSERT_TRUE(simulator.Start());
    EXPECT_FALSE(simulator.Start()); // already running
    EXPECT_GT(simulator.port(), 0);
    EXPECT_EQ(simulator.HostPort(), "127.0.0.1:" + std::to_string(simulator.port()));
    const ServiceHosts hosts = simulator.Hosts();
    EXPECT_EQ(hosts.google, simulator.HostPort());
    EXPECT_EQ(hosts.alexaData, simulator.HostPort());
    simulator.Stop();
    simulator.Stop();
    // The port is free again and can be taken by a second simulator.
    ServiceSimulator::Options again;
    again.port = simulator.port();
    ServiceSimulator second(again);
    EXPECT_TRUE(second.Start());
    // And a taken port is refused.
    ServiceSimulator third(again);
    EXPECT_FALSE(third.Start());
}

} // namespace
} // namespace ranq
