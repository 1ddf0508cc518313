// A real HTTP server on a free loopback port for the length of a test.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

namespace ranq::test {

// Owns an httplib::Server listening on 127.0.0.1 at a port the system picks. Register handlers
// on server() before calling Start(); the destructor stops the server and joins its thread.
class LoopbackServer {
public:
    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    [[nodiscard]] httplib::Server& server() { return *server_; }

    // Binds and starts listening; returns once the server accepts connections.
    void Start();
    void Stop();

    [[nodiscard]] int port() const { return port_; }
    // "127.0.0.1:PORT"
    [[nodiscard]] std::string HostPort() const;
    // "http://127.0.0.1:PORT" followed by path.
    [[nodiscard]] std::string Url(const std::string& path = "/") const;

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

} // namespace ranq::test
