#include "tests/checks/raw_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

namespace ranq::test {

RawHttpServer::RawHttpServer(std::string answer) : m_answer(std::move(answer)) {
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_listen, 16) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("raw server: cannot listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
}

RawHttpServer::~RawHttpServer() {
    // Shutting the listening socket down wakes the blocked accept().
    ::shutdown(m_listen, SHUT_RDWR);
    m_thread.join();
    ::close(m_listen);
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
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < (1U << 20)) {
            const ssize_t got = ::recv(connection, buffer.data(), buffer.size(), 0);
            if (got <= 0) {
                break;
            }
            head.append(buffer.data(), static_cast<std::size_t>(got));
        }
        {
            const std::lock_guard lock(m_mutex);
            m_requestLines.push_back(head.substr(0, head.find("\r\n")));
        }
        std::size_t sent = 0;
        while (sent < m_answer.size()) {
            const ssize_t put =
                ::send(connection, m_answer.data() + sent, m_answer.size() - sent, MSG_NOSIGNAL);
            if (put <= 0) {
                break;
            }
            sent += static_cast<std::size_t>(put);
        }
        ::shutdown(connection, SHUT_WR);
        ::close(connection);
    }
}

} // namespace ranq::test
