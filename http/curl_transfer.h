// One libcurl transfer driven from the calling thread: sending waits for the response headers, the
// body is pulled as the reader asks for it, and an upload is pushed as the writer supplies it.
#pragma once

#include "http/curl_holder.h"
#include "http/internet_library.h"
#include "http/response_head.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ranq::inet {

class CurlTransfer {
public:
    explicit CurlTransfer(std::shared_ptr<TransferSettings> settings);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    [[nodiscard]] bool valid() const { return curl_.valid(); }
    [[nodiscard]] CURL* easy() const { return curl_.easy(); }

    // Adds a line to the request's headers, which live as long as the transfer. False when out of memory.
    [[nodiscard]] bool AddHeader(const char* line);

    // Downloads: starts the transfer (when not started) and runs it until the response headers are in.
    [[nodiscard]] bool StartAndWaitForHeaders();
    // Reads the next body bytes into buffer; *read is 0 at the end. Starts the transfer if needed.
    [[nodiscard]] bool Read(char* buffer, std::size_t size, std::size_t* read);
    // Uploads: hands the bytes to the transfer and runs it until they are taken.
    [[nodiscard]] bool Write(const char* data, std::size_t size, std::size_t* written);
    // Uploads: marks the end of the data and runs the transfer to its end.
    [[nodiscard]] bool FinishUpload();

    void EnableUpload();
    // FTP files: runs the transfer until the server has accepted the file, that is until the first
    // body bytes are in (read) or curl asks for the first upload bytes (write), or the transfer ended.
    // False when the server refused the file or the connection failed.
    [[nodiscard]] bool OpenFile();
    // Makes the transfer fail at its next step; callable from any thread.
    void Cancel() { cancelled_.store(true, std::memory_order_release); }

    [[nodiscard]] bool headersDone() const { return head_.done; }
    [[nodiscard]] ErrorCode error() const { return error_; }
    [[nodiscard]] const ResponseHead& head() const { return head_; }

private:
    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t OnUpload(char* data, std::size_t size, std::size_t count, void* self);
    static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    bool Start();
    // Moves up to size unread bytes of pending_ into buffer; the count moved.
    std::size_t TakePending(char* buffer, std::size_t size);
    // Runs the transfer until done() holds or it ends; false (with error_) when it failed or was aborted.
    template <typename Done> bool RunUntil(Done done);
    void TakeFinished();
    [[nodiscard]] bool AbortRaised() const;
    // Why curl gave up on time: the deadline, a connect that took too long, or a stall.
    [[nodiscard]] ErrorCode TimeoutReason() const;
    // Applies the time left before the deadline; false when none is left.
    [[nodiscard]] bool ApplyDeadline();
    [[nodiscard]] bool Failed() const { return finished_ && result_ != CURLE_OK; }
    void Fail(ErrorCode error);

    std::shared_ptr<TransferSettings> settings_;
    CurlHolder curl_;
    bool finished_ = false;
    CURLcode result_ = CURLE_OK;
    ErrorCode error_ = ErrorCode::None;

    ResponseHead head_;

    // Body bytes that arrived beyond what the reader asked for. Blocks are added while the unread
    // bytes stay within kPendingLimit; beyond it the transfer pauses until the reader catches up, so
    // at most kPendingLimit plus one network block is ever held here.
    static constexpr std::size_t kPendingLimit = 128 * 1024;
    std::string pending_;
    std::size_t pendingOffset_ = 0;
    bool receivePaused_ = false;
    char* target_ = nullptr;
    std::size_t targetRoom_ = 0;
    std::size_t targetFilled_ = 0;

    // Upload data the writer supplied and the transfer has not taken yet.
    bool upload_ = false;
    const char* uploadData_ = nullptr;
    std::size_t uploadLeft_ = 0;
    bool uploadEnd_ = false;
    bool sendPaused_ = false;

    std::atomic<bool> cancelled_{false};
};

} // namespace ranq::inet
