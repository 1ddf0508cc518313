#include "http/internet_library.h"

namespace ranq::inet {

class HandleObject {
public:
    virtual ~HandleObject() = default;
};

void HandleDeleter::operator()(HandleObject* object) const { delete object; }

InternetHandle::InternetHandle(HandleObjectPtr object) : object_(std::move(object)) {}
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
    object_.reset();
}

InternetHandle OpenSession(std::string_view, std::uint32_t, std::uint32_t,
                           std::shared_ptr<TransferSettings>) {
    return InternetHandle(ErrorCode::NotSupported);
}
void SetStatusCallback(InternetHandle&, StatusCallback) {}
InternetHandle OpenConnection(const InternetHandle&, std::string_view, std::uint16_t, const char*,
                              const char*, std::uint32_t, std::uint32_t, void*) {
    return InternetHandle(ErrorCode::NotSupported);
}
std::uint32_t AttemptConnect(std::uint32_t) {
    return 0;
}
InternetHandle OpenRequest(const InternetHandle&, std::string_view, std::string_view, std::string_view,
                           const char*, std::span<const char* const>, std::uint32_t, void*) {
    return InternetHandle(ErrorCode::NotSupported);
}
bool AddRequestHeader(InternetHandle&, std::string_view, std::uint32_t) {
    return false;
}
bool SetCookie(InternetHandle&, std::string_view, std::string_view, std::string_view) {
    return false;
}
bool SendRequest(InternetHandle&, std::string_view, std::string_view) {
    return false;
}
bool BeginSendRequest(InternetHandle&) {
    return false;
}
bool WriteData(InternetHandle&, const void*, std::uint32_t, std::uint32_t*) {
    return false;
}
bool EndRequest(InternetHandle&) {
    return false;
}
bool QueryInfo(InternetHandle&, std::uint32_t, char*, std::uint32_t*, std::uint32_t*) {
    return false;
}
bool ReadData(InternetHandle&, void*, std::uint32_t, std::uint32_t*) {
    return false;
}
InternetHandle FtpOpenFile(const InternetHandle&, std::string_view, std::uint32_t, std::uint32_t, void*) {
    return InternetHandle(ErrorCode::NotSupported);
}
void CloseHandle(InternetHandle& handle) {
    handle.Close();
}
std::string_view HeaderNameForLevel(std::uint32_t) {
    return {};
}

} // namespace ranq::inet
