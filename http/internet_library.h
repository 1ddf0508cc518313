// The internet-library operations the client relies on, over libcurl.
//
// Sessions, connections, HTTP requests and FTP files are handles owned by InternetHandle (move-only,
// closed on destruction). A request performs its transfer lazily in the calling thread: sending
// completes the request line, headers and body and waits for the response headers; the body is then
// pulled piece by piece as the caller reads, so at most one network block is held beyond what the
// caller has taken.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ranq {
class AbortSignal;
}

namespace ranq::inet {

// Services passed to OpenConnection.
inline constexpr std::uint32_t kServiceFtp = 1;
inline constexpr std::uint32_t kServiceHttp = 3;

// Access type of OpenSession: the environment's proxy settings apply.
inline constexpr std::uint32_t kOpenTypePreconfig = 0;

// Session flag: the owner wants completion reports through a status callback.
inline constexpr std::uint32_t kFlagAsync = 0x10000000;
// Connection flag for FTP.
inline constexpr std::uint32_t kFlagPassive = 0x08000000;
// Request flags.
inline constexpr std::uint32_t kFlagNoCacheWrite = 0x04000000;
inline constexpr std::uint32_t kFlagSecure = 0x00800000;
inline constexpr std::uint32_t kFlagKeepConnection = 0x00400000;
inline constexpr std::uint32_t kFlagFormsSubmit = 0x00000040;

// Modifiers of AddRequestHeader.
inline constexpr std::uint32_t kAddHeaderReplace = 0x80000000;
inline constexpr std::uint32_t kAddHeaderAddIfNew = 0x10000000;

// FtpOpenFile access and transfer types.
inline constexpr std::uint32_t kGenericRead = 0x80000000;
inline constexpr std::uint32_t kGenericWrite = 0x40000000;
inline constexpr std::uint32_t kTransferAscii = 1;
inline constexpr std::uint32_t kTransferBinary = 2;

// Information levels of QueryInfo.
inline constexpr std::uint32_t kQueryContentType = 1;
inline constexpr std::uint32_t kQueryContentLength = 5;
inline constexpr std::uint32_t kQueryStatusCode = 19;
inline constexpr std::uint32_t kQueryRawHeadersCrlf = 22;
inline constexpr std::uint32_t kQueryContentEncoding = 29;
inline constexpr std::uint32_t kQueryLocation = 33;
inline constexpr std::uint32_t kQuerySetCookie = 43;

// Status reported to a session's status callback when a request has completed sending.
inline constexpr std::uint32_t kStatusRequestComplete = 100;

// Why the last operation on a handle failed.
enum class ErrorCode : std::uint32_t {
    None = 0,
    FileNotFound = 2,
    AccessDenied = 5,
    InvalidHandle = 6,
    NotSupported = 50,
    InsufficientBuffer = 122,
    IoPending = 997,
    Timeout = 12002,
    InvalidUrl = 12005,
    NameNotResolved = 12007,
    OperationCancelled = 12017,
    IncorrectHandleState = 12019,
    CannotConnect = 12029,
    ConnectionAborted = 12030,
    ConnectionReset = 12031,
    HeaderNotFound = 12150,
    InvalidServerResponse = 12152,
    RedirectNeedsConfirmation = 12168,
    SecureFailure = 12175,
    OutOfMemory = 8,
    // This layer's own: a transfer that moved no byte for the stall time-out (a connected server that
    // stopped sending), told apart from Timeout (no connection in time, or the deadline passed).
    Stalled = 0x10000,
};

// Limits and hooks that every handle opened under one session obeys. The owner may change them
// between operations; they are read only by the thread that runs the transfers.
struct TransferSettings {
    long connectTimeoutMs = 30'000;
    // A transfer that moves no byte for this long fails.
    long stallTimeoutSeconds = 60;
    // Every transfer must end by then, connect and body included; one that would start later fails at
    // once. The connect time-out above is cut to the time left. None: no such bound.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // CA bundle for TLS verification; empty means $CURL_CA_BUNDLE, $SSL_CERT_FILE, $RANQ_CA_FILE, then the
    // system's store (see ca_bundle.h).
    std::string caFile;
    // Raised from another thread: the transfer in progress fails as a send or read failure does.
    std::shared_ptr<const AbortSignal> abortSignal;
};

// Called on the transferring thread: context given to the handle, status, status detail. In an
// asynchronous session this is always a thread of the layer, never the one that called the operation;
// for kStatusRequestComplete the detail is 0 on success and the ErrorCode of the failure otherwise.
using StatusCallback = std::function<void(void* context, std::uint32_t status, std::uint32_t detail)>;

class HandleObject; // session, connection, request or file; defined by the implementation
struct HandleDeleter {
    void operator()(HandleObject* object) const;
};
using HandleObjectPtr = std::unique_ptr<HandleObject, HandleDeleter>;

// Owns one library handle. Both an empty handle and the all-ones value count as not open.
class InternetHandle {
public:
    InternetHandle() = default;
    explicit InternetHandle(ErrorCode error);
    explicit InternetHandle(HandleObjectPtr object);
    ~InternetHandle();
    InternetHandle(InternetHandle&& other) noexcept;
    InternetHandle& operator=(InternetHandle&& other) noexcept;
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;

