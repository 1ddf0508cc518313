// W3AsyncClient: a W3Client whose session runs in the internet library's asynchronous mode.
#pragma once

#include "http/w3_client.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace ranq {

// The library reports progress through the user's status callback, which runs on a thread of the
// internet-library layer with this client as its context; on kStatusRequestComplete it must call
// SignalCompletion. The POST operations consume one signal between sending and ending the request;
// after any request the caller waits for the completion of the send before reading the response.
class W3AsyncClient : public W3Client {
public:
    // Waits the milliseconds of WaitCompletion that mean no time-out.
    static constexpr std::uint32_t kInfinite = 0xFFFFFFFF;

    W3AsyncClient() = default;
    ~W3AsyncClient() override;
    W3AsyncClient(const W3AsyncClient&) = delete;
    W3AsyncClient& operator=(const W3AsyncClient&) = delete;

    // As Connect and ConnectServer, in asynchronous mode with the callback installed on the session and
    // the client as the connection's context. They never fail other than by returning false.
    bool ConnectAsync(const char* url, inet::StatusCallback callback, const char* user = nullptr,
                      const char* password = nullptr, const char* agent = nullptr);
    bool ConnectServerAsync(const char* host, std::int32_t port, inet::StatusCallback callback,
                            const char* user, const char* password, ServiceKind kind, const char* agent);

    // Each prepares and starts its kind of request with the client as context and returns true once the
    // send is started (or done); on failure it returns false with LastFailure() set and leaves the request
    // handle and the diagnostic report to the caller. The POST kinds block until the send has completed.
    bool RequestGetAsync(const char* path, const char* referrer);
    bool RequestPostAsync(const char* path, const char* referrer);
    bool RequestPostMultipartAsync(const char* path, const char* referrer);

    // Sets the completion event; any thread may call it.
    void SignalCompletion();
    // True when the event was set within the time-out (kInfinite waits for ever); consumes the signal.
    bool WaitCompletion(std::uint32_t timeoutMs);

private:
    // Sends the prepared POST with the optional header and the body, waits for the send, then ends it.
    bool SendPostAsync(std::string_view header, std::string_view body);

    // The completion event: automatic reset, so one signal wakes one wait.
    std::mutex eventMutex_;
    std::condition_variable eventChanged_;
    bool signalled_ = false;
};

} // namespace ranq
