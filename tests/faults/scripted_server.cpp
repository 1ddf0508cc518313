#include "tests/faults/scripted_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace ranq::test {
namespace {

// The request head, read until the blank line, the peer closing, 64 KB, or the server stopping.
std::string ReadRequestHead(int fd, const std::function<bool()>& stopping) {
    std::string head;
    char buffer[4096];
    // The size check runs before each append, so a head without a blank line can grow to just
    // under 64 KB plus one 4096-byte read.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 && !stopping()) {
        pollfd p{fd, POLLIN, 0};
        // The 100 ms poll time-out lets the loop check stopping again at least that often, so a
        // silent client cannot hold up Stop.
        const int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready <= 0) {
            continue;
        }
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            break;
        }
        head.append(buffer, static_cast<std::size_t>(got));
    }
    return head;
}

} // namespace

ScriptedServer::ScriptedServer(Handler handler) : handler_(std::move(handler)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        throw std::runtime_error("scripted server: no socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname then reads it back into port_.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 16) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("scripted server: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
}

ScriptedServer::~ScriptedServer() {
    Stop();
}

std::string ScriptedServer::HostPort() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::string ScriptedServer::Url(const std::string& path) const {
    return "http://" + HostPort() + path;
}

void ScriptedServer::WaitUntilStopping() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopping_; });
}

void ScriptedServer::WaitUntilStalled() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stalled_ || stopping_; });
}

void ScriptedServer::NotifyStalled() {
    {
        std::lock_guard lock(mutex_);
        stalled_ = true;
    }
    changed_.notify_all();
}

void ScriptedServer::Stop() {
    {
        std::lock_guard lock(mutex_);
        // A second Stop, such as the destructor's after an explicit call, finds the thread already
        // joined and returns.
        if (stopping_ && !thread_.joinable()) {
            return;
        }
        stopping_ = true;
    }
    changed_.notify_all();
    if (listenFd_ >= 0) {
        // Wakes the accept below.
        ::shutdown(listenFd_, SHUT_RDWR);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
}

bool ScriptedServer::SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail and return false instead of raising
        // SIGPIPE.
        const ssize_t wrote = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

void ScriptedServer::Run() {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        bool stopping = false;
        {
            std::lock_guard lock(mutex_);
            stopping = stopping_;
        }
        if (fd < 0) {
            // After Stop's shutdown, accept fails and stopping ends the loop; EINTR and
            // ECONNABORTED only retry.
            if (stopping || (errno != EINTR && errno != ECONNABORTED)) {
                return;
            }
            continue;
        }
        // A connection accepted while Stop is under way is closed without reaching the handler or
        // the count.
        if (stopping) {
            ::close(fd);
            return;
        }
        ++connections_;
        const std::string request = ReadRequestHead(fd, [this] {
            std::lock_guard lock(mutex_);
            return stopping_;
        });
        handler_(*this, fd, request);
        ::close(fd);
    }
}

} // namespace ranq::test
