// The owner of one POSIX file descriptor.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <utility>

namespace ranq {

// Writes all of data to fd, resuming after short and interrupted writes. False when a write fails (errno
// tells why) or takes nothing.
[[nodiscard]] inline bool WriteAll(int fd, const char* data, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t wrote = ::write(fd, data, size);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

// Move-only: the descriptor is closed when its owner goes, whichever way the owner's scope ends.
// -1 stands for no descriptor.
class FileDescriptor {
public:
    FileDescriptor() noexcept = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor() { Reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    [[nodiscard]] int get() const noexcept { return fd_; }
    [[nodiscard]] bool IsOpen() const noexcept { return fd_ >= 0; }

    // Gives the descriptor up without closing it.
    [[nodiscard]] int Release() noexcept { return std::exchange(fd_, -1); }

    // Closes the descriptor held (if any) and holds fd instead.
    void Reset(int fd = -1) noexcept {
        const int old = std::exchange(fd_, fd);
        if (old >= 0) {
            ::close(old);
        }
    }

    // Closes now and tells whether the close succeeded: it can report a write error that the writes did
    // not (on a network file system, say). True when nothing was held.
    bool Close() noexcept {
        const int old = std::exchange(fd_, -1);
        return old < 0 || ::close(old) == 0;
    }

    // Bytes read into buffer, 0 at the end, -1 on failure (errno tells why); a read interrupted by a
    // signal is tried again.
    [[nodiscard]] ssize_t ReadSome(void* buffer, std::size_t size) const noexcept {
        ssize_t got = 0;
        do {
            got = ::read(fd_, buffer, size);
        } while (got < 0 && errno == EINTR);
        return got;
    }

    // Writes all of data, resuming after short and interrupted writes. False when a write fails (errno
    // tells why) or takes nothing.
    [[nodiscard]] bool WriteAll(const char* data, std::size_t size) const noexcept;

private:
    int fd_ = -1;
};

inline bool FileDescriptor::WriteAll(const char* data, std::size_t size) const noexcept {
    return ranq::WriteAll(fd_, data, size);
}

} // namespace ranq
