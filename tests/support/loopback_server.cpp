#include "tests/support/loopback_server.h"

#include <chrono>
#include <stdexcept>

namespace ranq::test {

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) {}

LoopbackServer::~LoopbackServer() { Stop(); }

void LoopbackServer::Start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        throw std::runtime_error("loopback server: cannot bind to 127.0.0.1");
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // listen_after_bind() sets the running flag before it accepts; the socket is already bound and
    // listening, so connections made before then queue in the backlog.
    for (int i = 0; i < 2000 && !server_->is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void LoopbackServer::Stop() {
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

std::string LoopbackServer::HostPort() const { return "127.0.0.1:" + std::to_string(port_); }

std::string LoopbackServer::Url(const std::string& path) const { return "http://" + HostPort() + path; }

} // namespace ranq::test
