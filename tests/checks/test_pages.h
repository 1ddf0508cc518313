// Helpers shared by the check engine's tests: encoding answers and a recording loopback server.
#pragma once

#include "checks/query_outcome.h"
#include "tests/support/loopback_server.h"

#include <httplib.h>

#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace ranq {

// Readable failure messages for outcomes.
inline void PrintTo(const QueryOutcome& outcome, std::ostream* out) {
    *out << "{" << (outcome.kind == Outcome::Unknown ? "unknown" : OutcomeName(outcome.kind)) << ", \""
         << outcome.detail << "\"}";
}
inline void PrintTo(const QueryResult& result, std::ostream* out) {
    *out << "{\"" << result.text << "\", ";
    PrintTo(result.outcome, out);
    *out << "}";
}

} // namespace ranq

namespace ranq::test {

// gzip (true) or zlib-wrapped deflate (false) bytes of `data`.
[[nodiscard]] std::string Compress(const std::string& data, bool gzip);

// A page, or an address a redirect leads to, by which a service refuses scripts, and what the engine
// must take it for. Together the samples show every marker of the engine's table.
struct BlockSample {
    const char* name;
    std::string text;
    std::string_view what;
};
[[nodiscard]] std::vector<BlockSample> BlockedPageSamples();
[[nodiscard]] std::vector<BlockSample> BlockedRedirectSamples();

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
    mutable std::mutex mutex_;
    Responder m_responder;
    std::vector<Seen> seen_;
    LoopbackServer m_server;
};

} // namespace ranq::test
