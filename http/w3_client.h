// W3Client: the system's own HTTP, HTTPS and FTP client over the internet-library layer.
#pragma once

#include "http/internet_library.h"
#include "http/url_parts.h"
#include "util/abort_signal.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ranq {

// The request kind as a caller passes it to Request; other values are no request.
enum class RequestKind : std::int32_t { Get = 0, Post = 1, PostMultipart = 2, Head = 3 };

// Boundary of multipart bodies; each delimiter line is "--" followed by it.
inline constexpr std::string_view FormBoundary = "--MULTI-PARTS-FORM-DATA-BOUNDARY";

// Owned heap buffer of a multipart body.
using BodyBuffer = std::unique_ptr<char[]>;

class FormField {
public:
    FormField(std::string name, std::string value, bool isFile)
        : name_(std::move(name)), value_(std::move(value)), isFile_(isFile) {}
    virtual ~FormField() = default;

    [[nodiscard]] const std::string& name() const { return name_; }
    [[nodiscard]] const std::string& value() const { return value_; }
    [[nodiscard]] bool isFile() const { return isFile_; }

    // Room this field's part needs in a multipart body: 8,192 for a plain field, the file's size plus
    // 6,144 for a file; more when the name or value would not fit in that.
    [[nodiscard]] std::size_t PartCapacity(std::string_view boundary = FormBoundary) const;
    // Writes the part at dest, never more than room bytes; returns the bytes written.
    std::size_t WritePart(char* dest, std::size_t room, std::string_view boundary) const;

private:
    std::string name_;
    std::string value_;
    bool isFile_ = false;
};

struct CookieEntry {
    std::string name;
    std::string value;
};

// What the diagnostic hook receives about a failure.
struct TraceRecord {
    std::string host;
    std::int32_t port = 0;
    ServiceKind kind = ServiceKind::Http;
    std::string path; // empty for connect failures
    std::string message;
};
using TraceSink = std::function<void(const TraceRecord&)>;

class W3Client {
public:
    W3Client();
    // Frees the lists; the open handles are closed too (they own themselves), but owners call Close first.
    virtual ~W3Client();
    W3Client(const W3Client&) = delete;
    W3Client& operator=(const W3Client&) = delete;

    // --- connecting -----------------------------------------------------------------------------------
    // user and password may be null; agent is the User-Agent text.
    bool Connect(const char* url, const char* user = nullptr, const char* password = nullptr,
                 const char* agent = nullptr);
    // Port 0 means the kind's default.
    virtual bool ConnectServer(const char* host, std::int32_t port, const char* user, const char* password,
                               ServiceKind kind, const char* agent);
    // Closes the request, the connection and the session, in that order.
    void Close();

    // --- FTP transfers (on a client connected with the Ftp kind) -----------------------------------------
    // Whole-file transfers; true when the whole file arrived, false with LastFailure() set when the
    // transfer broke or a local file could not be read or written. They leave the client without a request
    // handle. ascii selects the ASCII transfer type, else binary. The remote name is the file's exact name
    // on the server ('%', '#', '?' and blanks included; a leading '/' starts at the server's root).
    // The download goes to "<local>.tmp-<pid>-<n>" beside the local file and replaces it only once the
    // whole file has arrived and is on disk, so a failed download leaves the local file as it was.
    bool FtpDownloadToFile(const char* remote, const char* local, bool ascii = false);
    // The local file is opened first, so a missing one leaves the remote file untouched.
    bool FtpUploadFromFile(const char* remote, const char* local, bool ascii = false);
    // Piecewise transfers: the first call opens the remote file into the request handle, later calls use
    // that handle whatever name they pass. A call that reads or writes no byte (a write of count 0 ends the
    // upload) closes it. A failure returns 0 with LastFailure() set.
    std::uint32_t FtpReadChunk(const char* remote, char* buffer, std::uint32_t size, bool ascii = false);
    std::uint32_t FtpWriteChunk(const char* remote, const char* buffer, std::uint32_t count,
                                bool ascii = false);

