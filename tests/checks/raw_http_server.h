// A bare TCP server on a free loopback port that sends fixed bytes back, for answers that a proper
// HTTP server would refuse to produce or to accept (cut-off bodies, very long request lines).
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ranq::test {

class RawHttpServer {
public:
    // Every connection gets `answer` (the raw bytes after reading the request head), then is closed.
    explicit RawHttpServer(std::string answer);
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] std::string HostPort() const { return "127.0.0.1:" + std::to_string(m_port); }
    // The request lines ("GET /x HTTP/1.0") received so far.
    [[nodiscard]] std::vector<std::string> RequestLines() const;

private:
    void Serve();

    std::string m_answer;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requestLines;
};

} // namespace ranq::test
