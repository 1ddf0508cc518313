/*
 * Runs a loopback HTTP test server: the constructor binds a port the system picks and starts one
 * accept thread, which starts a thread for each connection. Each connection reads up to the end of
 * the head plus any Content-Length body. It then records the bytes under mutex_, wakes waiters,
 * runs the handler and closes the socket. Stop sets stopping_, wakes stalled handlers and shuts
 * down the listening socket so accept fails, then joins every thread. The mutex and condition
 * variable are shared by the request list, WaitForRequests and StallUntilStopped.
 */
#include "tests/http/raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace ranq::test {

namespace {

// Lowercases a copy so the header name matches in any case, and needs a CR LF before it so the
// status line cannot match. The offset 17 is the length of "\r\ncontent-length:", and strtoul
// skips blanks after the colon. Without the header the body length is 0.
std::size_t ContentLength(const std::string& head) {
    std::string lower = head;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    const std::size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) {
        return 0;
    }
    return static_cast<std::size_t>(std::strtoul(head.c_str() + at + 17, nullptr, 10));
}

} // namespace

void RawExchange::Send(std::string_view bytes) const {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE. The loop resends after partial
        // sends and gives up silently on any error.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void RawExchange::StallUntilStopped() const {
    std::unique_lock lock(server.mutex_);
    // Wakes when Stop sets stopping_ under the mutex and notifies.
    server.changed_.wait(lock, [this] { return server.stopping_; });
}

RawServer::RawServer(Handler handler) : handler_(std::move(handler)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname reads back below.
    address.sin_port = 0;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 16) != 0) {
        throw std::runtime_error("raw server: cannot listen on 127.0.0.1");
    }
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The accept thread starts only after port_ is set and the socket is listening.
    thread_ = std::thread([this] { Serve(); });
}

RawServer::~RawServer() {
    Stop();
}

std::string RawServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> RawServer::Requests() {
    const std::lock_guard lock(mutex_);
    return requests_;
}

void RawServer::WaitForRequests(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return requests_.size() >= count; });
}

void RawServer::Stop() {
    {
        const std::lock_guard lock(mutex_);
        // A second Stop returns here, so the destructor after an explicit Stop does nothing.
        if (stopping_) {
            return;
        }
        stopping_ = true;
    }
    changed_.notify_all();
    ::shutdown(listenFd_, SHUT_RDWR);
    if (thread_.joinable()) {
        thread_.join();
    }
    // Only the accept thread appends to connections_, and it has been joined above, so this loop
    // does not race with it.
    for (auto& connection : connections_) {
        connection.join();
    }
    ::close(listenFd_);
}

void RawServer::Serve() {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            // A connection accepted after Stop began is closed and not handled.
            if (stopping_) {
                ::close(fd);
                return;
            }
        }
        connections_.emplace_back([this, fd] { HandleConnection(fd); });
    }
}

void RawServer::HandleConnection(int fd) {
    std::string request;
    char buffer[4096];
    std::size_t headEnd = std::string::npos;
    while (true) {
        if (headEnd == std::string::npos) {
            headEnd = request.find("\r\n\r\n");
        }
        // The loop ends once the buffer holds the head, its 4-byte blank line and the declared
        // body. For example, headEnd 40 and Content-Length 5 need 49 bytes.
        if (headEnd != std::string::npos &&
            request.size() >= headEnd + 4 + ContentLength(request.substr(0, headEnd + 2))) {
            break;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // If the peer closes or an error occurs, the request keeps whatever arrived.
        if (n <= 0) {
            break;
        }
        request.append(buffer, static_cast<std::size_t>(n));
    }
    {
        const std::lock_guard lock(mutex_);
        // The request is recorded before the handler runs, so WaitForRequests may return while the
        // reply is still being sent.
        requests_.push_back(request);
    }
    changed_.notify_all();
    handler_(RawExchange{*this, fd, request});
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

std::string Reply(const std::string& status, const std::string& headers, const std::string& body) {
    return "HTTP/1.0 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

} // namespace ranq::test
