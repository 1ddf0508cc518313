#include "http/curl_transfer.h"

#include "http/ca_bundle.h"
#include "util/abort_signal.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace ranq::inet {

namespace {

// Bytes asked of the socket at a time. Larger than curl's default, so that one receive serves several
// reads of a few KiB from pending_ instead of one receive per read or two.
constexpr long kReceiveBlock = 64 * 1024;

// How long one wait for socket activity lasts before the abort signal is looked at again.
constexpr int kPollSliceMs = 50;

ErrorCode ErrorFromCurl(CURLcode code) {
    switch (code) {
    case CURLE_OK:
        return ErrorCode::None;
    case CURLE_OPERATION_TIMEDOUT:
        return ErrorCode::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ErrorCode::NameNotResolved;
    case CURLE_COULDNT_CONNECT:
        return ErrorCode::CannotConnect;
    case CURLE_URL_MALFORMAT:
        return ErrorCode::InvalidUrl;
    case CURLE_REMOTE_FILE_NOT_FOUND:
        return ErrorCode::FileNotFound;
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_UPLOAD_FAILED:
    case CURLE_LOGIN_DENIED:
        return ErrorCode::AccessDenied;
    case CURLE_ABORTED_BY_CALLBACK:
        return ErrorCode::OperationCancelled;
    case CURLE_OUT_OF_MEMORY:
        return ErrorCode::OutOfMemory;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
        return ErrorCode::SecureFailure;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return ErrorCode::ConnectionReset;
    // This layer builds every URL itself with a scheme curl speaks, so an unsupported protocol can only
    // be a reply that is not HTTP at all (curl takes it for HTTP/0.9, which it refuses).
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return ErrorCode::InvalidServerResponse;
    default:
        return ErrorCode::ConnectionAborted;
    }
}

} // namespace

CurlTransfer::CurlTransfer(std::shared_ptr<TransferSettings> settings) : settings_(std::move(settings)) {
    CURL* const easy = curl_.easy();
    if (easy == nullptr) {
        return;
    }
    const TransferSettings defaults;
    const TransferSettings& s = settings_ ? *settings_ : defaults;
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlTransfer::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlTransfer::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBlock);
    // The caller sees redirects and compressed bodies exactly as the server sent them.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, s.connectTimeoutMs);
    if (s.stallTimeoutSeconds > 0) {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, s.stallTimeoutSeconds);
    }
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string caFile = CaBundleFile(s.caFile);
    if (!caFile.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
    }
}

CurlTransfer::~CurlTransfer() = default;

bool CurlTransfer::AddHeader(const char* line) {
    if (!curl_.AppendHeader(line)) {
        return false;
    }
    curl_easy_setopt(curl_.easy(), CURLOPT_HTTPHEADER, curl_.headers());
    return true;
}

void CurlTransfer::EnableUpload() {
    CURL* const easy = curl_.easy();
    upload_ = true;
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &CurlTransfer::OnUpload);
    curl_easy_setopt(easy, CURLOPT_READDATA, this);
}

bool CurlTransfer::AbortRaised() const {
    if (cancelled_.load(std::memory_order_acquire)) {
        return true;
    }
    return settings_ && settings_->abortSignal && settings_->abortSignal->Aborted();
}

void CurlTransfer::Fail(ErrorCode error) {
    if (!finished_) {
        finished_ = true;
        result_ = CURLE_ABORTED_BY_CALLBACK;
    }
    error_ = error;
}

ErrorCode CurlTransfer::TimeoutReason() const {
    // curl measures from its own start, a little after the time left was taken: at its expiry the
    // deadline has passed, but for rounding to the millisecond.
    constexpr auto kClockSlack = std::chrono::milliseconds(20);
    if (settings_ && settings_->deadline &&
        std::chrono::steady_clock::now() + kClockSlack >= *settings_->deadline) {
        return ErrorCode::Timeout;
    }
    curl_off_t connected = 0;
    curl_easy_getinfo(curl_.easy(), CURLINFO_CONNECT_TIME_T, &connected);
    return connected > 0 ? ErrorCode::Stalled : ErrorCode::Timeout;
}

