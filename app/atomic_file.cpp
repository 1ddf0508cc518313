#include "app/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ranq {
namespace {

// Owns one file descriptor.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    [[nodiscard]] int get() const { return fd_; }
    // Closes now and reports whether the close succeeded (it can report a late write error).
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

FileWriteResult Failure(const char* step) {
    return FileWriteResult{false, std::string(step) + ": " + std::strerror(errno)};
}

// The file a path finally names: a store reached through a symbolic link is replaced where the link
// points, so the link stays a link. A dangling link names its missing target.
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

// Replaces the regular file (or nothing) at path.
FileWriteResult ReplaceFile(const std::string& path, std::string_view bytes) {
    const std::string directory = DirectoryOf(path);
    // The temporary file is created with O_EXCL and mode 0666, so the umask applies as for any new file.
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int raw = -1;
    for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
        temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
        raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (raw < 0 && errno != EEXIST) {
            break;
        }
    }
    Fd fd(raw);
    if (fd.get() < 0) {
        return Failure("cannot create a temporary file");
    }
    // From here on, every failure removes the temporary file.
    struct Remover {
        const std::string* name;
        bool armed = true;
        ~Remover() {
            if (armed) {
                ::unlink(name->c_str());
            }
        }
    } remover{&temp};

    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && ::fchmod(fd.get(), existing.st_mode & 07777) != 0) {
        return Failure("cannot set the file's permissions");
    }

    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t wrote = ::write(fd.get(), data, left);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Failure("cannot write");
        }
        data += wrote;
        left -= static_cast<std::size_t>(wrote);
    }
    if (::fsync(fd.get()) != 0) {
        return Failure("cannot flush to disk");
    }
    if (!fd.Close()) {
        return Failure("cannot close");
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        return Failure("cannot replace the file");
    }
    remover.armed = false;
    // The rename itself is durable only once the directory is synced; the new file is in place already,
    // so a failure here is not reported.
    Fd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) {
        ::fsync(dir.get());
    }
    return FileWriteResult{true, {}};
}

} // namespace

FileWriteResult WriteFileAtomically(const std::string& requested, std::string_view bytes) {
    const std::string path = FollowLinks(requested);
    struct stat current {};
    if (::stat(path.c_str(), &current) == 0 && !S_ISREG(current.st_mode)) {
        // Renaming over a device, a directory or a pipe would destroy it instead of writing to it.
        return FileWriteResult{false, "not a regular file"};
    }
    return ReplaceFile(path, bytes);
}

} // namespace ranq
