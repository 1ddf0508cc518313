/*
 * Drives asynchronous HTTP requests on a session opened with kFlagAsync and this client as
 * context. Each request method prepares a request, starts its send, and records the path only once
 * the send has started. SignalCompletion and WaitCompletion form an auto-reset event: each signal
 * satisfies exactly one wait.
 */
#include "http/w3_async_client.h"

#include <chrono>
#include <string>

namespace ranq {

namespace {

constexpr std::string_view kFormContentType = "Content-Type: application/x-www-form-urlencoded\r\n";

// A send that has begun, or that the layer performs on its own thread.
bool Started(bool result, const inet::InternetHandle& request) {
    // An asynchronous send returns false with IoPending, and that counts as started.
    return result || request.LastError() == inet::ErrorCode::IoPending;
}

} // namespace

W3AsyncClient::~W3AsyncClient() {
    // The layer's thread may still report to the callback with this client as context: the request goes
    // first, which waits for that thread, while the completion event still exists.
    request_.Close();
}

bool W3AsyncClient::ConnectAsync(const char* url, inet::StatusCallback callback, const char* user,
                                 const char* password, const char* agent) {
    // The lambda captures callback and agent by reference, so it stays valid only while
    // ConnectAsync is running.
    return ConnectUrl(url, user, password,
                      [&](const char* host, std::int32_t port, const char* useUser, const char* usePassword,
                          ServiceKind kind) {
                          return ConnectServerAsync(host, port, callback, useUser, usePassword, kind, agent);
                      });
}

bool W3AsyncClient::ConnectServerAsync(const char* host, std::int32_t port, inet::StatusCallback callback,
                                       const char* user, const char* password, ServiceKind kind,
                                       const char* agent) {
    // Passing this as context means the status callback receives this client.
    return OpenServer(host, port, user, password, kind, agent, inet::kFlagAsync, std::move(callback), this);
}

bool W3AsyncClient::RequestGetAsync(const char* path, const char* referrer) {
    lastFailure_.clear();
    if (!PrepareRequest(path, referrer, RequestKind::Get, this)) {
        return false;
    }
    if (!Started(inet::SendRequest(request_, {}, {}), request_)) {
        return Fail("asynchronized request failed...");
    }
    // A null path is recorded as "/".
    currentPath_ = path != nullptr ? path : "/";
    return true;
}

bool W3AsyncClient::SendPostAsync(std::string_view header, std::string_view body) {
    if (!Started(inet::BeginSendRequest(request_, header, body), request_)) {
        return Fail("request failed");
    }
    // Even a send that completed at once is reported through the callback: one signal per send.
    WaitCompletion(kInfinite);
    // The end usually reports IoPending; its completion is signalled later and is not awaited
    // here.
    if (!Started(inet::EndRequest(request_), request_)) {
        return Fail("request failed");
    }
    return true;
}

bool W3AsyncClient::RequestPostAsync(const char* path, const char* referrer) {
    lastFailure_.clear();
    if (!PrepareRequest(path, referrer, RequestKind::Post, this)) {
        return false;
    }
    const std::uint32_t length = PostArgumentsLength();
    // One byte more than the length is allocated and offered, and only the count returned is sent.
    std::string body(static_cast<std::size_t>(length) + 1, '\0');
    const std::uint32_t bodyLength = BuildUrlEncodedBody(body.data(), length + 1);
    if (!SendPostAsync(kFormContentType, std::string_view(body.data(), bodyLength))) {
        return false;
    }
    currentPath_ = path != nullptr ? path : "/";
    return true;
}

bool W3AsyncClient::RequestPostMultipartAsync(const char* path, const char* referrer) {
    lastFailure_.clear();
    if (!PrepareRequest(path, referrer, RequestKind::PostMultipart, this)) {
        return false;
    }
    BodyBuffer body;
    const std::size_t length = BuildMultipartBody(body, FormBoundary);
    // The body is freed on every path once it has been built.
    if (length > INT32_MAX) {
        FreeBody(body);
        return Fail("request failed");
    }
    const std::string contentLength = "Content-Length: " + std::to_string(length) + "\r\n";
    // AddIfNew leaves an existing Content-Length header untouched.
    if (!inet::AddRequestHeader(request_, contentLength, inet::kAddHeaderAddIfNew)) {
        FreeBody(body);
        return Fail("additional header failed...");
    }
    const bool sent = SendPostAsync({}, std::string_view(body.get(), length));
    FreeBody(body);
    if (sent) {
        currentPath_ = path != nullptr ? path : "/";
    }
    return sent;
}

void W3AsyncClient::SignalCompletion() {
    {
        // The flag persists until it is consumed, so a signal that arrives before anyone waits is
        // not lost.
        const std::lock_guard lock(eventMutex_);
        signalled_ = true;
    }
    eventChanged_.notify_one();
}

bool W3AsyncClient::WaitCompletion(std::uint32_t timeoutMs) {
    std::unique_lock lock(eventMutex_);
    if (timeoutMs == kInfinite) {
        // The predicate re-checks the flag, so spurious wake-ups are ignored.
        eventChanged_.wait(lock, [this] { return signalled_; });
    } else if (!eventChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                       [this] { return signalled_; })) {
        // A timeout leaves the flag as it was.
        return false;
    }
    // Clearing the flag makes one signal release only one wait.
    signalled_ = false;
    return true;
}

} // namespace ranq
