/*
 * Implements a handle-based HTTP and FTP client over libcurl. A session holds the agent, async
 * flag, status callback and transfer settings shared by every handle under it, and a connection
 * adds host, port, login and service. Each request or FTP file is a transfer object that owns one
 * libcurl transfer. An HTTP request moves from Prepared, through CollectingBody when its body is
 * written piece by piece, to Sent; after that only its headers and data are read. Headers, cookies
 * and body are handed to libcurl only when the request is performed, and each call on an existing
 * transfer first joins any async layer thread.
 */
#include "http/internet_library.h"

#include "http/curl_transfer.h"
#include "http/ftp_path.h"
#include "http/response_head.h"
#include "util/text_utils.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>

namespace ranq::inet {

// Shared by a session and every handle opened under it.
struct SessionState {
    // Sent as the User-Agent of each request; OpenRequest refuses it if it holds a line break,
    // because it becomes a header value.
    std::string agent;
    // Set from kFlagAsync when the session opens; it decides whether sends run on a layer thread
    // and report IoPending.
    bool async = false;
    // Layer threads read it when a transfer completes, so a callback set later also reaches
    // handles already opened under the session.
    StatusCallback callback;
    // Never null: OpenSession puts in a default when none is given, and each transfer is built
    // from it.
    std::shared_ptr<TransferSettings> settings;
};

// Base of every kind of handle. InternetHandle owns one through HandleDeleter, and the functions
// below pick out the kind they need with dynamic_cast, so a handle of the wrong kind reads as
// null.
class HandleObject {
public:
    explicit HandleObject(std::shared_ptr<SessionState> session, void* context = nullptr)
        : session_(std::move(session)), context_(context) {}
    virtual ~HandleObject() = default;
    HandleObject(const HandleObject&) = delete;
    HandleObject& operator=(const HandleObject&) = delete;

    [[nodiscard]] const std::shared_ptr<SessionState>& session() const { return session_; }
    // Passed back unchanged as the first argument of the status callback.
    [[nodiscard]] void* context() const { return context_; }
    // Called by an explicit close, before destruction (an upload is finished then).
    virtual void OnClose() {}

private:
    std::shared_ptr<SessionState> session_;
    void* context_ = nullptr;
};

namespace {

// Carries only the shared state; connections and transfers hold their own reference to it, so the
// state lives on after the session handle is closed.
class SessionObject final : public HandleObject {
public:
    using HandleObject::HandleObject;
};

class ConnectionObject final : public HandleObject {
public:
    ConnectionObject(std::shared_ptr<SessionState> session, void* context)
        : HandleObject(std::move(session), context) {}
    // Kept without brackets; Origin adds them back for an IPv6 address.
    std::string host;
    std::uint16_t port = 0;
    std::optional<std::string> user;
    std::optional<std::string> password;
    // Either kServiceHttp or kServiceFtp; OpenRequest accepts only HTTP connections and
    // FtpOpenFile only FTP ones.
    std::uint32_t service = kServiceHttp;
    std::uint32_t flags = 0;

    // "scheme://host:port" with an IPv6 address in brackets.
    [[nodiscard]] std::string Origin(bool secure) const {
        std::string origin = service == kServiceFtp ? "ftp://" : (secure ? "https://" : "http://");
        if (host.find(':') != std::string::npos && host.front() != '[') {
            origin.append("[").append(host).append("]");
        } else {
            origin += host;
        }
        // Appended piece by piece: GCC 12 misreads `":" + std::to_string(...)` (an insert at the front of
        // the temporary) as an overlapping memcpy and warns with -Wrestrict in optimised builds.
        origin += ':';
        origin += std::to_string(port);
        return origin;
    }
};

// Prepared until a send starts; CollectingBody between BeginSendRequest and EndRequest, while
// WriteData adds to the body; Sent once performed.
enum class SendState { Prepared, CollectingBody, Sent };

// An HTTP request or an FTP file: one transfer.
class TransferObject final : public HandleObject {
public:
    // The base takes a copy of session, not the moved pointer, because the base is built first and
    // the transfer member reads session->settings after it.
    TransferObject(std::shared_ptr<SessionState> session, void* context)
        : HandleObject(session, context), transfer(session->settings) {}
    ~TransferObject() override {
        // A transfer still running on the layer's thread is cut short before the handle goes.
        transfer.Cancel();
        // The join has to happen before the members are destroyed, because the thread's lambda
        // works on this object.
        Settle();
    }
    void OnClose() override {
        if (!isFtpWrite) {
            // Closing a request whose send is still pending cuts the transfer short.
            transfer.Cancel();
        }
        Settle();
        // The upload is finished only after the thread has been joined, so the two never drive the
        // transfer at once.
        if (isFtpWrite) {
            (void)transfer.FinishUpload();
        }
    }

