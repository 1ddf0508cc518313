// A loopback TCP server whose answers are written by the test byte for byte: malformed, cut short,
// stalled or endless answers that a well-behaved HTTP server library would not produce.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace ranq::test {

class ScriptedServer {
public:
    // Called on the server thread once per connection with the request head (up to the blank line; what
    // arrived when the client sent no complete head). The connection is closed when it returns.
    using Handler = std::function<void(ScriptedServer& server, int fd, const std::string& request)>;

    explicit ScriptedServer(Handler handler);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    [[nodiscard]] int port() const { return port_; }
    // "127.0.0.1:PORT"
    [[nodiscard]] std::string HostPort() const;
    // "http://127.0.0.1:PORT" followed by path.
    [[nodiscard]] std::string Url(const std::string& path) const;

    // Connections accepted so far.
    [[nodiscard]] int Connections() const { return connections_.load(); }
    // Body bytes the handlers reported as sent (see AddSent).
    [[nodiscard]] std::size_t BytesSent() const { return sent_.load(); }
    void AddSent(std::size_t bytes) { sent_ += bytes; }

    // For handlers that stall: returns once the server is being stopped.
    void WaitUntilStopping();
    // For tests: returns once some handler has called NotifyStalled().
    void WaitUntilStalled();
    void NotifyStalled();

    // Stops accepting, releases stalled handlers and joins the server thread; also done by the destructor.
    void Stop();

    // Writes all of bytes unless the peer has gone; false then. Never raises SIGPIPE.
    static bool SendAll(int fd, std::string_view bytes);

private:
    void Run();

    Handler handler_;
    int listenFd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<int> connections_{0};
    std::atomic<std::size_t> sent_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool stalled_ = false;
};

} // namespace ranq::test