    // --- requests and responses --------------------------------------------------------------------------
    // Opens and sends one request on the current connection; never fails other than by returning false.
    bool Request(const char* path, RequestKind kind = RequestKind::Get, const char* referrer = nullptr);
    // Each prepares and sends its kind of request. On failure it returns false, leaves the reason in
    // LastFailure() and leaves the request handle for the caller (Request closes it).
    virtual bool RequestPostMultipart(const char* path, const char* referrer);
    virtual bool RequestPost(const char* path, const char* referrer);
    virtual bool RequestGet(const char* path, const char* referrer);
    virtual bool RequestHead(const char* path, const char* referrer);

    // Reads the next piece of the body, at most size bytes, writing no terminator; 0 at the end or on
    // failure. A failure (a cut body, a reset, an abort) is told from the end by LastError() and
    // LastFailure(), which a successful Request clears.
    std::uint32_t Response(char* buffer, std::uint32_t size);
    // 404 when the status cannot be read.
    [[nodiscard]] std::int32_t QueryStatusCode();
    [[nodiscard]] std::int32_t QueryContentLength();
    // Text in a 1,024-byte buffer that every client of the calling thread shares, valid until the next
    // call on any client of that thread; null on failure.
    [[nodiscard]] const char* QueryContentType();
    // The header of an information level (see internet_library.h), in a second such buffer.
    [[nodiscard]] const char* QueryHeader(std::uint32_t level);
    // The index-th Set-Cookie header into the caller's buffer; returns the length stored, 0 on failure.
    std::uint32_t QueryCookie(char* buffer, std::uint32_t length, std::uint32_t index);
    // All response headers, each line ended by CR LF; returns the length stored, 0 on failure.
    std::uint32_t QueryRawHeaders(char* buffer, std::uint32_t length);

    // --- form fields and cookies -------------------------------------------------------------------------
    void AddPostArgument(std::string_view name, int value);
    void AddPostArgument(std::string_view name, long value);
    void AddPostArgument(std::string_view name, float value);
    void AddPostArgument(std::string_view name, double value);
    void AddPostArgument(std::string_view name, std::string_view value, bool isFile = false);
    void AddCookie(std::string_view name, std::string_view value);
    void AddCookie(std::string_view name, int value);
    void AddCookie(std::string_view name, long value);
    void AddCookie(std::string_view name, float value);
    void AddCookie(std::string_view name, double value);
    void ClearPostArguments();
    void ClearCookies();
    // Length of the URL-encoded body; 0 for no fields.
    [[nodiscard]] std::uint32_t PostArgumentsLength() const;
    // Writes name=value pairs joined by '&' and a zero; returns the length, 0 when it does not fit.
    std::uint32_t BuildUrlEncodedBody(char* buffer, std::uint32_t capacity) const;
    [[nodiscard]] std::size_t MultipartBodyCapacity(std::string_view boundary = FormBoundary) const;
    // body must be empty; allocates and fills it, returns its length (0 and nothing built otherwise).
    std::size_t BuildMultipartBody(BodyBuffer& body, std::string_view boundary) const;
    static void FreeBody(BodyBuffer& body) { body.reset(); }

    [[nodiscard]] const std::vector<std::unique_ptr<FormField>>& formFields() const { return formFields_; }
    [[nodiscard]] const std::vector<std::unique_ptr<CookieEntry>>& cookies() const { return cookies_; }

    // --- settings ---------------------------------------------------------------------------------------
    // While the signal is raised, the transfer in progress and any later one fail as a send or read failure.
    void SetAbortSignal(std::shared_ptr<const AbortSignal> signal);
    void SetConnectTimeoutMs(long ms);
    void SetStallTimeoutSeconds(long seconds);
    // Every later transfer must end by then, connect and body included; none: no such bound.
    void SetDeadline(std::optional<std::chrono::steady_clock::time_point> deadline);
    // The only CA bundle trusted for TLS; unset, $CURL_CA_BUNDLE, $SSL_CERT_FILE or $RANQ_CA_FILE names it,
    // else the system's store is used.
    void SetCaFile(std::string path);