    // Waits until the layer's thread has finished with this transfer, so that the caller's thread may
    // use it; the thread's report to the status callback has returned by then. A status callback that
    // calls back into its own handle does not wait for itself.
    void Settle() {
        // Joining a thread from inside itself throws std::system_error, which is why the thread id
        // is checked.
        if (worker.joinable() && worker.get_id() != std::this_thread::get_id()) {
            worker.join();
        }
    }
    // Runs the job on a fresh layer thread, then reports the completion with the job's result.
    template <typename Job> void Dispatch(Job job) {
        // Any earlier thread must be joined first, because assigning to a std::thread that is
        // still joinable calls std::terminate.
        Settle();
        worker = std::thread([this, job = std::move(job)] {
            const ErrorCode error = job();
            const auto& state = session();
            if (state->callback) {
                // The job's ErrorCode, cast to its number, is the callback's third argument.
                state->callback(context(), kStatusRequestComplete, static_cast<std::uint32_t>(error));
            }
        });
    }

    CurlTransfer transfer;
    // False for FTP files; the header, send and QueryInfo calls refuse any transfer where it is
    // false.
    bool isHttp = true;
    // True only for an FTP file opened for writing: WriteData uploads through it and ReadData
    // refuses it.
    bool isFtpWrite = false;
    std::string verb;
    // The first element is the lower-cased, trimmed name that AddHeaderLine matches on; the second
    // is the line exactly as it will be sent.
    std::vector<std::pair<std::string, std::string>> headerLines; // lower-case name, whole line
    // SetCookie builds it as "a=1; b=2", and it is sent whole as the Cookie value.
    std::string cookies;
    // Must not change during the send, since CURLOPT_POSTFIELDS points into it; WriteData appends
    // to it only before the state becomes Sent.
    std::string body;
    SendState state = SendState::Prepared;
    std::thread worker;
};

// A host is one name or address: nothing that would end or change the authority of a URL.
bool IsPlainHost(std::string_view host) {
    if (host.empty()) {
        return false;
    }
    // Example: "example.org" and "[::1]" pass, while "user@host" or "host/x" is refused, since '@'
    // would start a login and '/' a path.
    return std::none_of(host.begin(), host.end(), [](unsigned char c) {
        return c <= 0x20 || c == 0x7F || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\';
    });
}

// Control bytes and spaces cannot travel in a request line: they are percent-encoded, the rest stays.
std::string RequestPath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Example: "a b" becomes "/a%20b", while "/x?y=1" stays as given, query included.
    if (path.empty() || path.front() != '/') {
        out += '/';
    }
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7F) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// CR or LF would end a header line or an FTP command and start one of the sender's choosing; a NUL would
// cut it short.
bool BreaksLine(std::string_view value) {
    // The view is built with an explicit length of 3 so that the NUL is among the searched bytes;
    // a plain literal would stop before it.
    return value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

template <typename T> T* As(const InternetHandle& handle) {
    // A dynamic_cast of a null pointer also gives null, so an empty handle and a handle of another
    // kind fail the same checks.
    return dynamic_cast<T*>(handle.object());
}

// The transfer of the handle, once no layer thread works on it any more.
TransferObject* Settled(const InternetHandle& handle) {
    auto* object = As<TransferObject>(handle);
    if (object != nullptr) {
        // Callers take this before reading or changing the transfer, so a pending async send has
        // finished first.
        object->Settle();
    }
    return object;
}

// Sends the request and waits for the response headers; the failure's reason on failure.
ErrorCode PerformTransfer(TransferObject& request) {
    CURL* easy = request.transfer.easy();
    for (const auto& entry : request.headerLines) {
        // Headers reach libcurl only here, at send time, so every line added up to EndRequest goes
        // out.
        if (!request.transfer.AddHeader(entry.second.c_str())) {
            return ErrorCode::OutOfMemory;
        }
    }
    // No interim 100-continue round trip: the body follows the headers at once.
    if (request.verb == "POST" && !request.transfer.AddHeader("Expect:")) {
        return ErrorCode::OutOfMemory;
    }
    if (!request.cookies.empty()) {
        curl_easy_setopt(easy, CURLOPT_COOKIE, request.cookies.c_str());
    }
    if (request.verb == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (request.verb == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request.verb == "POST") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // The explicit size lets a body that holds NUL bytes go out whole, instead of being
        // measured with strlen.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    } else {
        // Any other verb is sent as written, and a body, if there is one, goes with it just as
        // with POST.
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.verb.c_str());
        if (!request.body.empty()) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
        }
    }
    if (request.transfer.StartAndWaitForHeaders()) {
        return ErrorCode::None;
    }
    const ErrorCode error = request.transfer.error();
    // A failure that left no error of its own is still reported, as ConnectionAborted, so a caller
    // never sees a failure paired with None.
    return error == ErrorCode::None ? ErrorCode::ConnectionAborted : error;
}

