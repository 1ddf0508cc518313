// Form fields, cookies and the two POST body formats of W3Client.
#include "http/w3_client.h"

#include "util/file_descriptor.h"
#include "util/text_utils.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

namespace ranq {

namespace {

// Room a plain part is given; longer names or values get exactly what they need instead.
constexpr std::size_t kPlainPartCapacity = 8192;
// Room a file part is given beyond the file's size: header, one read piece past the end and CR LF.
constexpr std::size_t kFilePartExtra = 6144;
constexpr std::size_t kReadPiece = 1024;

// A file part's file, open for reading; not open when it cannot be read.
FileDescriptor OpenPartFile(const std::string& path) {
    return FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

std::size_t SizeOf(const FileDescriptor& file) {
    struct stat info {};
    if (!file.IsOpen() || ::fstat(file.get(), &info) != 0 || info.st_size < 0) {
        return 0;
    }
    return static_cast<std::size_t>(info.st_size);
}

std::string PlainPart(std::string_view boundary, const FormField& field) {
    std::string part;
    part.reserve(boundary.size() + field.name().size() + field.value().size() + 49);
    part.append("--").append(boundary).append("\r\nContent-Disposition: form-data; name=\"");
    part.append(field.name()).append("\"\r\n\r\n").append(field.value()).append("\r\n");
    return part;
}

std::string FilePartHeader(std::string_view boundary, const FormField& field) {
    std::string header;
    header.append("--").append(boundary).append("\r\nContent-Disposition: form-data; name=\"");
    header.append(field.name()).append("\"; filename=\"").append(field.value()).append("\"\r\n\r\n");
    return header;
}

// name=value pairs joined by '&'.
std::size_t UrlEncodedLength(const std::vector<std::unique_ptr<FormField>>& fields) {
    std::size_t total = 0;
    for (const auto& field : fields) {
        total += field->name().size() + field->value().size() + 2;
    }
    return total == 0 ? 0 : total - 1;
}

} // namespace

std::size_t FormField::PartCapacity(std::string_view boundary) const {
    if (!isFile_) {
        return std::max(kPlainPartCapacity, PlainPart(boundary, *this).size() + 1);
    }
    const std::size_t header = FilePartHeader(boundary, *this).size();
    const std::size_t size = SizeOf(OpenPartFile(value_));
    return std::max(size + kFilePartExtra, header + size + 2 * kReadPiece + 2);
}

std::size_t FormField::WritePart(char* dest, std::size_t room, std::string_view boundary) const {
    if (!isFile_) {
        const std::string part = PlainPart(boundary, *this);
        if (part.size() > room) {
            return 0;
        }
        std::memcpy(dest, part.data(), part.size());
        return part.size();
    }
    const std::string header = FilePartHeader(boundary, *this);
    if (header.size() > room) {
        return 0;
    }
    std::memcpy(dest, header.data(), header.size());
    const FileDescriptor file = OpenPartFile(value_);
    if (!file.IsOpen() || room < header.size() + 2) {
        // An unreadable file leaves a part that ends after its blank line.
        return header.size();
    }
    const std::size_t startSize = SizeOf(file);
    const std::size_t limit = room - header.size() - 2;
    std::size_t count = 0;
    // A file that grows while it is read is cut after the first piece that passes its starting size.
    while (count <= startSize) {
        const std::size_t piece = std::min(kReadPiece, limit - count);
        if (piece == 0) {
            break;
        }
        const ssize_t n = file.ReadSome(dest + header.size() + count, piece);
        if (n <= 0) {
            break;
        }
        count += static_cast<std::size_t>(n);
    }
    std::memcpy(dest + header.size() + count, "\r\n", 2);
    return header.size() + count + 2;
}

void W3Client::AddPostArgument(std::string_view name, int value) {
    AddPostArgument(name, FormatText("%d", value), false);
}
void W3Client::AddPostArgument(std::string_view name, long value) {
    AddPostArgument(name, FormatText("%ld", value), false);
}
void W3Client::AddPostArgument(std::string_view name, float value) {
    AddPostArgument(name, FormatText("%f", static_cast<double>(value)), false);
}
void W3Client::AddPostArgument(std::string_view name, double value) {
    AddPostArgument(name, FormatText("%f", value), false);
}
void W3Client::AddPostArgument(std::string_view name, std::string_view value, bool isFile) {
    formFields_.push_back(std::make_unique<FormField>(std::string(name), std::string(value), isFile));
}

void W3Client::AddCookie(std::string_view name, std::string_view value) {
    cookies_.push_back(std::make_unique<CookieEntry>(CookieEntry{std::string(name), std::string(value)}));
}
void W3Client::AddCookie(std::string_view name, int value) {
    AddCookie(name, FormatText("%d", value));
}
void W3Client::AddCookie(std::string_view name, long value) {
    AddCookie(name, FormatText("%ld", value));
}
void W3Client::AddCookie(std::string_view name, float value) {
    AddCookie(name, FormatText("%f", static_cast<double>(value)));
}
void W3Client::AddCookie(std::string_view name, double value) {
    AddCookie(name, FormatText("%f", value));
}

void W3Client::ClearPostArguments() {
    formFields_.clear();
}
void W3Client::ClearCookies() {
    cookies_.clear();
}

std::uint32_t W3Client::PostArgumentsLength() const {
    return static_cast<std::uint32_t>(std::min<std::size_t>(UrlEncodedLength(formFields_), UINT32_MAX - 1));
}

std::uint32_t W3Client::BuildUrlEncodedBody(char* buffer, std::uint32_t capacity) const {
    // The whole length, not the one held within 32 bits: fields beyond 4 GiB must not pass the check.
    const std::size_t length = UrlEncodedLength(formFields_);
    if (formFields_.empty() || buffer == nullptr || length >= capacity) {
        return 0;
    }
    std::size_t at = 0;
    for (const auto& field : formFields_) {
        if (at > 0) { // every field writes at least its "="
            buffer[at++] = '&';
        }
        std::memcpy(buffer + at, field->name().data(), field->name().size());
        at += field->name().size();
        buffer[at++] = '=';
        std::memcpy(buffer + at, field->value().data(), field->value().size());
        at += field->value().size();
    }
    buffer[at] = '\0';
    return static_cast<std::uint32_t>(at);
}

std::size_t W3Client::MultipartBodyCapacity(std::string_view boundary) const {
    std::size_t capacity = 0;
    for (const auto& field : formFields_) {
        capacity += field->PartCapacity(boundary);
    }
    return capacity;
}

std::size_t W3Client::BuildMultipartBody(BodyBuffer& body, std::string_view boundary) const {
    if (body) {
        return 0;
    }
    // The closing delimiter gets its own room so that exactly fitting parts cannot crowd it out.
    const std::size_t closingLength = boundary.size() + 6;
    const std::size_t capacity = MultipartBodyCapacity(boundary) + closingLength;
    body = std::make_unique<char[]>(capacity + 1);
    std::size_t length = 0;
    for (const auto& field : formFields_) {
        length += field->WritePart(body.get() + length, capacity - closingLength - length, boundary);
    }
    std::string closing;
    closing.append("--").append(boundary).append("--\r\n");
    std::memcpy(body.get() + length, closing.data(), closing.size());
    return length + closing.size();
}

} // namespace ranq
