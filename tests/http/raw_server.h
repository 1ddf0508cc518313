// A tiny loopback TCP server that records each request's exact bytes and answers with a scripted reply.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ranq::test {

class RawServer;

// What a handler gets: the connection and the request bytes read so far (head and Content-Length body).
struct RawExchange {
    RawServer& server;
    int fd;
    const std::string& request;
    void Send(std::string_view bytes) const;
    // Blocks until the server is stopped (a peer that never answers).
    void StallUntilStopped() const;
};

class RawServer {
public:
    using Handler = std::function<void(const RawExchange&)>;
    explicit RawServer(Handler handler);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    [[nodiscard]] int port() const { return port_; }
    [[nodiscard]] std::string Url(const std::string& path = "/") const;
    // Requests received so far, in order.
    [[nodiscard]] std::vector<std::string> Requests();
    // Waits until at least count requests have arrived.
    void WaitForRequests(std::size_t count);
    void Stop();

private:
    friend struct RawExchange;
    void Serve();
    void HandleConnection(int fd);

    Handler handler_;
    int listenFd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::vector<std::thread> connections_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> requests_;
    bool stopping_ = false;
};

// A whole HTTP/1.0 reply with the given status line, header lines (each ending in CR LF) and body.
std::string Reply(const std::string& status, const std::string& headers, const std::string& body);

} // namespace ranq::test