// Synchronously: sends and waits. Asynchronously: hands the transfer to a layer thread and reports it
// pending.
bool Perform(InternetHandle& handle, TransferObject& request) {
    // The state is set to Sent before sending, so header, cookie and body calls are refused even
    // while an async send is still running.
    request.state = SendState::Sent;
    if (request.session()->async) {
        // The capture by reference holds because every path that destroys the object joins this
        // thread first.
        request.Dispatch([&request] { return PerformTransfer(request); });
        handle.SetLastError(ErrorCode::IoPending);
        // Async callers learn the real outcome from the status callback, not from this return
        // value.
        return false;
    }
    const ErrorCode error = PerformTransfer(request);
    if (error != ErrorCode::None) {
        handle.SetLastError(error);
        return false;
    }
    return true;
}

bool AddHeaderLine(TransferObject& request, std::string_view line, std::uint32_t modifiers) {
    const std::size_t colon = line.find(':');
    // A line needs a name before its colon: "X: 1" passes, while ": 1" and "X" are refused.
    if (colon == std::string_view::npos || colon == 0) {
        return false;
    }
    if (std::any_of(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; })) {
        return false;
    }
    std::string name = ToLowerAscii(line.substr(0, colon));
    // Spaces or tabs before the colon are dropped, so "Accept :" and "accept:" share the name
    // "accept".
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
        name.pop_back();
    }
    auto existing = std::find_if(request.headerLines.begin(), request.headerLines.end(),
                                 [&](const auto& entry) { return entry.first == name; });
    // When both flags are set, kAddHeaderAddIfNew is checked first and a duplicate is refused.
    if ((modifiers & kAddHeaderAddIfNew) != 0 && existing != request.headerLines.end()) {
        return false;
    }
    if ((modifiers & kAddHeaderReplace) != 0 && existing != request.headerLines.end()) {
        // Only the first entry with this name is replaced; without either flag a line is appended
        // even when its name is already present.
        existing->second = std::string(line);
        return true;
    }
    request.headerLines.emplace_back(std::move(name), std::string(line));
    return true;
}

} // namespace

void HandleDeleter::operator()(HandleObject* object) const {
    // Deleting through the base pointer runs the virtual destructor, so a transfer is cancelled
    // and its thread joined.
    delete object;
}

