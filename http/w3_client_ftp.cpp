// W3Client's FTP transfers: whole files to and from local files, and piecewise through caller memory.
#include "http/w3_client.h"

#include "http/replacing_file.h"
#include "util/file_descriptor.h"

#include <fcntl.h>

#include <vector>

namespace ranq {

namespace {

// Piece size of the whole-file transfers: large enough that the system calls per byte stay few, small
// enough that memory does not grow with the file.
constexpr std::size_t kFilePiece = 64 * 1024;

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

template <typename Transfer> bool W3Client::FtpWholeFile(const char* remote, Transfer transfer) {
    lastFailure_.clear();
    bool ok = false;
    try {
        ok = transfer();
    } catch (...) {
        ok = false;
        Fail("unknown exception...");
    }
    request_.Close();
    return ok || TraceFtpFailure(lastFailure_, remote);
}

bool W3Client::FtpDownloadToFile(const char* remote, const char* local, bool ascii) {
    return FtpWholeFile(remote, [&] {
        // The remote file is opened first and the local one is replaced only once the whole file has
        // arrived, so a refused or broken transfer leaves an existing local file as it was.
        if (!OpenFtpFile(remote, inet::kGenericRead, ascii)) {
            return false;
        }
        ReplacingFile file(local != nullptr ? local : "");
        bool ok = file.IsOpen();
        std::vector<char> buffer(ok ? kFilePiece : 0);
        while (ok) {
            std::uint32_t read = 0;
            ok = inet::ReadData(request_, buffer.data(), static_cast<std::uint32_t>(buffer.size()), &read);
            if (!ok || read == 0) {
                break;
            }
            ok = file.Write(buffer.data(), read);
        }
        // A missing, cut or unwritable file is a failed download, never a successful one.
        return (ok && file.Commit()) || Fail("unknown exception...");
    });
}

bool W3Client::FtpUploadFromFile(const char* remote, const char* local, bool ascii) {
    return FtpWholeFile(remote, [&] {
        // The local file is opened before the remote one: a missing local file must not replace the remote
        // file by an empty one.
        const FileDescriptor file(local != nullptr ? ::open(local, O_RDONLY | O_CLOEXEC) : -1);
        if (!session_.IsOpen() || !connection_.IsOpen()) {
            return Fail("connection failed");
        }
        if (!file.IsOpen()) {
            return Fail("unknown exception...");
        }
        if (!OpenFtpFile(remote, inet::kGenericWrite, ascii)) {
            return false;
        }
        std::vector<char> buffer(kFilePiece);
        for (;;) {
            const ssize_t n = file.ReadSome(buffer.data(), buffer.size());
            std::uint32_t written = 0;
            // The write of no bytes ends the upload and tells whether the server took all of it.
            const bool ok =
                n >= 0 && inet::WriteData(request_, buffer.data(), static_cast<std::uint32_t>(n), &written) &&
                written == static_cast<std::uint32_t>(n);
            if (!ok) {
                return Fail("unknown exception...");
            }
            if (n == 0) {
                return true;
            }
        }
    });
}

template <typename Step>
std::uint32_t W3Client::FtpChunk(const char* remote, std::uint32_t access, bool ascii, Step step) {
    lastFailure_.clear();
    try {
        if (!request_.IsOpen() && !OpenFtpFile(remote, access, ascii)) {
            TraceFtpFailure(lastFailure_, remote);
            return 0;
        }
        std::uint32_t moved = 0;
        const bool ok = step(moved);
        if (ok && moved > 0) {
            return moved;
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

std::uint32_t W3Client::FtpReadChunk(const char* remote, char* buffer, std::uint32_t size, bool ascii) {
    return FtpChunk(remote, inet::kGenericRead, ascii, [&](std::uint32_t& read) {
        return buffer != nullptr && inet::ReadData(request_, buffer, size, &read);
    });
}

std::uint32_t W3Client::FtpWriteChunk(const char* remote, const char* buffer, std::uint32_t count,
                                      bool ascii) {
    return FtpChunk(remote, inet::kGenericWrite, ascii, [&](std::uint32_t& written) {
        return (buffer != nullptr || count == 0) && inet::WriteData(request_, buffer, count, &written);
    });
}

} // namespace ranq