bool CurlTransfer::ApplyDeadline() {
    if (!settings_ || !settings_->deadline) {
        return true;
    }
    const auto left = *settings_->deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
        return false;
    }
    // Rounded up, so that curl gives up at the deadline and not before it.
    const long ms = static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    CURL* const easy = curl_.easy();
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, ms);
    const long connect = settings_->connectTimeoutMs > 0 ? std::min(settings_->connectTimeoutMs, ms) : ms;
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connect);
    return true;
}

bool CurlTransfer::Start() {
    if (!valid()) {
        error_ = ErrorCode::OutOfMemory;
        return false;
    }
    if (curl_.attached()) {
        return true;
    }
    if (AbortRaised()) {
        Fail(ErrorCode::OperationCancelled);
        return false;
    }
    if (!ApplyDeadline()) {
        Fail(ErrorCode::Timeout);
        return false;
    }
    if (!curl_.Attach()) {
        error_ = ErrorCode::OutOfMemory;
        return false;
    }
    return true;
}

void CurlTransfer::TakeFinished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(curl_.multi(), &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == curl_.easy()) {
            finished_ = true;
            result_ = message->data.result;
            if (result_ != CURLE_OK && error_ == ErrorCode::None) {
                error_ = result_ == CURLE_OPERATION_TIMEDOUT ? TimeoutReason() : ErrorFromCurl(result_);
            }
        }
    }
}

template <typename Done> bool CurlTransfer::RunUntil(Done done) {
    while (!done() && !finished_) {
        if (AbortRaised()) {
            Fail(ErrorCode::OperationCancelled);
            break;
        }
        int running = 0;
        if (curl_multi_perform(curl_.multi(), &running) != CURLM_OK) {
            Fail(ErrorCode::ConnectionAborted);
            break;
        }
        TakeFinished();
        if (done() || finished_) {
            break;
        }
        if (running == 0) {
            // Nothing left to drive (a paused transfer that nobody resumes): treat as ended.
            Fail(ErrorCode::ConnectionAborted);
            break;
        }
        curl_multi_poll(curl_.multi(), nullptr, 0, kPollSliceMs, nullptr);
    }
    return !Failed() || done();
}

bool CurlTransfer::StartAndWaitForHeaders() {
    if (!Start()) {
        return false;
    }
    RunUntil([this] { return head_.done; });
    if (!head_.done) {
        if (error_ == ErrorCode::None) {
            error_ = ErrorCode::ConnectionAborted;
        }
        return false;
    }
    return true;
}

bool CurlTransfer::OpenFile() {
    if (!Start()) {
        return false;
    }
    if (upload_) {
        RunUntil([this] { return sendPaused_; });
    } else {
        RunUntil([this] { return pendingOffset_ < pending_.size(); });
    }
    if (Failed()) {
        if (error_ == ErrorCode::None) {
            error_ = ErrorFromCurl(result_);
        }
        return false;
    }
    return true;
}

std::size_t CurlTransfer::TakePending(char* buffer, std::size_t size) {
    const std::size_t n = std::min(size, pending_.size() - pendingOffset_);
    if (n > 0) {
        std::memcpy(buffer, pending_.data() + pendingOffset_, n);
        pendingOffset_ += n;
    }
    if (pendingOffset_ == pending_.size()) {
        // clear() keeps the capacity, so the next block lands without an allocation.
        pending_.clear();
        pendingOffset_ = 0;
    }
    return n;
}

