#include "tests/checks/test_pages.h"

#include "util/compressed_body.h"

namespace ranq::test {

std::string Compress(const std::string& data, bool gzip) {
    return CompressBody(data, gzip ? 31 : 15, 1);
}

RecordingServer::RecordingServer() {
    m_server.server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        Responder responder;
        {
            const std::lock_guard lock(m_mutex);
            m_seen.push_back({request.target, request.get_header_value("User-Agent")});
            responder = m_responder;
        }
        if (responder) {
            responder(request, response);
        } else {
            response.status = 404;
        }
    });
    m_server.Start();
}

void RecordingServer::SetResponder(Responder responder) {
    const std::lock_guard lock(m_mutex);
    m_responder = std::move(responder);
}

void RecordingServer::AnswerWith(std::string body, std::string encoding) {
    SetResponder([body = std::move(body), encoding = std::move(encoding)](const httplib::Request&,
                                                                          httplib::Response& response) {
        // An opaque type keeps the server from compressing the answer on its own.
        response.set_content(body, "application/octet-stream");
        if (!encoding.empty()) {
            response.set_header("Content-Encoding", encoding);
        }
    });
}

std::vector<RecordingServer::Seen> RecordingServer::Requests() const {
    const std::lock_guard lock(m_mutex);
    return m_seen;
}

void RecordingServer::ClearRequests() {
    const std::lock_guard lock(m_mutex);
    m_seen.clear();
}

} // namespace ranq::test
