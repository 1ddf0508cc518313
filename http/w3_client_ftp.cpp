// W3Client's FTP transfers: whole files to and from local files, and piecewise through caller memory.
#include "http/w3_client.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace ranq {

namespace {

// Piece size of the whole-file transfers: large enough that the system calls per byte stay few, small
// enough that memory does not grow with the file.
constexpr std::size_t kFilePiece = 64 * 1024;

// Owns one POSIX file descriptor.
class LocalFile {
public:
    LocalFile(const char* path, int flags)
        : fd_(path != nullptr ? ::open(path, flags | O_CLOEXEC, 0666) : -1) {}
    ~LocalFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;

    [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }

    // Bytes read, 0 at the end, -1 on failure.
    [[nodiscard]] ssize_t Read(char* buffer, std::size_t size) {
        ssize_t n = 0;
        do {
            n = ::read(fd_, buffer, size);
        } while (n < 0 && errno == EINTR);
        return n;
    }
    [[nodiscard]] bool WriteAll(const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    // Closing reports write-back failures that write() did not.
    [[nodiscard]] bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_ = -1;
};

std::uint32_t TransferType(bool ascii) {
    return ascii ? inet::kTransferAscii : inet::kTransferBinary;
}

} // namespace

bool W3Client::TraceFtpFailure(std::string_view message, const char* remote) {
    std::string text(message); // message may view lastFailure_ itself
    TraceFailure(host_, port_, kind_, remote != nullptr ? remote : "", text);
    lastFailure_ = std::move(text);
    return false;
}

bool W3Client::OpenFtpFile(const char* remote, std::uint32_t access, bool ascii) {
    if (!session_.IsOpen() || !connection_.IsOpen()) {
        return Fail("connection failed");
    }
    request_ =
        inet::FtpOpenFile(connection_, remote != nullptr ? remote : "", access, TransferType(ascii), nullptr);
    if (!request_.IsOpen()) {
        request_.Close();
        return Fail("request failed...");
    }
    return true;
}

bool W3Client::FtpDownloadToFile(const char* remote, const char* local, bool ascii) {
    lastFailure_.clear();
    bool ok = false;
    try {
        if (OpenFtpFile(remote, inet::kGenericRead, ascii)) {
            // An uncreatable local file or a read or write that fails part way is a failed download, not
            // a successful one: the caller must not take a missing or cut file for the remote one.
            LocalFile file(local, O_WRONLY | O_CREAT | O_TRUNC);
            if (!file.IsOpen()) {
                Fail("unknown exception...");
            } else {
                std::vector<char> buffer(kFilePiece);
                bool failed = false;
                for (;;) {
                    std::uint32_t read = 0;
                    if (!inet::ReadData(request_, buffer.data(), static_cast<std::uint32_t>(buffer.size()),
                                        &read)) {
                        failed = true;
                        break;
                    }
                    if (read == 0) {
                        break;
                    }
                    if (!file.WriteAll(buffer.data(), read)) {
                        failed = true;
                        break;
                    }
                }
                if (!file.Close()) {
                    failed = true;
                }
                ok = !failed || !Fail("unknown exception...");
            }
        }
    } catch (...) {
        Fail("unknown exception...");
    }
    request_.Close();
    return ok || TraceFtpFailure(lastFailure_, remote);
}

bool W3Client::FtpUploadFromFile(const char* remote, const char* local, bool ascii) {
    lastFailure_.clear();
    bool ok = false;
    try {
        // The local file is opened before the remote one: a missing local file must not replace the remote
        // file by an empty one.
        LocalFile file(local, O_RDONLY);
        if (!session_.IsOpen() || !connection_.IsOpen()) {
            Fail("connection failed");
        } else if (!file.IsOpen()) {
            Fail("unknown exception...");
        } else if (OpenFtpFile(remote, inet::kGenericWrite, ascii)) {
            std::vector<char> buffer(kFilePiece);
            bool failed = false;
            for (;;) {
                const ssize_t n = file.Read(buffer.data(), buffer.size());
                std::uint32_t written = 0;
                if (n < 0) {
                    failed = true;
                    break;
                }
                // The write of no bytes ends the upload and tells whether the server took all of it.
                if (!inet::WriteData(request_, buffer.data(), static_cast<std::uint32_t>(n), &written) ||
                    written != static_cast<std::uint32_t>(n)) {
                    failed = true;
                    break;
                }
                if (n == 0) {
                    break;
                }
            }
            ok = !failed || !Fail("unknown exception...");
        }
    } catch (...) {
        Fail("unknown exception...");
    }
    request_.Close();
    return ok || TraceFtpFailure(lastFailure_, remote);
}

std::uint32_t W3Client::FtpReadChunk(const char* remote, char* buffer, std::uint32_t size, bool ascii) {
    lastFailure_.clear();
    try {
        if (!request_.IsOpen() && !OpenFtpFile(remote, inet::kGenericRead, ascii)) {
            TraceFtpFailure(lastFailure_, remote);
            return 0;
        }
        std::uint32_t read = 0;
        const bool ok = buffer != nullptr && inet::ReadData(request_, buffer, size, &read);
        if (ok && read > 0) {
            return read;
        }
        request_.Close();
        if (!ok) {
            // A broken transfer is told apart from the end of the file by LastFailure().
            TraceFtpFailure("unknown exception...", remote);
        }
        return 0;
    } catch (...) {
        TraceFtpFailure("unknown exception...", remote);
        return 0;
    }
}

std::uint32_t W3Client::FtpWriteChunk(const char* remote, const char* buffer, std::uint32_t count,
                                      bool ascii) {
    lastFailure_.clear();
    try {
        if (!request_.IsOpen() && !OpenFtpFile(remote, inet::kGenericWrite, ascii)) {
            TraceFtpFailure(lastFailure_, remote);
            return 0;
        }
        std::uint32_t written = 0;
        const bool ok =
            (buffer != nullptr || count == 0) && inet::WriteData(request_, buffer, count, &written);
        if (ok && written > 0) {
            return written;
        }
        request_.Close();
        if (!ok) {
            TraceFtpFailure("unknown exception...", remote);
        }
        return 0;
    } catch (...) {
        TraceFtpFailure("unknown exception...", remote);
        return 0;
    }
}

} // namespace ranq