InternetHandle::InternetHandle(HandleObjectPtr object) : object_(std::move(object)) {}
// A handle built from an error holds no object and keeps that error for LastError.
InternetHandle::InternetHandle(ErrorCode error) : error_(error) {}
InternetHandle::~InternetHandle() = default;
InternetHandle::InternetHandle(InternetHandle&& other) noexcept = default;
InternetHandle& InternetHandle::operator=(InternetHandle&& other) noexcept = default;
ErrorCode InternetHandle::LastError() const {
    return error_;
}
void InternetHandle::SetLastError(ErrorCode error) {
    error_ = error;
}
void InternetHandle::Close() {
    if (IsOpen()) {
        // OnClose runs only on an explicit close; a handle that is simply destroyed skips it, so
        // an FTP upload dropped that way is cancelled rather than finished.
        object_->OnClose();
    }
    object_.reset();
}

void InitialiseLibrary() {
    InitialiseCurl();
}

InternetHandle OpenSession(std::string_view agent, std::uint32_t accessType, std::uint32_t flags,
                           std::shared_ptr<TransferSettings> settings) {
    (void)
        accessType; // libcurl takes the proxy from the environment, which is what "preconfigured" means here
    auto state = std::make_shared<SessionState>();
    state->agent = std::string(agent);
    state->async = (flags & kFlagAsync) != 0;
    state->settings = settings ? std::move(settings) : std::make_shared<TransferSettings>();
    return InternetHandle(HandleObjectPtr(new SessionObject(std::move(state))));
}

void SetStatusCallback(InternetHandle& session, StatusCallback callback) {
    if (auto* object = As<SessionObject>(session)) {
        // A handle of any other kind is ignored, with no error set.
        object->session()->callback = std::move(callback);
    }
}

InternetHandle OpenConnection(const InternetHandle& session, std::string_view host, std::uint16_t port,
                              const char* user, const char* password, std::uint32_t service,
                              std::uint32_t flags, void* context) {
    auto* sessionObject = As<SessionObject>(session);
    if (sessionObject == nullptr) {
        return InternetHandle(ErrorCode::InvalidHandle);
    }
    if ((service != kServiceHttp && service != kServiceFtp) || !IsPlainHost(host)) {
        return InternetHandle(ErrorCode::InvalidUrl);
    }
    // FTP sends the login as the text of its USER and PASS commands.
    if (service == kServiceFtp &&
        ((user != nullptr && BreaksLine(user)) || (password != nullptr && BreaksLine(password)))) {
        return InternetHandle(ErrorCode::InvalidUrl);
    }
    auto connection = std::make_unique<ConnectionObject>(sessionObject->session(), context);
    connection->host = std::string(host);
    // Example: "[::1]" is stored as "::1" and Origin brackets it again; a bare "[]" is kept as it
    // is, because its size must exceed 2.
    if (connection->host.size() > 2 && connection->host.front() == '[' && connection->host.back() == ']') {
        connection->host = connection->host.substr(1, connection->host.size() - 2);
    }
    connection->port = port;
    if (user != nullptr) {
        connection->user = user;
    }
    if (password != nullptr) {
        connection->password = password;
    }
    connection->service = service;
    connection->flags = flags;
    return InternetHandle(HandleObjectPtr(connection.release()));
}

std::uint32_t AttemptConnect(std::uint32_t) {
    return 0;
}

