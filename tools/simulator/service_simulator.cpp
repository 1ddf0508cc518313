#include "tools/simulator/service_simulator.h"

#include "checks/toolbar_checksum.h"
#include "tools/simulator/service_pages.h"
#include "util/compressed_body.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>

namespace ranq {

namespace {

constexpr std::string_view kRedirectedPrefix = "/redirected";
constexpr int kMaxLatencyMs = 60'000;

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

ServiceSimulator::ServiceSimulator(Options options) : m_options(options) {
    m_options.latencyMs = std::clamp(m_options.latencyMs, 0, kMaxLatencyMs);
    m_options.failRate = std::clamp(m_options.failRate, 0.0, 1.0);
}

ServiceSimulator::~ServiceSimulator() {
    Stop();
}

bool ServiceSimulator::Start() {
    if (m_server) {
        return false;
    }
    auto server = std::make_unique<httplib::Server>();
    // Only GET requests of ordinary size are expected; everything else is cut short.
    server->set_payload_max_length(64 * 1024);
    server->set_read_timeout(5, 0);
    server->set_write_timeout(5, 0);
    server->set_keep_alive_max_count(100);
    // Address reuse lets a stopped simulator's port be taken again at once; port sharing (the library's
    // default) would let two simulators answer on one port, so a taken port must fail to bind instead.
    server->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    server->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        Answer(request, response);
    });
    int bound = 0;
    if (m_options.port == 0) {
        bound = server->bind_to_any_port("127.0.0.1");
    } else if (m_options.port > 0 && m_options.port <= 65535 &&
               server->bind_to_port("127.0.0.1", m_options.port)) {
        bound = m_options.port;
    }
    if (bound <= 0) {
        return false;
    }
    m_port = bound;
    m_server = std::move(server);
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // The socket already listens, so early connections wait in its backlog; returning once the
    // accept loop runs keeps Stop() from racing its start.
    for (int i = 0; i < 5000 && !m_server->is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    {
        const std::lock_guard lock(m_stopMutex);
        m_stopping = false;
    }
    return true;
}

void ServiceSimulator::Stop() {
    if (!m_server) {
        return;
    }
    {
        // Answers still waiting out their latency go at once.
        const std::lock_guard lock(m_stopMutex);
        m_stopping = true;
    }
    m_stopped.notify_all();
    m_server->stop();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_server.reset();
}

std::string ServiceSimulator::HostPort() const {
    return "127.0.0.1:" + std::to_string(m_port);
}

ServiceHosts ServiceSimulator::Hosts() const {
    const std::string here = HostPort();
    return ServiceHosts{here, here, here, here, here};
}

bool ServiceSimulator::DrawFailure() {
    if (m_options.failRate <= 0) {
        return false;
    }
    const std::lock_guard lock(m_randomMutex);
    return std::uniform_real_distribution<double>(0.0, 1.0)(m_random) < m_options.failRate;
}

void ServiceSimulator::Answer(const httplib::Request& request, httplib::Response& response) {
    ++m_requests;
    // The library fills in 200 only after the handler returns; the encoding step below needs it now.
    response.status = 200;
    if (m_options.latencyMs > 0) {
        std::unique_lock lock(m_stopMutex);
        m_stopped.wait_for(lock, std::chrono::milliseconds(m_options.latencyMs),
                           [this] { return m_stopping; });
    }
    if (DrawFailure()) {
        response.status = 500;
        response.set_content("<html><body>Simulated failure</body></html>\n", "text/html");
        return;
    }
    std::string path = request.path;
    if (m_options.redirect) {
        if (!StartsWith(path, kRedirectedPrefix)) {
            response.status = 302;
            response.set_header("Location",
                                "http://" + HostPort() + std::string(kRedirectedPrefix) + request.target);
            return;
        }
        path.erase(0, kRedirectedPrefix.size());
    } else if (StartsWith(path, kRedirectedPrefix)) {
        path.erase(0, kRedirectedPrefix.size());
    }
    AnswerService(request, path, response);
    if (response.status == 200 && (m_options.gzip || m_options.deflate)) {
        std::string encoded = CompressBody(response.body, m_options.gzip ? 31 : 15);
        // Marked as an opaque type so that the server never compresses the answer a second time.
        const std::string type = response.get_header_value("Content-Type");
        response.set_content(std::move(encoded), "application/octet-stream");
        response.set_header("Content-Encoding", m_options.gzip ? "gzip" : "deflate");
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
    if (StartsWith(path, "/data/")) {
        response.set_content(sim::AlexaDataAnswer(param("url")), "text/xml");
        return;
    }
    response.status = 404;
    response.set_content("<html><body>Not found</body></html>\n", "text/html");
}

} // namespace ranq
