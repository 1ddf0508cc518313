#include "http/w3_client.h"

namespace ranq {

std::size_t FormField::PartCapacity() const {
    return 8192;
}
std::size_t FormField::WritePart(char*, std::size_t, std::string_view) const {
    return 0;
}

W3Client::W3Client() : settings_(std::make_shared<inet::TransferSettings>()) {}
W3Client::~W3Client() = default;
bool W3Client::Connect(const char*, const char*, const char*, const char*) {
    return false;
}
bool W3Client::ConnectServer(const char*, std::int32_t, const char*, const char*, ServiceKind, const char*) {
    return false;
}
void W3Client::Close() {}
bool W3Client::Request(const char*, RequestKind, const char*) {
    return false;
}
bool W3Client::RequestPostMultipart(const char*, const char*) {
    return false;
}
bool W3Client::RequestPost(const char*, const char*) {
    return false;
}
bool W3Client::RequestGet(const char*, const char*) {
    return false;
}
bool W3Client::RequestHead(const char*, const char*) {
    return false;
}
std::uint32_t W3Client::Response(char*, std::uint32_t) {
    return 0;
}
std::int32_t W3Client::QueryStatusCode() {
    return 404;
}
std::int32_t W3Client::QueryContentLength() {
    return 0;
}
const char* W3Client::QueryContentType() {
    return nullptr;
}
const char* W3Client::QueryHeader(std::uint32_t) {
    return nullptr;
}
std::uint32_t W3Client::QueryCookie(char*, std::uint32_t, std::uint32_t) {
    return 0;
}
std::uint32_t W3Client::QueryRawHeaders(char*, std::uint32_t) {
    return 0;
}
void W3Client::AddPostArgument(std::string_view, int) {}
void W3Client::AddPostArgument(std::string_view, long) {}
void W3Client::AddPostArgument(std::string_view, float) {}
void W3Client::AddPostArgument(std::string_view, double) {}
void W3Client::AddPostArgument(std::string_view, std::string_view, bool) {}
void W3Client::AddCookie(std::string_view, std::string_view) {}
void W3Client::AddCookie(std::string_view, int) {}
void W3Client::AddCookie(std::string_view, long) {}
void W3Client::AddCookie(std::string_view, float) {}
void W3Client::AddCookie(std::string_view, double) {}
void W3Client::ClearPostArguments() {}
void W3Client::ClearCookies() {}
std::uint32_t W3Client::PostArgumentsLength() const {
    return 0;
}
std::uint32_t W3Client::BuildUrlEncodedBody(char*, std::uint32_t) const {
    return 0;
}
std::size_t W3Client::MultipartBodyCapacity() const {
    return 0;
}
std::size_t W3Client::BuildMultipartBody(BodyBuffer&, std::string_view) const {
    return 0;
}
void W3Client::SetAbortSignal(std::shared_ptr<const AbortSignal>) {}
void W3Client::SetConnectTimeoutMs(long) {}
void W3Client::SetStallTimeoutSeconds(long) {}
void W3Client::SetCaFile(std::string) {}
bool W3Client::IsConnected() const {
    return false;
}
void W3Client::SetTraceSink(TraceSink) {}
void W3Client::TraceFailure(std::string_view, std::int32_t, ServiceKind, std::string_view, std::string_view) {
}
bool W3Client::PrepareRequest(const char*, const char*, RequestKind) {
    return false;
}
bool W3Client::Fail(std::string_view) {
    return false;
}
std::string W3Client::CookieUrl(std::string_view) const {
    return {};
}

} // namespace ranq
