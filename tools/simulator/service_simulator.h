// A loopback HTTP server that answers for all five outside services at once.
//
// It tells the services apart by request path: "/search" with "client=navclient-auto" is the toolbar
// PageRank endpoint, "/search" with "r=site_screener" the Alexa search page, any other "/search" the
// Google web search, "/s" the Baidu web search and "/data/..." the Alexa data service. It also serves
// the figure sources' stand-ins: the Tranco and Majestic lists and the Open PageRank API (see
// rank_sources.h). Figures are
// made up but stable: see service_pages.h. Any service can be made to refuse automated queries or to
// hold every query without an answer, so that each way a query can fail can be shown offline.
#pragma once

#include "checks/service_hosts.h"
#include "tools/simulator/service_refusals.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace ranq {

class ServiceSimulator {
public:
    struct Options {
        int port = 0;          // 0: a free port
        bool gzip = false;     // every answer gzip-encoded
        bool deflate = false;  // every answer zlib-encoded ("deflate"); gzip wins when both are set
        int latencyMs = 0;     // delay before every answer (at most 60,000)
        double failRate = 0;   // share of answers (0..1) that become 500
        bool redirect = false; // every answer is first a 302 to the same request under "/redirected"
        // These services refuse every query, each in the way given (Refusal::Usual: its usual way).
        std::map<SimulatedService, Refusal> block;
        // These services accept every query and never answer it; Stop() lets the held queries go (they
        // then get a 503). Hanging wins over blocking.
        std::set<SimulatedService> hang;
        // Keep a record of every request (see RequestLog); off by default, since it grows with each one.
        bool keepLog = false;
        // The key the Open PageRank stand-in takes in its API-OPR header; any other gets 401.
        std::string openPageRankKey = "ranq-simulator-key";
    };

    // One request as the simulator saw it: whom it was for and when its answer began and ended.
    struct RequestRecord {
        std::optional<SimulatedService> service;     // none: a path no service answers (a captcha page, say)
        std::string target;                          // the path and query asked for
        std::chrono::steady_clock::time_point start; // the request had been read
        std::chrono::steady_clock::time_point end;   // the answer was ready to be sent
    };

    // Requests answered at the same time; more wait for a free thread.
    static constexpr int kConcurrentRequests = 64;

    explicit ServiceSimulator(Options options);
    ~ServiceSimulator();
    ServiceSimulator(const ServiceSimulator&) = delete;
    ServiceSimulator& operator=(const ServiceSimulator&) = delete;

    // Binds 127.0.0.1 at the port and starts answering; false when the port cannot be bound or the
    // simulator already runs.
    bool Start();
    // Stops answering and joins the server thread; safe to call at any time, also twice.
    void Stop();

    [[nodiscard]] int port() const { return port_; }
    // "127.0.0.1:PORT"
    [[nodiscard]] std::string HostPort() const;
    // All the services pointing at this simulator (Open PageRank too).
    [[nodiscard]] ServiceHosts Hosts() const;
    // "http://127.0.0.1:PORT/top-1m.csv.zip" and "http://127.0.0.1:PORT/majestic_million.csv": where the
    // simulated Tranco and Majestic lists are downloaded from.
    [[nodiscard]] std::string TrancoUrl() const;
    [[nodiscard]] std::string MajesticUrl() const;
    // Requests answered so far (redirects and failures included).
    [[nodiscard]] long RequestCount() const { return requests_.load(); }
    // Every request so far, in the order their answers ended (Options::keepLog).
    [[nodiscard]] std::vector<RequestRecord> RequestLog() const;
    void ClearRequestLog();
    // The most requests whose answers were under way at one moment, among those for `service` (none: all).
    [[nodiscard]] static int MostAtOnce(const std::vector<RequestRecord>& log,
                                        std::optional<SimulatedService> service = std::nullopt);

private:
    void Answer(const httplib::Request& request, httplib::Response& response);
    void AnswerTimed(const httplib::Request& request, httplib::Response& response, RequestRecord& record);
    void AnswerService(const httplib::Request& request, const std::string& path,
                       httplib::Response& response) const;
    void Refuse(SimulatedService service, Refusal refusal, const httplib::Request& request,
                httplib::Response& response) const;
    // The rank lists and the Open PageRank API; false for any other path.
    bool AnswerSource(const httplib::Request& request, const std::string& path,
                      httplib::Response& response) const;
    // Waits for the time given, or without end when there is none, but never past Stop().
    void WaitUnlessStopped(std::optional<std::chrono::milliseconds> time);
    [[nodiscard]] bool DrawFailure();

    Options options_;
    std::string trancoZip_; // made once: the lists never change
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<long> requests_{0};
    std::mutex stopMutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    mutable std::mutex logMutex_;
    std::vector<RequestRecord> log_;
    std::mutex randomMutex_;
    std::mt19937 random_{20100113U};
};

} // namespace ranq
