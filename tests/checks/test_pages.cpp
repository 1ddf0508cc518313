#include "tests/checks/test_pages.h"

#include <zlib.h>

#include <array>

namespace ranq::test {

std::string Compress(const std::string& data, bool gzip) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out;
    std::array<unsigned char, 64 * 1024> chunk{};
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = chunk.data();
        stream.avail_out = static_cast<uInt>(chunk.size());
        status = deflate(&stream, Z_FINISH);
        out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - stream.avail_out);
    }
    deflateEnd(&stream);
    return out;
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
