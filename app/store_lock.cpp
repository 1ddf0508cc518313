#include "app/store_lock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace ranq {
namespace {

constexpr std::chrono::milliseconds kPollInterval{50};

// Opens the lock file for writing the PID, or only for reading where the directory or file does not allow
// more (flock needs no write access, and such a store cannot be saved anyway).
FileDescriptor OpenLockFile(const std::string& path) {
    // Non-blocking, so that a FIFO of that name cannot hold the open up.
    FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666));
    if (!fd.IsOpen() && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        fd.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    }
    return fd;
}

pid_t ReadHolder(int fd) {
    char text[32] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    pid_t pid = 0;
    for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (pid > 100'000'000) {
            return 0;
        }
        pid = pid * 10 + (text[i] - '0');
    }
    // A PID left by an earlier holder that could not overwrite it names no one.
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH ? 0 : pid;
}

void WriteHolder(int fd) {
    const std::string text = std::to_string(::getpid()) + "\n";
    // A lock file opened read-only cannot take the PID; the lock holds all the same.
    if (::ftruncate(fd, 0) == 0) {
        (void)!::pwrite(fd, text.data(), text.size(), 0);
    }
}

} // namespace

StoreLock StoreLock::Acquire(const std::string& lockPath, std::chrono::milliseconds wait) {
    StoreLock lock;
    // The object keeps the descriptor only while it holds the lock.
    FileDescriptor fd = OpenLockFile(lockPath);
    if (!fd.IsOpen()) {
        lock.error_ = std::strerror(errno);
        return lock;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        lock.error_ = "the lock file is not a regular file";
        return lock;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            WriteHolder(fd.get());
            lock.state_ = State::Held;
            lock.fd_ = std::move(fd);
            return lock;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            lock.error_ = std::strerror(errno); // e.g. a file system without locks
            return lock;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            lock.state_ = State::Busy;
            lock.holder_ = ReadHolder(fd.get());
            return lock;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(kPollInterval, deadline - now));
    }
}

StoreLock::StoreLock(StoreLock&& other) noexcept
    : fd_(std::move(other.fd_)), state_(std::exchange(other.state_, State::Unavailable)),
      holder_(other.holder_), error_(std::move(other.error_)) {}

StoreLock& StoreLock::operator=(StoreLock&& other) noexcept {
    if (this != &other) {
        fd_ = std::move(other.fd_);
        state_ = std::exchange(other.state_, State::Unavailable);
        holder_ = other.holder_;
        error_ = std::move(other.error_);
    }
    return *this;
}

std::string StoreLockPath(const std::string& storePath) {
    return storePath + ".lock";
}

} // namespace ranq
