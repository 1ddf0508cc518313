// The check engine and the HTTP client against servers that misbehave: every case ends in the empty
// figure or a failed transfer, within bounded time and memory.
#include "checks/check_url.h"
#include "checks/service_hosts.h"
#include "http/w3_client.h"
#include "tests/support/random_bytes.h"
#include "tests/support/raw_server.h"
#include "util/abort_signal.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace ranq {
namespace {

using test::RawExchange;
using test::RawServer;
using Clock = std::chrono::steady_clock;

// Generous: far above the short time-outs used here, far below the client's defaults (30 s to connect,
// 60 s without progress), so a case that only ends by a default time-out fails.
constexpr auto kBound = std::chrono::seconds(25);

ServiceHosts HostsAt(const std::string& hostPort) {
    return ServiceHosts{hostPort, hostPort, hostPort, hostPort, hostPort, hostPort};
}

CCheckUrl EngineAt(const RawServer& server) {
    return CCheckUrl(HostsAt(server.HostPort()), [] { return std::int64_t{1262304000}; });
}

// ThreadSanitizer keeps shadow memory several times the size of what the program touches, so under it
// resident size says nothing about the program's own use.
#if defined(__SANITIZE_THREAD__)
constexpr bool kResidentSizeMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kResidentSizeMeaningful = false;
#else
constexpr bool kResidentSizeMeaningful = true;
#endif
#else
constexpr bool kResidentSizeMeaningful = true;
#endif

// Peak resident memory of this process so far, in bytes.
std::size_t PeakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

using test::RandomBytes;

// A Google result page whose figure lies beyond `cut` bytes of filler.
std::string PageWithFigureAfter(std::size_t cut) {
    return "<html><body>" + std::string(cut, ' ') + "Results <b>1</b> of about <b>2,340</b></body></html>";
}

// Every failure the engine can meet ends the same way: no figure.
void ExpectEmptyFigures(const CCheckUrl& engine) {
    EXPECT_EQ(engine.GoogleSiteCount("www.example.com"), "");
    EXPECT_EQ(engine.BaiduSiteCount("www.example.com"), "");
    EXPECT_EQ(engine.AlexaTrafficRank("www.example.com"), "");
}

// ---- answers cut short --------------------------------------------------------------------------------

struct CutCase {
    const char* name;
    std::string answer; // sent as is, then the connection is closed
    std::string body;   // the body bytes inside answer; what FetchPage returns must be a prefix of it
};

std::vector<CutCase> CutCases() {
    const std::string page = PageWithFigureAfter(100000);
    const std::string part = page.substr(0, 1000);
    std::vector<CutCase> cases;
    cases.push_back({"content_length_cut",
                     "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size()) + "\r\n\r\n" + part,
                     part});
    cases.push_back({"chunk_cut",
                     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3e8\r\n" + part + "\r\n186a0\r\n" +
                         std::string(500, ' '),
                     part + std::string(500, ' ')});
    cases.push_back({"head_cut", "HTTP/1.1 200 OK\r\nContent-Le", ""});
    cases.push_back({"nothing", "", ""});
    return cases;
}

TEST(ServerClosesMidAnswer, GivesEmptyFigureAndAtMostThePartSent) {
    for (const CutCase& c : CutCases()) {
        SCOPED_TRACE(c.name);
        RawServer server(c.answer);
        const CCheckUrl engine = EngineAt(server);
        const auto started = Clock::now();
        std::string body;
        if (engine.FetchPage(server.Url("/page"), body)) {
            // A body cut short counts as far as it came.
            EXPECT_EQ(c.body.substr(0, body.size()), body);
        } else {
            EXPECT_EQ(body, "");
        }
        ExpectEmptyFigures(engine);
        EXPECT_LT(Clock::now() - started, kBound);
    }
}

// ---- answers that are not HTTP, or HTTP with a broken body -----------------------------------------------

struct GarbageCase {
    const char* name;
    std::string answer;
    bool fetchMayHoldBody; // a well-formed 200 whose body is garbage is still a page
};

std::vector<GarbageCase> GarbageCases() {
    const std::string noise = RandomBytes(65536, 7);
    return {
        {"binary_instead_of_http", noise, false},
        {"binary_after_status_line", "HTTP/1.1 200 OK\r\n" + noise, false},
        {"garbage_status", "HTTP/1.1 2x0 \xff\xfe\r\nContent-Length: 4\r\n\r\nbody", false},
        {"nul_in_headers",
         "HTTP/1.1 200 OK\r\nX-A: a" + std::string(1, '\0') + "b\r\nContent-Length: 4\r\n\r\nbody", true},
        {"garbage_gzip_body",
         "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 65536\r\n\r\n" + noise, false},
        {"garbage_deflate_body",
         "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nContent-Length: 65536\r\n\r\n" + noise, false},
        {"garbage_plain_body", "HTTP/1.1 200 OK\r\nContent-Length: 65536\r\n\r\n" + noise, true},
        {"endless_header_line", "HTTP/1.1 200 OK\r\nX-Long: " + std::string(4 << 20, 'a'), false},
        {"redirect_to_garbage_location", "HTTP/1.1 302 Found\r\nLocation: \x01\xff://@:/\r\n\r\n", false},
    };
}

TEST(ServerAnswersGarbage, GivesEmptyFigure) {
    for (const GarbageCase& c : GarbageCases()) {
        SCOPED_TRACE(c.name);
        RawServer server(c.answer);
        const CCheckUrl engine = EngineAt(server);
        const auto started = Clock::now();
        std::string body;
        const bool fetched = engine.FetchPage(server.Url("/page"), body);
        if (!c.fetchMayHoldBody) {
            EXPECT_FALSE(fetched);
        }
        EXPECT_EQ(fetched, !body.empty());
        ExpectEmptyFigures(engine);
        EXPECT_LT(Clock::now() - started, kBound);
    }
}

// ---- redirects ------------------------------------------------------------------------------------------

TEST(ServerRedirectsInALoop, FollowsABoundedNumberThenFails) {
    struct Case {
        const char* name;
        bool twoStep; // "/a" -> "/b" -> "/a" instead of a URL redirecting to itself
    };
    for (const Case c : {Case{"to_itself", false}, Case{"two_step_cycle", true}}) {
        SCOPED_TRACE(c.name);
        RawServer server([c](const RawExchange& exchange) {
            const bool atA = exchange.request.find("GET /a ") != std::string::npos;
            const std::string target = exchange.server.Url(c.twoStep && atA ? "/b" : "/a");
            exchange.Send("HTTP/1.1 302 Found\r\nLocation: " + target +
                          "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        });
        const CCheckUrl engine = EngineAt(server);
        std::string body;
        EXPECT_FALSE(engine.FetchPage(server.Url("/a"), body));
        EXPECT_EQ(body, "");
        EXPECT_EQ(server.Connections(), CCheckUrl::kMaxRedirects + 1);
        EXPECT_EQ(engine.GoogleSiteCount("www.example.com"), "");
    }
}

// ---- oversized answers ----------------------------------------------------------------------------------

// A gzip stream that inflates to `mebibytes` MiB of zeros while staying about a thousandth of that:
// after a full flush a deflate block does not refer back, so one block of 1 MiB of zeros can be repeated.
std::string GzipBomb(int mebibytes) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string zeros(1 << 20, '\0');
    std::string out(1 << 20, '\0');
    auto flushBlock = [&] {
        stream.next_in = reinterpret_cast<Bytef*>(zeros.data());
        stream.avail_in = static_cast<uInt>(zeros.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        EXPECT_EQ(deflate(&stream, Z_FULL_FLUSH), Z_OK);
        return out.substr(0, out.size() - stream.avail_out);
    };
    std::string bomb = flushBlock();        // gzip header and the first block
    const std::string block = flushBlock(); // the same block again, without a header
    deflateEnd(&stream);
    bomb.reserve(bomb.size() + block.size() * static_cast<std::size_t>(mebibytes));
    for (int i = 1; i < mebibytes; ++i) {
        bomb += block;
    }
    return bomb; // no trailer: a decoder that never stops would run on to the end anyway
}

TEST(ServerSendsGzipBomb, FailsWithinTheDecodeBound) {
    const std::string bomb = GzipBomb(1024); // 1 GiB once inflated
    ASSERT_LT(bomb.size(), std::size_t{4} << 20);
    RawServer server("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                     std::to_string(bomb.size()) + "\r\n\r\n" + bomb);
    const CCheckUrl engine = EngineAt(server);
    const std::size_t peakBefore = PeakResidentBytes();
    std::string body;
    EXPECT_FALSE(engine.FetchPage(server.Url("/page"), body));
    EXPECT_EQ(body, "");
    EXPECT_EQ(engine.GoogleSiteCount("www.example.com"), "");
    // The decoded body is capped well below the 1 GiB the stream would give.
    if (kResidentSizeMeaningful) {
        EXPECT_LT(PeakResidentBytes() - peakBefore, CCheckUrl::kMaxDecodedBody * 3);
    }
}

TEST(ServerSendsOneGibibyteBody, StopsReadingAtTheReceiveBound) {
    constexpr std::size_t kGibibyte = std::size_t{1} << 30;
    std::atomic<std::size_t> bodySent{0};
    RawServer server([&bodySent](const RawExchange& exchange) {
        if (!exchange.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kGibibyte) + "\r\n\r\n")) {
            return;
        }
        // Streamed from one small buffer: the server itself holds nothing like 1 GiB.
        const std::string chunk(64 << 10, 'x');
        for (std::size_t sent = 0; sent < kGibibyte; sent += chunk.size()) {
            if (!exchange.Send(chunk)) {
                return;
            }
            bodySent += chunk.size();
        }
    });
    const CCheckUrl engine = EngineAt(server);
    const std::size_t peakBefore = PeakResidentBytes();
    std::string body;
    EXPECT_FALSE(engine.FetchPage(server.Url("/page"), body));
    EXPECT_EQ(body, "");
    if (kResidentSizeMeaningful) {
        EXPECT_LT(PeakResidentBytes() - peakBefore, CCheckUrl::kMaxReceivedBody * 4);
    }
    server.Stop();
    // The client read up to its bound, then hung up long before the end.
    EXPECT_GE(bodySent.load(), CCheckUrl::kMaxReceivedBody);
    EXPECT_LT(bodySent.load(), kGibibyte / 2);
}

// ---- stalls ---------------------------------------------------------------------------------------------

struct StallCase {
    const char* name;
    std::string before; // sent before the server stops talking
};

TEST(ServerStalls, ClientWithShortTimeOutsGivesUp) {
    const std::vector<StallCase> cases = {
        {"before_status_line", ""},
        {"inside_head", "HTTP/1.1 200 OK\r\nContent-"},
        {"inside_body", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789"},
    };
    for (const StallCase& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server([&c](const RawExchange& exchange) {
            exchange.Send(c.before);
            exchange.StallUntilStopped();
        });
        const auto started = Clock::now();
        W3Client client;
        client.SetConnectTimeoutMs(2000);
        client.SetStallTimeoutSeconds(1);
        std::string body;
        ASSERT_TRUE(
            client.Connect(server.Url("/page").c_str(), nullptr, nullptr, "Mozilla/4.0 (compatible; )"));
        if (client.Request("/page", RequestKind::Get, nullptr)) {
            char buffer[8192];
            for (std::uint32_t got = client.Response(buffer, sizeof buffer - 1); got > 0;
                 got = client.Response(buffer, sizeof buffer - 1)) {
                body.append(buffer, got);
            }
        }
        client.Close();
        EXPECT_LE(body.size(), std::size_t{10});
        EXPECT_LT(Clock::now() - started, kBound);
    }
}

TEST(ServerStalls, StoppingTheRunEndsTheFetchAtOnce) {
    std::atomic<bool> stalled{false};
    RawServer server([&stalled](const RawExchange& exchange) {
        exchange.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789");
        stalled = true;
        stalled.notify_all();
        exchange.StallUntilStopped();
    });
    CCheckUrl engine = EngineAt(server);
    const auto signal = std::make_shared<AbortSignal>();
    engine.SetAbortSignal(signal);
    const auto started = Clock::now();
    auto figure =
        std::async(std::launch::async, [&engine] { return engine.GoogleSiteCount("www.example.com"); });
    stalled.wait(false);
    signal->Abort();
    EXPECT_EQ(figure.get(), "");
    // The engine's own clients wait 60 s for progress; only the stop can have ended this one.
    EXPECT_LT(Clock::now() - started, kBound);
}

} // namespace
} // namespace ranq