InternetHandle OpenRequest(const InternetHandle& connection, std::string_view verb, std::string_view path,
                           std::string_view version, const char* referrer,
                           std::span<const char* const> acceptTypes, std::uint32_t flags, void* context) {
    auto* conn = As<ConnectionObject>(connection);
    if (conn == nullptr) {
        return InternetHandle(ErrorCode::InvalidHandle);
    }
    // A verb must be printable ASCII with no spaces, so "GET" passes and "GET /" is refused.
    if (conn->service != kServiceHttp || verb.empty() ||
        std::any_of(verb.begin(), verb.end(), [](unsigned char c) { return c <= 0x20 || c >= 0x7F; })) {
        return InternetHandle(ErrorCode::InvalidUrl);
    }
    // The referrer and the agent become header values, as cookies do, and are refused as they are.
    if ((referrer != nullptr && BreaksLine(referrer)) || BreaksLine(conn->session()->agent)) {
        return InternetHandle(ErrorCode::InvalidUrl);
    }
    auto request = std::make_unique<TransferObject>(conn->session(), context);
    // A transfer whose libcurl handle could not be made is refused before any option is set.
    if (!request->transfer.valid()) {
        return InternetHandle(ErrorCode::OutOfMemory);
    }
    CURL* easy = request->transfer.easy();
    const std::string url = conn->Origin((flags & kFlagSecure) != 0) + RequestPath(path);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // Dot segments in the path are sent as given, not removed by libcurl.
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION,
                     version == "HTTP/1.0" ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    if (!conn->session()->agent.empty()) {
        curl_easy_setopt(easy, CURLOPT_USERAGENT, conn->session()->agent.c_str());
    }
    if (referrer != nullptr && *referrer != '\0') {
        curl_easy_setopt(easy, CURLOPT_REFERER, referrer);
    }
    if (conn->user) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, conn->user->c_str());
    }
    if (conn->password) {
        curl_easy_setopt(easy, CURLOPT_PASSWORD, conn->password->c_str());
    }
    request->verb = std::string(verb);
    if (!acceptTypes.empty()) {
        std::string accept = "Accept: ";
        // The list ends at its first null entry: {"text/html", "image/png", nullptr} gives
        // "Accept: text/html, image/png".
        for (std::size_t i = 0; i < acceptTypes.size(); ++i) {
            if (acceptTypes[i] == nullptr) {
                break;
            }
            accept += (i > 0 ? ", " : "");
            accept += acceptTypes[i];
        }
        (void)AddHeaderLine(*request, accept, kAddHeaderReplace);
    }
    return InternetHandle(HandleObjectPtr(request.release()));
}

bool AddRequestHeader(InternetHandle& request, std::string_view header, std::uint32_t modifiers) {
    auto* object = Settled(request);
    if (object == nullptr || !object->isHttp || object->state == SendState::Sent) {
        request.SetLastError(ErrorCode::IncorrectHandleState);
        return false;
    }
    bool any = false;
    // Example: "A: 1\r\n\r\nB: 2" adds "A: 1" and "B: 2", and the empty line between them is
    // skipped.
    while (!header.empty()) {
        const std::size_t end = header.find("\r\n");
        const std::string_view line = header.substr(0, end);
        header = end == std::string_view::npos ? std::string_view() : header.substr(end + 2);
        if (line.empty()) {
            continue;
        }
        if (!AddHeaderLine(*object, line, modifiers)) {
            // Lines before the refused one stay added.
            request.SetLastError(ErrorCode::InvalidUrl);
            return false;
        }
        any = true;
    }
    // Returns false without setting a new error when the text held no non-empty line.
    return any;
}

bool SetCookie(InternetHandle& request, std::string_view url, std::string_view name, std::string_view value) {
    auto* object = Settled(request);
    // Cookies may still be set while the body is being collected, because they are applied only
    // when the request is performed.
    if (object == nullptr || object->state == SendState::Sent || url.empty()) {
        request.SetLastError(ErrorCode::IncorrectHandleState);
        return false;
    }
    const auto bad = [](std::string_view text, bool isName) {
        return std::any_of(text.begin(), text.end(), [isName](char c) {
            // A name also refuses '=' and spaces, since either would change where the name ends.
            return c == ';' || c == '\r' || c == '\n' || c == '\0' || (isName && (c == '=' || c == ' '));
        });
    };
    if (name.empty() || bad(name, true) || bad(value, false)) {
        request.SetLastError(ErrorCode::InvalidUrl);
        return false;
    }
    if (!object->cookies.empty()) {
        object->cookies += "; ";
    }
    // Example: cookies "a"="1" and then "b"="2" give "a=1; b=2".
    object->cookies.append(name).append("=").append(value);
    return true;
}

