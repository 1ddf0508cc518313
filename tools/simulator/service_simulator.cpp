#include "tools/simulator/service_simulator.h"

#include "checks/toolbar_checksum.h"
#include "tools/simulator/rank_sources.h"
#include "tools/simulator/service_pages.h"
#include "util/compressed_body.h"
#include "util/url_encoding.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>

namespace ranq {

namespace {

// Redirected requests come back under this prefix; it is stripped before routing so the second
// visit gets the real answer and is not redirected again.
constexpr std::string_view kRedirectedPrefix = "/redirected";
// Caps the configured latency at 60 s.
constexpr int kMaxLatencyMs = 60'000;
constexpr int kListenBacklog = 1024;

// The captcha pages that refusing services redirect to, each in its service family's own place.
constexpr std::string_view kGoogleSorryPath = "/sorry/index";
constexpr std::string_view kBaiduCaptchaPath = "/static/captcha/tuxing.html";
constexpr std::string_view kAlexaCaptchaPath = "/errors/validateCaptcha";

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The service a request is meant for, by the same rules that pick its answer; none for other paths.
std::optional<SimulatedService> ServiceOf(const httplib::Request& request, const std::string& path) {
    // Three services share "/search" and are told apart by parameters, in the same order
    // AnswerService() checks them. Captcha pages and source paths give no service, so they can
    // never be held or blocked.
    if (path == "/search") {
        if (request.get_param_value("client") == "navclient-auto") {
            return SimulatedService::GoogleToolbar;
        }
        return request.get_param_value("r") == "site_screener" ? SimulatedService::Alexa
                                                               : SimulatedService::Google;
    }
    if (path == "/s") {
        return SimulatedService::Baidu;
    }
    if (StartsWith(path, "/data/")) {
        return SimulatedService::AlexaData;
    }
    return std::nullopt;
}

// Takes its argument by value and encodes that copy in place.
std::string QueryEncoded(std::string text) {
    UrlEncode(text, kQueryEncodeSet);
    return text;
}

} // namespace

// The zip is built once because the Tranco list never changes; the CSVs are generated again for
// each request.
ServiceSimulator::ServiceSimulator(Options options)
    : options_(std::move(options)), trancoZip_(sim::ZipArchive("top-1m.csv", sim::TrancoCsv())) {
    // For example, latency 90000 becomes 60000 and -5 becomes 0; a failRate of 1.5 becomes 1.0.
    options_.latencyMs = std::clamp(options_.latencyMs, 0, kMaxLatencyMs);
    options_.failRate = std::clamp(options_.failRate, 0.0, 1.0);
    // Resolving Usual here gives Refuse() a concrete kind, e.g. a bare "google" block becomes
    // Redirect.
    for (auto& [service, refusal] : options_.block) {
        if (refusal == Refusal::Usual) {
            refusal = UsualRefusal(service);
        }
    }
}

// Stop() returns at once if the server was never started.
ServiceSimulator::~ServiceSimulator() {
    Stop();
}

// Fails if already running. server_ is set only after a successful bind, so a failed Start()
// leaves the object able to try again.
bool ServiceSimulator::Start() {
    if (server_) {
        return false;
    }
    auto server = std::make_unique<httplib::Server>();
    // The library's default pool has as few as 8 threads, which would queue the requests of parallel
    // checks behind slow or held answers. The server takes ownership of the pool it is handed.
    server->new_task_queue = [] { return new httplib::ThreadPool(kConcurrentRequests); };
    // Only GET requests of ordinary size are expected; everything else is cut short.
    server->set_payload_max_length(64 * 1024);
    server->set_read_timeout(5, 0);
    server->set_write_timeout(5, 0);
    server->set_keep_alive_max_count(100);
    // Address reuse lets a stopped simulator's port be taken again at once; port sharing (the library's
    // default) would let two simulators answer on one port, so a taken port must fail to bind instead.
    auto listening = std::make_shared<socket_t>(INVALID_SOCKET);
    // Records the socket the library creates so that it can be listened on again after binding.
    // The shared pointer keeps that slot alive inside the callback.
    server->set_socket_options([listening](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        *listening = sock;
    });
    // One handler takes every GET path; all routing happens in Answer().
    server->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        Answer(request, response);
    });
    // Port 0 asks the library for any free port. A negative or too-large port (e.g. 70000) is
    // never tried and leaves bound at 0, so Start() fails.
    int bound = 0;
    if (options_.port == 0) {
        bound = server->bind_to_any_port("127.0.0.1");
    } else if (options_.port > 0 && options_.port <= 65535 &&
               server->bind_to_port("127.0.0.1", options_.port)) {
        bound = options_.port;
    }
    if (bound <= 0) {
        return false;
    }
    // The library listens with a backlog of 5, so a burst of parallel connections would wait for the
    // kernel's retry a second later; listening again on the bound socket only raises the backlog.
    ::listen(*listening, kListenBacklog);
    // Set before the thread starts, since answers build redirect URLs from HostPort().
    port_ = bound;
    server_ = std::move(server);
    {
        const std::lock_guard lock(stopMutex_);
        // Cleared so that waits after a restart do not return at once because of the previous
        // Stop().
        stopping_ = false;
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // The socket already listens, so early connections wait in its backlog; returning once the
    // accept loop runs keeps Stop() from racing its start.
    for (int i = 0; i < 5000 && !server_->is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The flag and notify come before stop() so that handlers held in WaitUnlessStopped() finish
// instead of keeping worker threads busy while the server shuts down.
void ServiceSimulator::Stop() {
    if (!server_) {
        return;
    }
    {
        // Answers still waiting out their latency, and held queries, go at once.
        const std::lock_guard lock(stopMutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    server_->stop();
    if (thread_.joinable()) {
        thread_.join();
    }
    // Resetting server_ lets Start() run again and makes later Stop() calls return early.
    server_.reset();
}

std::string ServiceSimulator::HostPort() const {
    return "127.0.0.1:" + std::to_string(port_);
}

// All six host entries are the same address, because this one server routes by path.
ServiceHosts ServiceSimulator::Hosts() const {
    const std::string here = HostPort();
    return ServiceHosts{here, here, here, here, here, here};
}

std::string ServiceSimulator::TrancoUrl() const {
    return "http://" + HostPort() + std::string(sim::kTrancoZipPath);
}

std::string ServiceSimulator::MajesticUrl() const {
    return "http://" + HostPort() + std::string(sim::kMajesticCsvPath);
}

bool ServiceSimulator::DrawFailure() {
    if (options_.failRate <= 0) {
        return false;
    }
    const std::lock_guard lock(randomMutex_);
    return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < options_.failRate;
}

// nullopt waits until Stop(). A timed wait ends early on Stop(), and either form returns at once
// if stopping_ is already set.
void ServiceSimulator::WaitUnlessStopped(std::optional<std::chrono::milliseconds> time) {
    // The wait gives the lock up, so requests waiting at the same time do not wait for each other.
    std::unique_lock lock(stopMutex_);
    if (time) {
        stopped_.wait_for(lock, *time, [this] { return stopping_; });
    } else {
        stopped_.wait(lock, [this] { return stopping_; });
    }
}

// Returns a copy under the lock so callers can read it while handlers append.
std::vector<ServiceSimulator::RequestRecord> ServiceSimulator::RequestLog() const {
    const std::lock_guard lock(logMutex_);
    return log_;
}

void ServiceSimulator::ClearRequestLog() {
    const std::lock_guard lock(logMutex_);
    log_.clear();
}

// Sweeps the start and end edges in time order, keeping a running count and its peak. With A over
// [0,10] and B over [10,20], B's start follows A's end, so the result is 1, not 2. Given a
// service, records without one never match.
int ServiceSimulator::MostAtOnce(const std::vector<RequestRecord>& log,
                                 std::optional<SimulatedService> service) {
    std::vector<std::pair<std::chrono::steady_clock::time_point, int>> edges;
    for (const RequestRecord& record : log) {
        if (!service || record.service == service) {
            edges.emplace_back(record.start, +1);
            edges.emplace_back(record.end, -1);
        }
    }
    // At one moment an end comes before a start.
    std::sort(edges.begin(), edges.end());
    int now = 0;
    int most = 0;
    for (const auto& edge : edges) {
        now += edge.second;
        most = std::max(most, now);
    }
    return most;
}

// The end time is taken only when logging, after the response is fully built but before the
// library sends it.
void ServiceSimulator::Answer(const httplib::Request& request, httplib::Response& response) {
    RequestRecord record;
    record.start = std::chrono::steady_clock::now();
    AnswerTimed(request, response, record);
    if (options_.keepLog) {
        record.end = std::chrono::steady_clock::now();
        const std::lock_guard lock(logMutex_);
        log_.push_back(record);
    }
}

void ServiceSimulator::AnswerTimed(const httplib::Request& request, httplib::Response& response,
                                   RequestRecord& record) {
    // Counts every request, including redirected second visits, held requests and simulated
    // failures.
    ++requests_;
    // The library fills in 200 only after the handler returns; the encoding step below needs it now.
    response.status = 200;
    // A copy, because the redirect prefix may be stripped from it.
    std::string path = request.path;
    const bool redirected = StartsWith(path, kRedirectedPrefix);
    if (redirected) {
        path.erase(0, kRedirectedPrefix.size());
    }
    const std::optional<SimulatedService> service = ServiceOf(request, path);
    record.service = service;
    if (options_.keepLog) {
        record.target = request.target;
    }
    // A held service waits until Stop(), ahead of latency and failure, then answers 503.
    if (service && options_.hang.count(*service) != 0) {
        WaitUnlessStopped(std::nullopt);
        response.status = 503;
        response.set_content("<html><body>The simulator stopped</body></html>\n", "text/html");
        return;
    }
    if (options_.latencyMs > 0) {
        WaitUnlessStopped(std::chrono::milliseconds(options_.latencyMs));
    }
    if (DrawFailure()) {
        response.status = 500;
        response.set_content("<html><body>Simulated failure</body></html>\n", "text/html");
        return;
    }
    if (options_.redirect && !redirected) {
        response.status = 302;
        response.set_header("Location",
                            "http://" + HostPort() + std::string(kRedirectedPrefix) + request.target);
        return;
    }
    // The lists and the API are answered as their makers answer: never content-encoded.
    if (AnswerSource(request, path, response)) {
        return;
    }
    // Only requests with a recognised service can be blocked.
    const auto blocked = service ? options_.block.find(*service) : options_.block.end();
    if (blocked != options_.block.end()) {
        Refuse(blocked->first, blocked->second, request, response);
    } else {
        AnswerService(request, path, response);
    }
    // Only status-200 answers are encoded, which includes Page refusals but not 302, 4xx or 5xx
    // answers. gzip wins when both options are set.
    if (response.status == 200 && (options_.gzip || options_.deflate)) {
        std::string encoded = CompressBody(response.body, options_.gzip ? 31 : 15);
        // Marked as an opaque type so that the server never compresses the answer a second time.
        const std::string type = response.get_header_value("Content-Type");
        response.set_content(std::move(encoded), "application/octet-stream");
        response.set_header("Content-Encoding", options_.gzip ? "gzip" : "deflate");
        // Keeps the real type visible, since Content-Type now says octet-stream.
        response.set_header("X-Original-Content-Type", type);
    }
}

void ServiceSimulator::AnswerService(const httplib::Request& request, const std::string& path,
                                     httplib::Response& response) const {
    const auto param = [&request](const char* key) { return request.get_param_value(key); };
    if (path == "/search" && param("client") == "navclient-auto") {
        std::string q = param("q");
        if (!StartsWith(q, "info:")) {
            response.status = 400;
            return;
        }
        q.erase(0, 5);
        if (param("ch") != ToolbarChecksum(q)) {
            response.status = 403;
            response.set_content("<html><body>Forbidden: the checksum does not match.</body></html>\n",
                                 "text/html");
            return;
        }
        response.set_content(sim::ToolbarAnswer(q), "text/plain");
        return;
    }
    // Must come after the toolbar test and before the plain Google test, because all three share
    // "/search".
    if (path == "/search" && param("r") == "site_screener") {
        response.set_content(sim::AlexaSearchPage(param("q")), "text/html");
        return;
    }
    if (path == "/search") {
        response.set_content(sim::GoogleResultsPage(param("q")), "text/html; charset=UTF-8");
        return;
    }
    if (path == "/s") {
        response.set_content(sim::BaiduResultsPage(param("wd")), "text/html; charset=GBK");
        return;
    }
    // Any path under "/data/" is answered, with the host taken from the "url" parameter.
    if (StartsWith(path, "/data/")) {
        response.set_content(sim::AlexaDataAnswer(param("url")), "text/xml");
        return;
    }
    // The captcha pages that refusing services redirect to; Google's answers 429, as Google's does.
    if (path == kGoogleSorryPath) {
        response.status = 429;
        response.set_content(sim::GoogleSorryPage(param("continue")), "text/html; charset=UTF-8");
        return;
    }
    if (path == kBaiduCaptchaPath) {
        response.set_content(sim::BaiduSecurityCheckPage(), "text/html; charset=utf-8");
        return;
    }
    if (path == kAlexaCaptchaPath) {
        response.set_content(sim::AlexaRobotCheckPage(), "text/html; charset=utf-8");
        return;
    }
    // Everything else gets 404, including unknown paths that arrived under the redirect prefix.
    response.status = 404;
    response.set_content("<html><body>Not found</body></html>\n", "text/html");
}

bool ServiceSimulator::AnswerSource(const httplib::Request& request, const std::string& path,
                                    httplib::Response& response) const {
    // All three lists carry the same fixed Last-Modified.
    if (path == sim::kTrancoZipPath || path == sim::kTrancoCsvPath || path == sim::kMajesticCsvPath) {
        response.set_header("Last-Modified", std::string(sim::kListLastModified));
        if (path == sim::kTrancoZipPath) {
            response.set_content(trancoZip_, "application/zip");
        } else {
            response.set_content(path == sim::kTrancoCsvPath ? sim::TrancoCsv() : sim::MajesticCsv(),
                                 "text/csv");
        }
        return true;
    }
    if (path != "/api/v1.0/getPageRank") {
        return false;
    }
    // An empty configured key refuses every request, even one whose header is missing and so reads
    // as empty.
    if (request.get_header_value("API-OPR") != options_.openPageRankKey ||
        options_.openPageRankKey.empty()) {
        response.status = 401;
        response.set_content(sim::OpenPageRankKeyRefusal(), "application/json");
        return true;
    }
    // Between 1 and 100 "domains[]" values are accepted; 0 or 101 get 400.
    const std::size_t count = request.get_param_value_count("domains[]");
    if (count == 0 || count > 100) {
        response.status = 400;
        response.set_content("{\"status_code\":400,\"error\":\"Give 1 to 100 domains\"}", "application/json");
        return true;
    }
    std::vector<std::string> domains;
    for (std::size_t i = 0; i < count; ++i) {
        domains.push_back(request.get_param_value("domains[]", i));
    }
    response.set_content(sim::OpenPageRankAnswer(domains), "application/json");
    return true;
}

void ServiceSimulator::Refuse(SimulatedService service, Refusal refusal, const httplib::Request& request,
                              httplib::Response& response) const {
    // The full URL of the refused request, which the captcha pages carry back as their return
    // address.
    const std::string asked = "http://" + HostPort() + request.target;
    const bool baidu = service == SimulatedService::Baidu;
    // The toolbar counts with Google here, so it gets Google's sorry page and redirect.
    const bool alexa = service == SimulatedService::Alexa || service == SimulatedService::AlexaData;
    switch (refusal) {
    case Refusal::Redirect: {
        std::string location = "http://" + HostPort();
        if (baidu) {
            // Baidu's captcha gets the full URL as backurl, while Alexa's gets only the request
            // target as amzn-r.
            location.append(kBaiduCaptchaPath).append("?ak=simulated&backurl=").append(QueryEncoded(asked));
        } else if (alexa) {
            location.append(kAlexaCaptchaPath).append("?amzn-r=").append(QueryEncoded(request.target));
        } else {
            location.append(kGoogleSorryPath).append("?continue=").append(QueryEncoded(asked));
            location.append("&q=simulated");
        }
        response.status = 302;
        response.set_header("Location", location);
        response.set_content("<html><body>Moved</body></html>\n", "text/html");
        return;
    }
    // The status stays the 200 set at the start of AnswerTimed(), so this page may be compressed
    // afterwards.
    case Refusal::Page:
        response.set_content(baidu   ? sim::BaiduSecurityCheckPage()
                             : alexa ? sim::AlexaRobotCheckPage()
                                     : sim::GoogleSorryPage(asked),
                             "text/html; charset=utf-8");
        return;
    case Refusal::Status429:
    case Refusal::Status503:
        // Only 429 and 503 carry Retry-After, set to one hour; both then fall through to the
        // shared status page.
        response.set_header("Retry-After", "3600");
        [[fallthrough]];
    case Refusal::Usual:
    case Refusal::Status403:
        break;
    }
    // Usual and Status403 both end up as 403.
    response.status = refusal == Refusal::Status429 ? 429 : refusal == Refusal::Status503 ? 503 : 403;
    response.set_content(sim::RefusalStatusPage(response.status), "text/html");
}

} // namespace ranq
