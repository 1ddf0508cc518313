#include "tests/support/raw_server.h"

#include "util/text_utils.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace ranq::test {

namespace {

// How long one wait for the socket lasts before the server looks whether it is stopping.
constexpr int kPollSliceMs = 100;
// A request head longer than this is handed over as it is (a test of very long request lines).
constexpr std::size_t kHeadLimit = std::size_t{1} << 20;

// A TCP socket bound to a free port of 127.0.0.1, listening when asked; its port in `port`.
FileDescriptor BoundSocket(bool listening, int& port) {
    // SOCK_CLOEXEC keeps the socket out of any program a test executes.
    FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname then reads which one it chose.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (!socket.IsOpen() ||
        ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (listening && ::listen(socket.get(), 16) != 0) ||
        ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("raw server: cannot bind to 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return socket;
}

// The body length a request head announces; 0 without a Content-Length line.
std::size_t ContentLength(std::string_view head) {
    // The name includes the CR LF before it, so only a header starting a line matches; the
    // comparison ignores ASCII case.
    constexpr std::string_view kName = "\r\ncontent-length:";
    for (std::size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) {
        if (StartsWithIgnoringAsciiCase(head.substr(at), kName)) {
            // strtoull skips the blanks after the colon and stops at the CR: "Content-Length:
            // 5\r\n" gives 5, a value that is not a number gives 0.
            return static_cast<std::size_t>(std::strtoull(head.data() + at + kName.size(), nullptr, 10));
        }
    }
    return 0;
}

// Waits up to one poll slice for the socket to become ready; false when it failed for good.
bool WaitReady(int fd, short events, bool& ready) {
    pollfd p{fd, events, 0};
    // A result of 0 is a timeout: not ready, not failed, so the caller loops and checks Stopping()
    // again.
    const int result = ::poll(&p, 1, kPollSliceMs);
    ready = result > 0;
    // An interrupted poll counts as a retry; any other error ends the exchange.
    return result >= 0 || errno == EINTR;
}

} // namespace

bool RawExchange::Send(std::string_view bytes) const {
    while (!bytes.empty()) {
        // Checked on every turn, so a client that never reads holds Send for at most one poll
        // slice after Stop.
        if (server.Stopping()) {
            return false;
        }
        bool ready = false;
        if (!WaitReady(fd, POLLOUT, ready)) {
            return false;
        }
        if (!ready) {
            continue;
        }
        // MSG_NOSIGNAL turns a closed peer into an error rather than SIGPIPE; MSG_DONTWAIT keeps a
        // full buffer from blocking past the poll.
        const ssize_t wrote = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (wrote < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        // send may accept only part of the bytes; the rest goes on the next turn.
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

void RawExchange::StallUntilStopped() const {
    std::unique_lock lock(server.mutex_);
    // The predicate covers a Stop that came before this wait and spurious wakeups.
    server.changed_.wait(lock, [this] { return server.stopping_; });
}

RawServer::RawServer(Handler handler) : RawServer(std::move(handler), {}, false) {}

// repeat is true, so every request gets answers[0].
RawServer::RawServer(std::string answer) : RawServer(nullptr, {std::move(answer)}, true) {}

RawServer::RawServer(std::vector<std::string> answers) : RawServer(nullptr, std::move(answers), false) {}

RawServer::RawServer(Handler handler, std::vector<std::string> answers, bool repeat)
    : handler_(std::move(handler)), answers_(std::move(answers)), repeat_(repeat) {
    if (!handler_) {
        handler_ = [this](const RawExchange& exchange) { AnswerFromScript(exchange); };
    }
    // Bound before the acceptor starts, so port() is valid once the constructor returns, and early
    // connections wait in the backlog.
    listen_ = BoundSocket(true, port_);
    acceptor_ = std::thread([this] { Accept(); });
}

RawServer::~RawServer() {
    Stop();
}

std::string RawServer::HostPort() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::string RawServer::Url(const std::string& path) const {
    return "http://" + HostPort() + path;
}

void RawServer::Restart(std::vector<std::string> answers) {
    const std::lock_guard lock(mutex_);
    answers_ = std::move(answers);
    // With requests_ empty, the next request's index is 0, and AnswerFromScript gives it
    // answers[0].
    requests_.clear();
}

std::vector<std::string> RawServer::Requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> RawServer::RequestLines() const {
    std::vector<std::string> lines = Requests();
    for (std::string& line : lines) {
        // find gives npos when there is no CR LF, and min then keeps the whole request; "GET /x
        // HTTP/1.0\r\nHost: a" becomes "GET /x HTTP/1.0".
        line.resize(std::min(line.size(), line.find("\r\n")));
    }
    return lines;
}

void RawServer::WaitForRequests(std::size_t count) {
    std::unique_lock lock(mutex_);
    // Also ends on stopping, so a test waiting for requests that never come is released by Stop.
    changed_.wait(lock, [&] { return requests_.size() >= count || stopping_; });
}

bool RawServer::Stopping() const {
    const std::lock_guard lock(mutex_);
    return stopping_;
}

void RawServer::Stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Wakes WaitForRequests and StallUntilStopped, so handlers return and their threads can be
    // joined.
    changed_.notify_all();
    if (acceptor_.joinable()) {
        // Shutting the listening socket down wakes the blocked accept().
        ::shutdown(listen_.get(), SHUT_RDWR);
        acceptor_.join();
    }
    // Only after the acceptor has ended, since until then served_ belongs to the accepting thread
    // alone.
    for (Connection& connection : served_) {
        connection.thread.join();
    }
    served_.clear();
    listen_.Reset();
}

void RawServer::Accept() {
    for (;;) {
        FileDescriptor connection(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        // Passing errors are retried unless the server is stopping.
        if (!connection.IsOpen() && !Stopping() && (errno == EINTR || errno == ECONNABORTED)) {
            continue;
        }
        // After the shutdown in Stop, accept fails; a connection accepted while stopping is closed
        // when connection goes out of scope.
        if (!connection.IsOpen() || Stopping()) {
            return;
        }
        ++connections_;
        // Threads that have finished are joined as new ones start, so a long-lived server (a fuzz target's)
        // does not gather them.
        served_.remove_if([](Connection& c) {
            // done is set only after Serve has returned, so the join below waits at most for the
            // thread's exit.
            if (!c.done->load()) {
                return false;
            }
            c.thread.join();
            return true;
        });
        auto done = std::make_shared<std::atomic<bool>>(false);
        // Release hands the descriptor to the thread's own FileDescriptor, which closes it; done
        // is shared so the flag outlives whichever side ends first.
        std::thread thread([this, done, fd = connection.Release()] {
            Serve(FileDescriptor(fd));
            done->store(true);
        });
        served_.push_back(Connection{std::move(thread), std::move(done)});
    }
}

std::string RawServer::ReadRequest(int fd) const {
    std::string request;
    std::size_t headEnd = std::string::npos;
    // Until the blank line arrives, reading stops at 1 MiB; after it, wanted becomes the exact
    // request length.
    std::size_t wanted = kHeadLimit;
    char buffer[4096];
    while (request.size() < wanted && !Stopping()) {
        bool ready = false;
        if (!WaitReady(fd, POLLIN, ready)) {
            break;
        }
        if (!ready) {
            continue;
        }
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // 0 means the client closed; whatever arrived is returned.
            break;
        }
        request.append(buffer, static_cast<std::size_t>(got));
        if (headEnd == std::string::npos) {
            headEnd = request.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                // The head is cut after its last CR LF so strtoull stops there. For "POST /
                // HTTP/1.0\r\nContent-Length: 5\r\n\r\n", headEnd is 34 and wanted is 34 + 4 + 5 =
                // 43.
                wanted = headEnd + 4 + ContentLength(std::string_view(request).substr(0, headEnd + 2));
            }
        }
    }
    return request;
}

void RawServer::Serve(FileDescriptor connection) {
    const std::string request = ReadRequest(connection.get());
    std::size_t index = 0;
    {
        const std::lock_guard lock(mutex_);
        // The index is taken under the same lock as the push, so concurrent connections get
        // distinct, consecutive indexes in the order their reads finished.
        index = requests_.size();
        requests_.push_back(request);
    }
    changed_.notify_all();
    // The request is already recorded, so a test waiting on it can look before the answer goes
    // out.
    handler_(RawExchange{*this, connection.get(), request, index});
    // The end of the answer: what the client reads up to the close is all there is.
    ::shutdown(connection.get(), SHUT_WR);
}

void RawServer::AnswerFromScript(const RawExchange& exchange) const {
    std::string answer;
    {
        const std::lock_guard lock(mutex_);
        // An index past the script leaves answer empty, so the connection closes without a byte.
        const std::size_t at = repeat_ ? 0 : exchange.index;
        if (at < answers_.size()) {
            answer = answers_[at];
        }
    }
    exchange.Send(answer);
}

std::string Reply(const std::string& status, const std::string& headers, const std::string& body) {
    // The caller's header lines must each end in CR LF; Content-Length always follows them,
    // counted from body.
    return "HTTP/1.0 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

IdlePort::IdlePort(bool listening) {
    // Not listening gives a refusing port; listening without accepting gives a silent one.
    socket_ = BoundSocket(listening, port_);
}

} // namespace ranq::test
