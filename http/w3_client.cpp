/*
 * Connects, sends requests and reads responses for W3Client over the inet layer. Connect splits
 * the URL in ConnectUrl and passes the parts to the virtual ConnectServer, which reaches
 * OpenServer; that opens the session, then the connection, and on success stores host, port, kind
 * and credentials and empties cookies and form fields. Request clears the failure state and
 * dispatches to a per-kind method; each one opens its handle through PrepareRequest before
 * sending. Response and the Query methods then read the body and headers of that request handle.
 * Every failure can reach a process-wide trace sink that is guarded by one mutex.
 */
#include "http/w3_client.h"

#include "http/response_head.h"
#include "util/text_utils.h"

#include <array>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>

namespace ranq {

namespace {

// The result buffers of QueryContentType and QueryHeader: shared by every client of a thread, one set
// per thread, so that clients on several threads at once never read each other's headers.
constexpr std::uint32_t kHeaderBufferSize = 1024;
thread_local std::array<char, kHeaderBufferSize> g_contentTypeBuffer{};
thread_local std::array<char, kHeaderBufferSize> g_headerBuffer{};

// Longest host, user, password or scheme a connect accepts.
constexpr std::size_t kMaxComponentLength = 1023;

// Function-local statics are built on first use. The same mutex is held while the sink runs, so a
// sink must not call SetTraceSink or cause another trace.
std::mutex& TraceMutex() {
    static std::mutex mutex;
    return mutex;
}
TraceSink& Sink() {
    static TraceSink sink;
    return sink;
}

// The boundary in this header must match FormBoundary, which RequestPostMultipart passes to
// BuildMultipartBody.
constexpr std::string_view kMultipartContentType =
    "Content-Type: multipart/form-data; boundary=--MULTI-PARTS-FORM-DATA-BOUNDARY\r\n";
constexpr std::string_view kFormContentType = "Content-Type: application/x-www-form-urlencoded\r\n";
constexpr std::string_view kAcceptHeader = "Accept: */*\r\n";

// The kind cast from -1 in ConnectUrl fails this test, so an unknown scheme ends as a connect
// failure.
bool ValidKind(ServiceKind kind) {
    return kind == ServiceKind::Ftp || kind == ServiceKind::Http || kind == ServiceKind::Https;
}

} // namespace

// The settings object lives as long as the client and is handed to each OpenSession, so the
// setters may run before any connect.
W3Client::W3Client() : settings_(std::make_shared<inet::TransferSettings>()) {}

W3Client::~W3Client() = default;

void W3Client::SetTraceSink(TraceSink sink) {
    const std::lock_guard lock(TraceMutex());
    Sink() = std::move(sink);
}

void W3Client::TraceFailure(std::string_view host, std::int32_t port, ServiceKind kind, std::string_view path,
                            std::string_view message) {
    const std::lock_guard lock(TraceMutex());
    if (Sink()) {
        Sink()(TraceRecord{std::string(host), port, kind, std::string(path), std::string(message)});
    }
}

// Returns false so that callers can write `return Fail(...)`.
bool W3Client::Fail(std::string_view message) {
    lastFailure_ = std::string(message);
    return false;
}

// The lambda runs inside ConnectUrl, so agent only has to stay valid for this call. ConnectServer
// is virtual, so a derived class can redirect it.
bool W3Client::Connect(const char* url, const char* user, const char* password, const char* agent) {
    return ConnectUrl(url, user, password,
                      [this, agent](const char* host, std::int32_t port, const char* useUser,
                                    const char* usePassword, ServiceKind kind) {
                          return ConnectServer(host, port, useUser, usePassword, kind, agent);
                      });
}

bool W3Client::ConnectUrl(const char* url, const char* user, const char* password,
                          const ServerConnector& connect) {
    // A null URL is split as an empty one.
    const UrlParts parts = SplitUrl(url != nullptr ? url : "");
    // A scheme that names no service leaves the kind unknown, which the connect refuses.
    auto kind = static_cast<ServiceKind>(-1);
    // A scheme longer than the limit matches nothing and keeps the unknown kind.
    if (parts.scheme.size() <= kMaxComponentLength) {
        // These are prefix tests, so "https" must be tried before "http". For example, "HTTPS"
        // gives Https, while "httpx" gives Http.
        if (StartsWithIgnoringAsciiCase(parts.scheme, "https")) {
            kind = ServiceKind::Https;
        } else if (StartsWithIgnoringAsciiCase(parts.scheme, "http")) {
            kind = ServiceKind::Http;
        } else if (StartsWithIgnoringAsciiCase(parts.scheme, "ftp")) {
            kind = ServiceKind::Ftp;
        }
    }
    // Stored before connecting, so even a failed connect replaces the current path.
    currentPath_ = parts.path;
    // An explicit argument wins over the URL; an empty URL user or password becomes null. These
    // pointers view parts, which outlives the connect call.
    const char* useUser = user != nullptr ? user : (parts.user.empty() ? nullptr : parts.user.c_str());
    const char* usePassword =
        password != nullptr ? password : (parts.password.empty() ? nullptr : parts.password.c_str());
    return connect(parts.host.c_str(), parts.port, useUser, usePassword, kind);
}

bool W3Client::ConnectServer(const char* host, std::int32_t port, const char* user, const char* password,
                             ServiceKind kind, const char* agent) {
    // Synchronous mode: no session flags, no status callback and no connection context.
    return OpenServer(host, port, user, password, kind, agent, 0, nullptr, nullptr);
}

bool W3Client::OpenServer(const char* host, std::int32_t port, const char* user, const char* password,
                          ServiceKind kind, const char* agent, std::uint32_t sessionFlags,
                          inet::StatusCallback callback, void* context) {
    const std::string_view hostText = host != nullptr ? host : "";
    std::optional<std::string_view> failure;
    // Any exception thrown inside the library layer ends on the failure path below.
    try {
        session_ = inet::OpenSession(agent != nullptr ? agent : "", inet::kOpenTypePreconfig, sessionFlags,
                                     settings_);
        if (!session_.IsOpen()) {
            failure = "open internet failed...";
        } else {
            // Installed before the connection is opened, so the connection's events already reach
            // the callback.
            if (callback) {
                inet::SetStatusCallback(session_, std::move(callback));
            }
            // Checked only after the session is open; a rejected argument still closes that
            // session below.
            const std::int32_t usePort = port != 0 ? port : DefaultPort(kind);
            const auto tooLong = [](const char* text) {
                return text != nullptr && std::strlen(text) > kMaxComponentLength;
            };
            // For example, port 0 for Https takes DefaultPort(Https), whereas 70000 or -1 is
            // refused.
            if (!ValidKind(kind) || usePort <= 0 || usePort > 65535 ||
                hostText.size() > kMaxComponentLength || tooLong(user) || tooLong(password)) {
                failure = "connect failed...";
            } else {
                // HTTPS uses the HTTP service; PrepareRequest adds the secure flag to each
                // request.
                const std::uint32_t service =
                    kind == ServiceKind::Ftp ? inet::kServiceFtp : inet::kServiceHttp;
                const std::uint32_t flags = kind == ServiceKind::Ftp ? inet::kFlagPassive : 0;
                connection_ = inet::OpenConnection(session_, hostText, static_cast<std::uint16_t>(usePort),
                                                   user, password, service, flags, context);
                // Any nonzero result from AttemptConnect counts as a failure, as does a connection
                // handle that did not open.
                if (!connection_.IsOpen() || inet::AttemptConnect(0) != 0) {
                    failure = "connect failed...";
                } else {
                    // The state is stored only on success. A null user or password keeps the value
                    // left by an earlier connect.
                    host_ = std::string(hostText);
                    port_ = usePort;
                    kind_ = kind;
                    if (user != nullptr) {
                        user_ = user;
                    }
                    if (password != nullptr) {
                        password_ = password;
                    }
                    // Each successful connect starts with no cookies and no form fields.
                    ClearCookies();
                    ClearPostArguments();
                    return true;
                }
            }
        }
    } catch (...) {
        failure = "unknown exception...";
    }
    // Every path to this point has set failure, since success returns early. The trace gets the
    // port as passed, not the defaulted one, and an empty path.
    connection_.Close();
    session_.Close();
    TraceFailure(hostText, port, kind, {}, *failure);
    return false;
}

void W3Client::Close() {
    request_.Close();
    connection_.Close();
    session_.Close();
}

bool W3Client::IsConnected() const {
    return session_.IsOpen() && connection_.IsOpen();
}

std::string W3Client::CookieUrl(std::string_view path) const {
    std::string url;
    if (kind_ == ServiceKind::Http) {
        url = "http://";
    } else if (kind_ == ServiceKind::Https) {
        url = "https://";
    }
    url += host_;
    if (!(kind_ == ServiceKind::Http && port_ == 80) && !(kind_ == ServiceKind::Https && port_ == 443)) {
        // Two appends rather than `":" + std::to_string(...)`, which GCC 12 flags with a false -Wrestrict.
        url += ':';
        url += std::to_string(port_);
    }
    url += path;
    return url;
}

bool W3Client::PrepareRequest(const char* path, const char* referrer, RequestKind kind, void* context) {
    // A request needs an open connection; HasRequest and LastError are left untouched here.
    if (!connection_.IsOpen()) {
        return Fail("handle not opened...");
    }
    const bool post = kind == RequestKind::Post || kind == RequestKind::PostMultipart;
    // Every request skips cache writes. POSTs also keep the connection and submit forms, and HTTPS
    // adds the secure flag whatever the verb.
    std::uint32_t flags = inet::kFlagNoCacheWrite;
    if (post) {
        flags |= inet::kFlagKeepConnection | inet::kFlagFormsSubmit;
    }
    if (kind_ == ServiceKind::Https) {
        flags |= inet::kFlagSecure;
    }
    static constexpr std::array<const char*, 1> kAcceptTypes{"*/*"};
    const char* verb = kind == RequestKind::Head ? "HEAD" : (post ? "POST" : "GET");
    // Replaces any earlier request handle; on failure request_ stays closed and Request records
    // its error.
    request_ = inet::OpenRequest(connection_, verb, path, "HTTP/1.0", referrer, kAcceptTypes, flags, context);
    if (!request_.IsOpen()) {
        return Fail("request failed...");
    }
    // Any Accept header the library would send is replaced, whereas the multipart Content-Type is
    // only added when none is present.
    if (!inet::AddRequestHeader(request_, kAcceptHeader, inet::kAddHeaderReplace)) {
        return Fail("additional header failed...");
    }
    if (kind == RequestKind::PostMultipart &&
        !inet::AddRequestHeader(request_, kMultipartContentType, inet::kAddHeaderAddIfNew)) {
        return Fail("additional header failed...");
    }
    // Each cookie is attached for the URL of this path, so the cookie list is sent again with
    // every request.
    if (!cookies_.empty()) {
        const std::string url = CookieUrl(path);
        for (const auto& cookie : cookies_) {
            if (!inet::SetCookie(request_, url, cookie->name, cookie->value)) {
                return Fail("add cookie failed...");
            }
        }
    }
    return true;
}

bool W3Client::RequestWithoutBody(const char* path, const char* referrer, RequestKind kind) {
    if (!PrepareRequest(path, referrer, kind)) {
        return false;
    }
    if (!inet::SendRequest(request_, {}, {})) {
        return Fail("request failed...");
    }
    return true;
}

bool W3Client::RequestGet(const char* path, const char* referrer) {
    return RequestWithoutBody(path, referrer, RequestKind::Get);
}

bool W3Client::RequestHead(const char* path, const char* referrer) {
    return RequestWithoutBody(path, referrer, RequestKind::Head);
}

bool W3Client::RequestPost(const char* path, const char* referrer) {
    if (!PrepareRequest(path, referrer, RequestKind::Post)) {
        return false;
    }
    // One extra byte holds the zero that BuildUrlEncodedBody writes. Only bodyLength bytes are
    // sent, so the zero is not. With no fields the buffer is one byte and the body is empty.
    const std::uint32_t length = PostArgumentsLength();
    std::string body(static_cast<std::size_t>(length) + 1, '\0');
    const std::uint32_t bodyLength = BuildUrlEncodedBody(body.data(), length + 1);
    // A redirect that needs confirmation still counts as a sent request.
    if (!inet::SendRequest(request_, kFormContentType, std::string_view(body.data(), bodyLength)) &&
        request_.LastError() != inet::ErrorCode::RedirectNeedsConfirmation) {
        return Fail("request failed...");
    }
    return true;
}

bool W3Client::RequestPostMultipart(const char* path, const char* referrer) {
    if (!PrepareRequest(path, referrer, RequestKind::PostMultipart)) {
        return false;
    }
    BodyBuffer body;
    const std::size_t length = BuildMultipartBody(body, FormBoundary);
    // The limit keeps the cast to 32 bits below lossless and the Content-Length text within range.
    if (length > INT32_MAX) {
        return Fail("request failed");
    }
    // The length header must be added before BeginSendRequest, since the body is then written raw.
    const std::string contentLength = "Content-Length: " + std::to_string(length) + "\r\n";
    if (!inet::AddRequestHeader(request_, contentLength, inet::kAddHeaderAddIfNew)) {
        return Fail("additional header failed...");
    }
    std::uint32_t written = 0;
    if (!inet::BeginSendRequest(request_) ||
        !inet::WriteData(request_, body.get(), static_cast<std::uint32_t>(length), &written) ||
        !inet::EndRequest(request_)) {
        return Fail("request failed");
    }
    return true;
}

bool W3Client::Request(const char* path, RequestKind kind, const char* referrer) {
    // A null path requests the root "/".
    const char* usePath = path != nullptr ? path : "/";
    // Cleared first, so LastFailure and LastError describe only this call.
    lastFailure_.clear();
    lastError_ = inet::ErrorCode::None;
    bool ok = false;
    try {
        // A value outside the four kinds matches no case: ok stays false with no message, so
        // nothing is traced.
        switch (kind) {
        case RequestKind::Get:
            ok = RequestGet(usePath, referrer);
            break;
        case RequestKind::Post:
            ok = RequestPost(usePath, referrer);
            break;
        case RequestKind::PostMultipart:
            ok = RequestPostMultipart(usePath, referrer);
            break;
        case RequestKind::Head:
            ok = RequestHead(usePath, referrer);
            break;
        }
    } catch (...) {
        ok = false;
        lastFailure_ = "unknown exception...";
    }
    // The current path changes only on success, and Response traces its failures with it.
    if (ok) {
        currentPath_ = usePath;
        return true;
    }
    // When the request handle reports nothing but the connection is closed, the error becomes
    // InvalidHandle.
    lastError_ = request_.LastError();
    if (lastError_ == inet::ErrorCode::None && !connection_.IsOpen()) {
        lastError_ = inet::ErrorCode::InvalidHandle;
    }
    // Every failure closes the request handle, so HasRequest is false afterwards.
    request_.Close();
    if (!lastFailure_.empty()) {
        TraceFailure(host_, port_, kind_, usePath, lastFailure_);
    }
    return false;
}

// A read that succeeds with 0 bytes is the end of the body and sets no failure. A null buffer, a
// failed read or a missing handle fills LastFailure and LastError instead.
std::uint32_t W3Client::Response(char* buffer, std::uint32_t size) {
    std::string_view failure;
    inet::ErrorCode error = inet::ErrorCode::InvalidHandle;
    try {
        if (!request_.IsOpen()) {
            failure = "connection failed...";
        } else {
            std::uint32_t read = 0;
            if (buffer != nullptr && inet::ReadData(request_, buffer, size, &read)) {
                return read;
            }
            failure = "response failed...";
            error = request_.LastError();
        }
    } catch (...) {
        failure = "unknown exception...";
    }
    // Kept, so that the caller can tell a body that broke off from one that ended.
    lastFailure_ = std::string(failure);
    // A failure is never recorded as None; a library error of None becomes ConnectionAborted.
    lastError_ = error != inet::ErrorCode::None ? error : inet::ErrorCode::ConnectionAborted;
    // Closed on failure, so any later read reports "connection failed..." with InvalidHandle.
    request_.Close();
    TraceFailure(host_, port_, kind_, currentPath_, failure);
    return 0;
}

// length enters as the buffer's room and leaves as what was stored.
bool W3Client::QueryInto(std::uint32_t level, char* buffer, std::uint32_t& length, std::uint32_t* index,
                         std::string_view failure) {
    if (!inet::QueryInfo(request_, level, buffer, &length, index)) {
        TraceFailure(host_, port_, kind_, currentPath_, failure);
        return false;
    }
    return true;
}

std::int32_t W3Client::QueryStatusCode() {
    std::array<char, kHeaderBufferSize> text{};
    std::uint32_t length = kHeaderBufferSize;
    // The number is read from the text of the status-code query, not from a binary form.
    if (!QueryInto(inet::kQueryStatusCode, text.data(), length, nullptr, "query status code failed...")) {
        return 404;
    }
    return inet::LeadingNumber(text.data());
}

std::int32_t W3Client::QueryContentLength() {
    std::array<char, kHeaderBufferSize> text{};
    std::uint32_t length = kHeaderBufferSize;
    if (!QueryInto(inet::kQueryContentLength, text.data(), length, nullptr,
                   "query content-length failed...")) {
        // A failed query and a Content-Length of zero both give 0.
        return 0;
    }
    return inet::LeadingNumber(text.data());
}

const char* W3Client::QueryContentType() {
    // Zeroed before each query, so text left by an earlier, longer header does not show after the
    // new one.
    g_contentTypeBuffer.fill('\0');
    std::uint32_t length = kHeaderBufferSize;
    if (!QueryInto(inet::kQueryContentType, g_contentTypeBuffer.data(), length, nullptr,
                   "query content-type failed...")) {
        return nullptr;
    }
    return g_contentTypeBuffer.data();
}

const char* W3Client::QueryHeader(std::uint32_t level) {
    g_headerBuffer.fill('\0');
    std::uint32_t length = kHeaderBufferSize;
    if (!QueryInto(level, g_headerBuffer.data(), length, nullptr, "query Respose Head failed...")) {
        return nullptr;
    }
    return g_headerBuffer.data();
}

std::uint32_t W3Client::QueryCookie(char* buffer, std::uint32_t length, std::uint32_t index) {
    // The query overwrites stored, so the caller's length is kept apart from the returned length.
    std::uint32_t stored = length;
    return QueryInto(inet::kQuerySetCookie, buffer, stored, &index, "query cookie failed...") ? stored : 0;
}

std::uint32_t W3Client::QueryRawHeaders(char* buffer, std::uint32_t length) {
    std::uint32_t stored = length;
    // The raw headers report their failure with the cookie query's text.
    return QueryInto(inet::kQueryRawHeadersCrlf, buffer, stored, nullptr, "query cookie failed...") ? stored
                                                                                                    : 0;
}

// These setters write the shared settings object, which each later OpenSession receives.
void W3Client::SetAbortSignal(std::shared_ptr<const AbortSignal> signal) {
    settings_->abortSignal = std::move(signal);
}
void W3Client::SetConnectTimeoutMs(long ms) {
    settings_->connectTimeoutMs = ms;
}
void W3Client::SetStallTimeoutSeconds(long seconds) {
    settings_->stallTimeoutSeconds = seconds;
}
void W3Client::SetDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
    settings_->deadline = deadline;
}
void W3Client::SetCaFile(std::string path) {
    settings_->caFile = std::move(path);
}

} // namespace ranq
