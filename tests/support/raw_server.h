// A bare TCP server on a free loopback port whose answers the test writes byte for byte: cut-off bodies,
// malformed heads, stalls and endless answers that a proper HTTP server would not produce, and requests
// recorded exactly as they arrived. Also ports that accept and never answer, and ports that refuse.
#pragma once

#include "util/file_descriptor.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ranq::test {

class RawServer;

// One connection as its handler sees it.
struct RawExchange {
    RawServer& server;
    int fd;
    // The request head up to its blank line, and as much body as its Content-Length announces (what
    // arrived, when the client sent less or the server is stopping).
    const std::string& request;
    // The request's place among Requests(), counted from the start or the last Restart.
    std::size_t index;

    // Writes all of bytes; false when the client has gone or the server is stopping. Never raises SIGPIPE.
    bool Send(std::string_view bytes) const;
    // Returns once the server is stopping: a peer that never answers.
    void StallUntilStopped() const;
};

class RawServer {
public:
    using Handler = std::function<void(const RawExchange&)>;

    // Every connection gets its own thread, on which handler runs once the request has been read; the
    // connection is closed when the handler returns.
    explicit RawServer(Handler handler);
    // Every connection gets answer, then is closed.
    explicit RawServer(std::string answer);
    // The n-th request gets answers[n]; later ones are closed without a byte.
    explicit RawServer(std::vector<std::string> answers);
    // Stops the server.
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    [[nodiscard]] int port() const { return port_; }
    // "127.0.0.1:PORT"
    [[nodiscard]] std::string HostPort() const;
    // "http://127.0.0.1:PORT" followed by path.
    [[nodiscard]] std::string Url(const std::string& path = "/") const;

    // Starts over with other answers (which may name the server's own port): the next request counts as
    // the first, and the requests so far are forgotten.
    void Restart(std::vector<std::string> answers);
    // The requests received so far, in the order they were read.
    [[nodiscard]] std::vector<std::string> Requests() const;
    // Their request lines ("GET /x HTTP/1.0").
    [[nodiscard]] std::vector<std::string> RequestLines() const;
    // Waits until at least count requests have arrived, or the server is stopping.
    void WaitForRequests(std::size_t count);
    // Connections accepted so far.
    [[nodiscard]] int Connections() const { return connections_.load(); }

    // Stops accepting, releases stalled handlers, and joins every thread; also done by the destructor.
    void Stop();

private:
    friend struct RawExchange;
    struct Connection {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    RawServer(Handler handler, std::vector<std::string> answers, bool repeat);
    void Accept();
    void Serve(FileDescriptor connection);
    [[nodiscard]] std::string ReadRequest(int fd) const;
    void AnswerFromScript(const RawExchange& exchange) const;
    [[nodiscard]] bool Stopping() const;

    Handler handler_;
    std::vector<std::string> answers_;
    bool repeat_ = false;
    FileDescriptor listen_;
    int port_ = 0;
    std::atomic<int> connections_{0};
    std::thread acceptor_;
    std::list<Connection> served_; // touched by the accepting thread only, and by Stop once it has ended
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> requests_;
    bool stopping_ = false;
};

// A whole HTTP/1.0 reply with the given status, header lines (each ending in CR LF) and body.
[[nodiscard]] std::string Reply(const std::string& status, const std::string& headers,
                                const std::string& body);

// A loopback port held for as long as this lives, on which nothing is ever answered.
class IdlePort {
public:
    [[nodiscard]] std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }

protected:
    explicit IdlePort(bool listening);

private:
    FileDescriptor socket_;
    int port_ = 0;
};

// A port that takes connections and never answers: the socket listens, nothing accepts, so the system
// completes each connection and then holds it.
class SilentListener : public IdlePort {
public:
    SilentListener() : IdlePort(true) {}
};

// A port that refuses connections: bound, so nobody else takes it, and not listening.
class RefusingPort : public IdlePort {
public:
    RefusingPort() : IdlePort(false) {}
};

} // namespace ranq::test