    [[nodiscard]] bool IsOpen() const { return IsOpenValue(object_.get()); }
    [[nodiscard]] static bool IsOpenValue(const void* raw) {
        return raw != nullptr && reinterpret_cast<std::uintptr_t>(raw) != ~std::uintptr_t{0};
    }
    [[nodiscard]] HandleObject* object() const { return IsOpen() ? object_.get() : nullptr; }
    // The reason of the last failure of an operation on this handle (or of its opening).
    [[nodiscard]] ErrorCode LastError() const;
    void SetLastError(ErrorCode error);

    // Closes the handle; a not-open handle is left as it is.
    void Close();

private:
    HandleObjectPtr object_;
    ErrorCode error_ = ErrorCode::None;
};

// Sets up the transfer library for the process, once. The first transfer does so otherwise, which makes
// it start later than the ones after it by the time that takes.
void InitialiseLibrary();

// Opens a session: the agent is the User-Agent text; flags may hold kFlagAsync.
[[nodiscard]] InternetHandle OpenSession(std::string_view agent, std::uint32_t accessType,
                                         std::uint32_t flags, std::shared_ptr<TransferSettings> settings);
// Installs the status callback of a session; it receives the context of each request.
void SetStatusCallback(InternetHandle& session, StatusCallback callback);
// Remembers where requests go. The host must be a plain host name or address (an IPv6 address may be
// given with or without brackets); nothing is resolved until a request is sent. An FTP user or password
// holding CR, LF or NUL gives a handle that is not open: it would end the login command and start another.
[[nodiscard]] InternetHandle OpenConnection(const InternetHandle& session, std::string_view host,
                                            std::uint16_t port, const char* user, const char* password,
                                            std::uint32_t service, std::uint32_t flags,
                                            void* context = nullptr);
// 0 when the network can be reached.
[[nodiscard]] std::uint32_t AttemptConnect(std::uint32_t reserved);
// Prepares one HTTP request; nothing is sent yet. The version is "HTTP/1.0" or "HTTP/1.1". A referrer or a
// session agent holding CR, LF or NUL gives a handle that is not open: it would inject header lines.
[[nodiscard]] InternetHandle OpenRequest(const InternetHandle& connection, std::string_view verb,
                                         std::string_view path, std::string_view version,
                                         const char* referrer, std::span<const char* const> acceptTypes,
                                         std::uint32_t flags, void* context = nullptr);
// Adds one or more "Name: value\r\n" lines before sending.
[[nodiscard]] bool AddRequestHeader(InternetHandle& request, std::string_view header,
                                    std::uint32_t modifiers);
// Sends the cookie with the request; the URL must be the request's own (scheme, host, port, path).
[[nodiscard]] bool SetCookie(InternetHandle& request, std::string_view url, std::string_view name,
                             std::string_view value);
// Sends the request with optional extra header lines and body, and waits for the response headers.
// In an asynchronous session it returns false with ErrorCode::IoPending at once; a thread of the layer
// performs the transfer up to the response headers and then reports kStatusRequestComplete.
[[nodiscard]] bool SendRequest(InternetHandle& request, std::string_view headers, std::string_view body);
// Sending a body in parts: begin (optionally with extra header lines and the first part of the body),
// write the parts, end (which sends and waits for the response headers). Beginning touches no network
// and completes at once; in an asynchronous session it still reports kStatusRequestComplete from a
// thread of the layer, and ending is then pending as SendRequest is.
[[nodiscard]] bool BeginSendRequest(InternetHandle& request, std::string_view headers = {},
                                    std::string_view body = {});
// On an FTP file opened for writing, a write of 0 bytes ends the upload: it returns true only when the
// server has taken the whole file.
[[nodiscard]] bool WriteData(InternetHandle& handle, const void* data, std::uint32_t size,
                             std::uint32_t* written);
[[nodiscard]] bool EndRequest(InternetHandle& request);
// Copies the header of the level into the buffer with a terminating zero; *length is its size on entry and
// the text's length on success (the size needed with ErrorCode::InsufficientBuffer). The index selects
// among headers of the same name and is advanced on success.
[[nodiscard]] bool QueryInfo(InternetHandle& request, std::uint32_t level, char* buffer,
                             std::uint32_t* length, std::uint32_t* index);
// Reads up to size bytes of the body; *read is 0 at its end.
[[nodiscard]] bool ReadData(InternetHandle& handle, void* buffer, std::uint32_t size, std::uint32_t* read);
// Opens a remote file on an FTP connection for reading or writing: logs in, opens the data connection
// and has the server open the file, so a missing or refused file gives a handle that is not open. The
// server is asked for exactly remoteName (see ftp_path.h); a name no FTP command can carry is refused.
// Reads and writes then stream through the one transfer; memory stays bounded by one network block.
[[nodiscard]] InternetHandle FtpOpenFile(const InternetHandle& connection, std::string_view remoteName,
                                         std::uint32_t access, std::uint32_t flags, void* context = nullptr);
// Closes any handle.
void CloseHandle(InternetHandle& handle);

// The response header a level names ("" for the status code, the raw headers and unknown levels).
[[nodiscard]] std::string_view HeaderNameForLevel(std::uint32_t level);

} // namespace ranq::inet
