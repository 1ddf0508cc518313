/*
 * Implements the shared test helpers. Compress frames data for the two encodings the engine must
 * undo. Two sample lists pair a refusal page or a redirect target with the kind of page the engine
 * must name. RecordingServer registers one catch-all handler on a LoopbackServer. That handler
 * logs each request's target and User-Agent under a mutex, then hands the request to whatever
 * responder is current, and SetResponder or AnswerWith can swap that responder at any time.
 */
#include "tests/checks/test_pages.h"

#include "util/compressed_body.h"

namespace ranq::test {

// Only the second argument of CompressBody differs between the two framings; the third stays 1 for
// both.
std::string Compress(const std::string& data, bool gzip) {
    return CompressBody(data, gzip ? 31 : 15, 1);
}

// The mixed-case "ID" and "Captcha-Form" sample must still be taken for a captcha page. The two
// title samples carry the same kind of title as raw bytes in the two encodings their names give.
std::vector<BlockSample> BlockedPageSamples() {
    return {
        {"google sorry page",
         "<html><body><div id=\"infoDiv\">Our systems have detected unusual traffic from your computer "
         "network.</div><form id=\"captcha-form\" action=\"index\" method=\"post\">"
         "<div class=\"g-recaptcha\" data-sitekey=\"k\"></div></form></body></html>",
         "unusual-traffic page"},
        {"recaptcha form",
         "<form action=\"/verify\"><div class=\"g-recaptcha\" data-sitekey=\"k\"></div></form>",
         "captcha page"},
        {"captcha form id", "<form ID=\"Captcha-Form\" method=\"post\"><img src=\"/img?x\"></form>",
         "captcha page"},
        {"captcha input", "<form><input type=\"text\" name=\"captcha\"><input type=\"submit\"></form>",
         "captcha page"},
        {"google script redirect",
         "<html><noscript><meta content=\"0;url=/httpservice/retry/enablejs?sei=abc\" "
         "http-equiv=\"refresh\"></noscript></html>",
         "enable-JavaScript page"},
        {"enable javascript notice", "<noscript>Please enable JavaScript to continue.</noscript>",
         "enable-JavaScript page"},
        {"baidu security check in GBK",
         "<html><head><title>\xB0\xD9\xB6\xC8\xB0\xB2\xC8\xAB\xD1\xE9\xD6\xA4</title></head></html>",
         "security-check page"},
        {"baidu security check in UTF-8",
         "<title>\xE7\x99\xBE\xE5\xBA\xA6\xE5\xAE\x89\xE5\x85\xA8\xE9\xAA\x8C\xE8\xAF\x81</title>",
         "security-check page"},
    };
}

// These are full redirect targets rather than pages; "some captcha" puts the marker in upper case
// inside an otherwise plain path.
std::vector<BlockSample> BlockedRedirectSamples() {
    return {
        {"google consent",
         "https://consent.google.com/ml?continue=https://www.google.com/search%3Fq%3Dx&gl=DE",
         "consent page"},
        {"baidu security check", "https://wappass.baidu.com/static/captcha/tuxing.html?ak=k&backurl=x",
         "security-check page"},
        {"google sorry", "https://www.google.com/sorry/index?continue=https://www.google.com/search",
         "captcha page"},
        {"some captcha", "http://example.com/verify/CAPTCHA?x=1", "captcha page"},
        {"google script redirect", "https://www.google.com/httpservice/retry/enablejs?sei=abc",
         "enable-JavaScript page"},
    };
}

RecordingServer::RecordingServer() {
    // The pattern ".*" matches every path, so no request goes unrecorded.
    m_server.server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        // The responder is copied under the lock and run outside it. A slow responder thus does
        // not block SetResponder or Requests, and a replacement during a request does not destroy
        // the function being run.
        Responder responder;
        {
            const std::lock_guard lock(mutex_);
            seen_.push_back({request.target, request.get_header_value("User-Agent")});
            responder = m_responder;
        }
        // Without a responder, every request gets 404 but is still recorded.
        if (responder) {
            responder(request, response);
        } else {
            response.status = 404;
        }
    });
    // Starting after the handler is registered means even the first request is recorded.
    m_server.Start();
}

// The swap is taken under the same mutex the handler copies under, so a request sees either the
// old or the new responder whole.
void RecordingServer::SetResponder(Responder responder) {
    const std::lock_guard lock(mutex_);
    m_responder = std::move(responder);
}

void RecordingServer::AnswerWith(std::string body, std::string encoding) {
    // The lambda owns moved copies of body and encoding, so they outlive this call.
    SetResponder([body = std::move(body), encoding = std::move(encoding)](const httplib::Request&,
                                                                          httplib::Response& response) {
        // An opaque type keeps the server from compressing the answer on its own.
        response.set_content(body, "application/octet-stream");
        // An empty encoding sends no Content-Encoding header at all.
        if (!encoding.empty()) {
            response.set_header("Content-Encoding", encoding);
        }
    });
}

// This returns a copy taken under the lock, so the caller can read it while requests keep
// arriving.
std::vector<RecordingServer::Seen> RecordingServer::Requests() const {
    const std::lock_guard lock(mutex_);
    return seen_;
}

// Only the log is cleared; the current responder stays.
void RecordingServer::ClearRequests() {
    const std::lock_guard lock(mutex_);
    seen_.clear();
}

} // namespace ranq::test
