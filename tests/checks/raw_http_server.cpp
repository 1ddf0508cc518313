#include "tests/checks/raw_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

namespace ranq::test {

namespace {

// A TCP socket bound to a free port of 127.0.0.1, listening when asked; its port in `port`.
int BoundSocket(bool listening, int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname reads back below.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    // If any step fails, the socket is closed before throwing.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        (listening && ::listen(fd, 16) != 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        throw std::runtime_error("raw server: cannot bind to 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

RawHttpServer::RawHttpServer(std::string answer)
    : RawHttpServer(std::vector<std::string>{std::move(answer)}, true) {}

RawHttpServer::RawHttpServer(std::vector<std::string> answers) : RawHttpServer(std::move(answers), false) {}

RawHttpServer::RawHttpServer(std::vector<std::string> answers, bool repeat)
    : m_answers(std::move(answers)), m_repeat(repeat) {
    m_listen = BoundSocket(true, m_port);
    m_thread = std::thread([this] { Serve(); });
}

RawHttpServer::~RawHttpServer() {
    // Shutting the listening socket down wakes the blocked accept().
    ::shutdown(m_listen, SHUT_RDWR);
    m_thread.join();
    ::close(m_listen);
}

void RawHttpServer::Restart(std::vector<std::string> answers) {
    const std::lock_guard lock(m_mutex);
    m_answers = std::move(answers);
    m_served = 0;
    m_requestLines.clear();
}

std::vector<std::string> RawHttpServer::RequestLines() const {
    const std::lock_guard lock(m_mutex);
    return m_requestLines;
}

void RawHttpServer::Serve() {
    for (;;) {
        const int connection = ::accept(m_listen, nullptr, nullptr);
        if (connection < 0) {
            return;
        }
        std::string head;
        std::array<char, 4096> buffer{};
        // Reads until the blank line that ends the head, the peer stops sending, or 1 MiB has
        // arrived; any body is left unread.
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < (1U << 20)) {
            const ssize_t got = ::recv(connection, buffer.data(), buffer.size(), 0);
            if (got <= 0) {
                break;
            }
            head.append(buffer.data(), static_cast<std::size_t>(got));
        }
        std::string answer;
        {
            const std::lock_guard lock(m_mutex);
            m_requestLines.push_back(head.substr(0, head.find("\r\n")));
            // A repeating server always sends answer 0. Otherwise m_served picks the next answer,
            // and past the end of the list `answer` stays empty.
            const std::size_t index = m_repeat ? 0 : m_served++;
            if (index < m_answers.size()) {
                answer = m_answers[index];
            }
        }
        std::size_t sent = 0;
        while (sent < answer.size()) {
            // MSG_NOSIGNAL keeps a client that has already gone away from raising SIGPIPE.
            const ssize_t put = ::send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (put <= 0) {
                break;
            }
            sent += static_cast<std::size_t>(put);
        }
        ::shutdown(connection, SHUT_WR);
        ::close(connection);
    }
}

SilentListener::SilentListener() {
    m_socket = BoundSocket(true, m_port);
}

SilentListener::~SilentListener() {
    ::close(m_socket);
}

RefusingPort::RefusingPort() {
    m_socket = BoundSocket(false, m_port);
}

RefusingPort::~RefusingPort() {
    ::close(m_socket);
}

} // namespace ranq::test