namespace {

// The common start of both sends: an HTTP request not yet sent takes its extra headers and the body
// (or its first part). Null when the handle is in no state to send.
TransferObject* PrepareSend(InternetHandle& request, std::string_view headers, std::string_view body) {
    auto* object = Settled(request);
    if (object == nullptr || !object->isHttp || object->state != SendState::Prepared) {
        request.SetLastError(ErrorCode::IncorrectHandleState);
        return nullptr;
    }
    // Headers given here replace earlier lines with the same name.
    if (!headers.empty() && !AddRequestHeader(request, headers, kAddHeaderReplace)) {
        return nullptr;
    }
    // The body is copied into the transfer, so the caller's view does not need to outlive this
    // call.
    object->body = std::string(body);
    return object;
}

} // namespace

bool SendRequest(InternetHandle& request, std::string_view headers, std::string_view body) {
    auto* object = PrepareSend(request, headers, body);
    return object != nullptr && Perform(request, *object);
}

bool BeginSendRequest(InternetHandle& request, std::string_view headers, std::string_view body) {
    auto* object = PrepareSend(request, headers, body);
    if (object == nullptr) {
        return false;
    }
    object->state = SendState::CollectingBody;
    if (object->session()->async) {
        // An async session still gets a completion report with no error, from a job that does
        // nothing.
        object->Dispatch([] { return ErrorCode::None; });
    }
    return true;
}

bool WriteData(InternetHandle& handle, const void* data, std::uint32_t size, std::uint32_t* written) {
    *written = 0;
    auto* object = Settled(handle);
    if (object == nullptr) {
        handle.SetLastError(ErrorCode::InvalidHandle);
        return false;
    }
    if (object->isHttp) {
        if (object->state != SendState::CollectingBody) {
            handle.SetLastError(ErrorCode::IncorrectHandleState);
            return false;
        }
        // Every byte is taken: the body grows in memory, and nothing goes out until EndRequest.
        object->body.append(static_cast<const char*>(data), size);
        *written = size;
        return true;
    }
    if (!object->isFtpWrite) {
        handle.SetLastError(ErrorCode::IncorrectHandleState);
        return false;
    }
    std::size_t done = 0;
    // A zero-size write finishes the upload instead of writing anything.
    const bool ok = size == 0 ? object->transfer.FinishUpload()
                              : object->transfer.Write(static_cast<const char*>(data), size, &done);
    *written = static_cast<std::uint32_t>(done);
    if (!ok) {
        handle.SetLastError(object->transfer.error());
    }
    return ok;
}

bool EndRequest(InternetHandle& request) {
    auto* object = Settled(request);
    if (object == nullptr || !object->isHttp || object->state != SendState::CollectingBody) {
        request.SetLastError(ErrorCode::IncorrectHandleState);
        return false;
    }
    return Perform(request, *object);
}

std::string_view HeaderNameForLevel(std::uint32_t level) {
    switch (level) {
    case kQueryContentType:
        return "Content-Type";
    case kQueryContentLength:
        return "Content-Length";
    case kQueryContentEncoding:
        return "Content-Encoding";
    case kQueryLocation:
        return "Location";
    case kQuerySetCookie:
        return "Set-Cookie";
    default:
        // Any other level gives an empty name.
        return {};
    }
}