bool CurlTransfer::Read(char* buffer, std::size_t size, std::size_t* read) {
    *read = 0;
    if (AbortRaised()) {
        Fail(ErrorCode::OperationCancelled);
        return false;
    }
    if (size == 0) {
        return !Failed();
    }
    // Bytes already received are handed out first; a piece that empties pending_ may come back short
    // rather than wait for the network or copy through pending_ once more.
    if (const std::size_t n = TakePending(buffer, size); n > 0 || finished_) {
        *read = n;
        return n > 0 || !Failed();
    }
    if (!Start()) {
        return false;
    }
    // What the network delivers next goes straight into the caller's buffer; only the part of a block
    // that does not fit there is kept in pending_.
    target_ = buffer;
    targetRoom_ = size;
    targetFilled_ = 0;
    if (receivePaused_) {
        receivePaused_ = false;
        // Resuming hands over the block refused earlier, straight into the caller's buffer.
        curl_easy_pause(curl_.easy(), CURLPAUSE_CONT);
    }
    RunUntil([this] { return targetFilled_ > 0 || !pending_.empty(); });
    target_ = nullptr;
    std::size_t n = targetFilled_;
    if (n == 0) {
        n = TakePending(buffer, size);
    }
    *read = n;
    return n > 0 || !Failed();
}

bool CurlTransfer::Write(const char* data, std::size_t size, std::size_t* written) {
    *written = 0;
    if (!upload_ || !Start()) {
        return false;
    }
    uploadData_ = data;
    uploadLeft_ = size;
    if (sendPaused_) {
        sendPaused_ = false;
        curl_easy_pause(curl_.easy(), CURLPAUSE_CONT);
    }
    RunUntil([this] { return uploadLeft_ == 0; });
    *written = size - uploadLeft_;
    uploadData_ = nullptr;
    uploadLeft_ = 0;
    return *written == size && !Failed();
}

bool CurlTransfer::FinishUpload() {
    if (!upload_ || !Start()) {
        return false;
    }
    uploadEnd_ = true;
    if (sendPaused_) {
        sendPaused_ = false;
        curl_easy_pause(curl_.easy(), CURLPAUSE_CONT);
    }
    RunUntil([] { return false; });
    return finished_ && result_ == CURLE_OK;
}

std::size_t CurlTransfer::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    const std::size_t total = size * count;
    std::size_t used = 0;
    if (t->target_ != nullptr && t->targetFilled_ < t->targetRoom_) {
        used = std::min(total, t->targetRoom_ - t->targetFilled_);
        std::memcpy(t->target_ + t->targetFilled_, data, used);
        t->targetFilled_ += used;
    }
    if (used == total) {
        return total;
    }
    if (t->pending_.size() + (total - used) > kPendingLimit) {
        // The reader has not taken enough of what came before: hold the transfer instead of buffering
        // more. curl keeps this block and delivers it again on resuming.
        if (used > 0) {
            // Part of the block is already in the caller's buffer and curl cannot take back a part:
            // keep the rest whatever its size (at most one block beyond the limit).
            t->pending_.append(data + used, total - used);
            return total;
        }
        t->receivePaused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    t->pending_.append(data + used, total - used);
    return total;
}

std::size_t CurlTransfer::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    const std::size_t total = size * count;
    long code = 0;
    curl_easy_getinfo(t->curl_.easy(), CURLINFO_RESPONSE_CODE, &code);
    TakeHeaderLine(t->head_, std::string_view(data, total), code);
    return total;
}

std::size_t CurlTransfer::OnUpload(char* data, std::size_t size, std::size_t count, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    if (t->uploadLeft_ == 0) {
        if (t->uploadEnd_) {
            return 0;
        }
        t->sendPaused_ = true;
        return CURL_READFUNC_PAUSE;
    }
    const std::size_t n = std::min(size * count, t->uploadLeft_);
    std::memcpy(data, t->uploadData_, n);
    t->uploadData_ += n;
    t->uploadLeft_ -= n;
    return n;
}

int CurlTransfer::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<CurlTransfer*>(self)->AbortRaised() ? 1 : 0;
}

} // namespace ranq::inet
