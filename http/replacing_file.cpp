#include "http/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace ranq {

namespace {

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path finally names; a dangling link names its missing target.
std::string FollowLinks(std::string path) {
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            break;
        }
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 4096), '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) > target.size()) {
            break;
        }
        target.resize(static_cast<std::size_t>(length));
        path = target.front() == '/' ? target : DirectoryOf(path) + "/" + target;
    }
    return path;
}

bool CloseChecked(int& fd) {
    const int closing = fd;
    fd = -1;
    return closing < 0 || ::close(closing) == 0;
}

} // namespace

ReplacingFile::ReplacingFile(const std::string& target) : target_(FollowLinks(target)) {
    if (target_.empty()) {
        return; // no file is named: nothing is created, not even in the working directory
    }
    struct stat existing {};
    const bool exists = ::stat(target_.c_str(), &existing) == 0;
    if (exists && ::access(target_.c_str(), W_OK) != 0) {
        return; // a rename would replace a file its owner protected from writing
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        direct_ = true;
        writing_ = target_;
        fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        return;
    }
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        writing_ =
            target_ + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
        fd_ = ::open(writing_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd_ < 0) {
        writing_.clear();
        return;
    }
    // A replaced file keeps its permission bits; a new one gets 0666 less the umask, as any new file.
    if (exists && ::fchmod(fd_, existing.st_mode & 07777) != 0) {
        ::close(fd_);
        fd_ = -1;
        ::unlink(writing_.c_str());
        writing_.clear();
    }
}

ReplacingFile::~ReplacingFile() {
    CloseChecked(fd_);
    if (!direct_ && !committed_ && !writing_.empty()) {
        ::unlink(writing_.c_str());
    }
}

bool ReplacingFile::Write(const char* data, std::size_t size) {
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

bool ReplacingFile::Commit() {
    if (fd_ < 0) {
        return false;
    }
    if (direct_) {
        // Closing reports write-back failures that write() did not.
        committed_ = CloseChecked(fd_);
        return committed_;
    }
    if (::fsync(fd_) != 0 || !CloseChecked(fd_) || ::rename(writing_.c_str(), target_.c_str()) != 0) {
        return false;
    }
    committed_ = true;
    // The rename is durable once the directory is flushed; the new file is in place already, so a failure
    // here is not reported.
    const int dir = ::open(DirectoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace ranq