    // --- state
    // -----------------------------------------------------------------------------------------------
    [[nodiscard]] bool IsConnected() const;
    [[nodiscard]] bool HasRequest() const { return request_.IsOpen(); }
    [[nodiscard]] const std::string& host() const { return host_; }
    [[nodiscard]] std::int32_t port() const { return port_; }
    [[nodiscard]] ServiceKind kind() const { return kind_; }
    [[nodiscard]] const std::string& currentPath() const { return currentPath_; }
    // Message of the last failed request operation or body read.
    [[nodiscard]] const std::string& LastFailure() const { return lastFailure_; }
    // Why the last Request or Response failed, as the library layer saw it; None after a successful
    // Request and the reads that followed it.
    [[nodiscard]] inet::ErrorCode LastError() const { return lastError_; }

    // The diagnostic hook's receiver; none by default (failures then have no visible effect).
    static void SetTraceSink(TraceSink sink);

protected:
    // Diagnostic hook: passes the failure to the installed sink, if any.
    static void TraceFailure(std::string_view host, std::int32_t port, ServiceKind kind,
                             std::string_view path, std::string_view message);
    // Splits the URL, stores its path as the current path, picks user and password (the arguments win) and
    // passes the rest to connect.
    using ServerConnector = std::function<bool(const char* host, std::int32_t port, const char* user,
                                               const char* password, ServiceKind kind)>;
    bool ConnectUrl(const char* url, const char* user, const char* password, const ServerConnector& connect);
    // Opens the session (with the session flags and status callback) and the connection (with the context);
    // on failure closes both, reports to TraceFailure and returns false.
    bool OpenServer(const char* host, std::int32_t port, const char* user, const char* password,
                    ServiceKind kind, const char* agent, std::uint32_t sessionFlags,
                    inet::StatusCallback callback, void* context);
    // Common preparation of the four request kinds; false with LastFailure() set.
    bool PrepareRequest(const char* path, const char* referrer, RequestKind kind, void* context = nullptr);
    // FTP: opens the remote file into the request handle; false with LastFailure() set.
    bool OpenFtpFile(const char* remote, std::uint32_t access, bool ascii);
    // FTP: reports a failure of a transfer and returns false.
    bool TraceFtpFailure(std::string_view message, const char* remote);
    // One header query into buffer (length: its room, then what was stored); on failure traces failure and
    // returns false.
    bool QueryInto(std::uint32_t level, char* buffer, std::uint32_t& length, std::uint32_t* index,
                   std::string_view failure);
    // A GET or HEAD: the request is sent with no body; false with LastFailure() set.
    bool RequestWithoutBody(const char* path, const char* referrer, RequestKind kind);
    // FTP whole files: runs transfer (true on success, false with LastFailure() set), then closes the file
    // and reports a failure; an exception is a failure too.
    template <typename Transfer> bool FtpWholeFile(const char* remote, Transfer transfer);
    // FTP piecewise: opens the remote file on the first call, then moves one piece with step (which sets
    // the count moved and tells success); a piece of nothing (the end) or a failure closes the file.
    template <typename Step>
    std::uint32_t FtpChunk(const char* remote, std::uint32_t access, bool ascii, Step step);
    bool Fail(std::string_view message);
    [[nodiscard]] std::string CookieUrl(std::string_view path) const;

    std::shared_ptr<inet::TransferSettings> settings_;
    inet::InternetHandle session_;
    inet::InternetHandle connection_;
    inet::InternetHandle request_;
    std::string host_;
    std::string user_;
    std::string password_;
    std::string currentPath_;
    std::int32_t port_ = 0;
    ServiceKind kind_ = ServiceKind::Http;
    std::vector<std::unique_ptr<FormField>> formFields_;
    std::vector<std::unique_ptr<CookieEntry>> cookies_;
    std::string lastFailure_;
    inet::ErrorCode lastError_ = inet::ErrorCode::None;
};

} // namespace ranq