bool QueryInfo(InternetHandle& request, std::uint32_t level, char* buffer, std::uint32_t* length,
               std::uint32_t* index) {
    auto* object = Settled(request);
    if (object == nullptr || length == nullptr) {
        request.SetLastError(ErrorCode::InvalidHandle);
        return false;
    }
    if (!object->isHttp || !object->transfer.headersDone()) {
        request.SetLastError(ErrorCode::IncorrectHandleState);
        return false;
    }
    std::string text;
    if (const ErrorCode error =
            HeaderText(object->transfer.head(), level, index != nullptr ? *index : 0, text);
        error != ErrorCode::None) {
        request.SetLastError(error);
        return false;
    }
    // Example: the text "text/html" needs 10 bytes with its NUL; a *length of 5 is set to 10 and
    // fails with InsufficientBuffer, while 10 succeeds and is set to 9.
    if (buffer == nullptr || text.size() + 1 > *length) {
        *length = static_cast<std::uint32_t>(std::min<std::size_t>(text.size() + 1, UINT32_MAX));
        request.SetLastError(ErrorCode::InsufficientBuffer);
        return false;
    }
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    *length = static_cast<std::uint32_t>(text.size());
    if (index != nullptr) {
        // Advanced only on success, so calling again asks for the next entry at the same level.
        ++*index;
    }
    return true;
}

bool ReadData(InternetHandle& handle, void* buffer, std::uint32_t size, std::uint32_t* read) {
    *read = 0;
    auto* object = Settled(handle);
    // Only HTTP requests that have been sent and FTP files opened for reading can be read.
    if (object == nullptr || (object->isHttp && object->state != SendState::Sent) || object->isFtpWrite) {
        handle.SetLastError(object == nullptr ? ErrorCode::InvalidHandle : ErrorCode::IncorrectHandleState);
        return false;
    }
    std::size_t n = 0;
    const bool ok = object->transfer.Read(static_cast<char*>(buffer), size, &n);
    *read = static_cast<std::uint32_t>(n);
    if (!ok) {
        handle.SetLastError(object->transfer.error());
    }
    return ok;
}

InternetHandle FtpOpenFile(const InternetHandle& connection, std::string_view remoteName,
                           std::uint32_t access, std::uint32_t flags, void* context) {
    auto* conn = As<ConnectionObject>(connection);
    if (conn == nullptr) {
        return InternetHandle(ErrorCode::InvalidHandle);
    }
    const bool write = (access & kGenericWrite) != 0;
    // Exactly one of read and write must be requested; both or neither is refused.
    if (conn->service != kServiceFtp || remoteName.empty() || write == ((access & kGenericRead) != 0)) {
        return InternetHandle(ErrorCode::IncorrectHandleState);
    }
    auto file = std::make_unique<TransferObject>(conn->session(), context);
    if (!file->transfer.valid()) {
        return InternetHandle(ErrorCode::OutOfMemory);
    }
    file->isHttp = false;
    file->isFtpWrite = write;
    CURL* easy = file->transfer.easy();
    // A name FtpUrlPath cannot carry, such as one ending in '/', is refused as InvalidUrl, and the
    // transfer built so far is destroyed with it.
    const std::optional<std::string> path = FtpUrlPath(remoteName);
    if (!path) {
        return InternetHandle(ErrorCode::InvalidUrl);
    }
    const std::string url = conn->Origin(false) + *path;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // "." and ".." segments go to the server as written, like every other part of the name.
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_FTP_USE_EPSV, 1L);
    // Only the low two bits of flags choose the mode: kTransferAscii gives ASCII, and any other
    // value gives binary.
    curl_easy_setopt(easy, CURLOPT_TRANSFERTEXT, (flags & 3) == kTransferAscii ? 1L : 0L);
    // Without a user the login is anonymous.
    curl_easy_setopt(easy, CURLOPT_USERNAME, conn->user ? conn->user->c_str() : "anonymous");
    if (conn->password) {
        curl_easy_setopt(easy, CURLOPT_PASSWORD, conn->password->c_str());
    }
    if (write) {
        // Upload mode must be set before OpenFile, so that the file is opened for writing.
        file->transfer.EnableUpload();
    }
    if (!file->transfer.OpenFile()) {
        // On failure the transfer's own error is returned, and the object that was never released
        // is destroyed on return.
        return InternetHandle(file->transfer.error());
    }
    return InternetHandle(HandleObjectPtr(file.release()));
}

void CloseHandle(InternetHandle& handle) {
    handle.Close();
}

} // namespace ranq::inet
