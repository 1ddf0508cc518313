// Bare TCP servers on free loopback ports, for answers that a proper HTTP server would refuse to
// produce or to accept (cut-off bodies, very long request lines), and for servers that never answer.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ranq::test {

class RawHttpServer {
public:
    // Every connection gets `answer` (the raw bytes after reading the request head), then is closed.
    explicit RawHttpServer(std::string answer);
    // The n-th connection gets answers[n]; later ones are closed without a byte.
    explicit RawHttpServer(std::vector<std::string> answers);
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] std::string HostPort() const { return "127.0.0.1:" + std::to_string(m_port); }
    [[nodiscard]] std::string Url(const std::string& path) const { return "http://" + HostPort() + path; }
    // Starts over with other answers (which may name the server's own port): the next connection
    // counts as the first, and the request lines so far are forgotten.
    void Restart(std::vector<std::string> answers);
    // The request lines ("GET /x HTTP/1.0") received so far, one per connection.
    [[nodiscard]] std::vector<std::string> RequestLines() const;

private:
    RawHttpServer(std::vector<std::string> answers, bool repeat);
    void Serve();

    std::vector<std::string> m_answers;
    bool m_repeat = false;
    std::size_t m_served = 0;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requestLines;
};

// A port that takes connections and never answers: the socket listens, nothing accepts, so the
// system completes each connection and then holds it.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    [[nodiscard]] std::string HostPort() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    int m_socket = -1;
    int m_port = 0;
};

// A port that refuses connections: bound for as long as this lives, so nobody else takes it, and not
// listening.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    [[nodiscard]] std::string HostPort() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    int m_socket = -1;
    int m_port = 0;
};

} // namespace ranq::test
