// Helpers shared by the check engine's tests: encoding answers and a recording loopback server.
#pragma once

#include "tests/support/loopback_server.h"

#include <httplib.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ranq::test {

// gzip (true) or zlib-wrapped deflate (false) bytes of `data`.
[[nodiscard]] std::string Compress(const std::string& data, bool gzip);

// A loopback server that records every request it gets and answers through a replaceable function.
class RecordingServer {
public:
    using Responder = std::function<void(const httplib::Request&, httplib::Response&)>;
    struct Seen {
        std::string target; // request target as sent: path and query, still percent-encoded
        std::string userAgent;
    };

    RecordingServer();
    void SetResponder(Responder responder);
    // Answers every request with status 200, `body` and, when not empty, that Content-Encoding.
    void AnswerWith(std::string body, std::string encoding = {});
    [[nodiscard]] std::vector<Seen> Requests() const;
    void ClearRequests();
    [[nodiscard]] std::string HostPort() const { return m_server.HostPort(); }
    [[nodiscard]] std::string Url(const std::string& path) const { return m_server.Url(path); }

private:
    mutable std::mutex m_mutex;
    Responder m_responder;
    std::vector<Seen> m_seen;
    LoopbackServer m_server;
};

} // namespace ranq::test
