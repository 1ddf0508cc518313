#include "util/file_helpers.h"

#include "util/file_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace ranq {
namespace {

enum class EntryKind { Missing, File, Directory };

// What the path names; one trailing '/' is ignored, except for the root directory itself.
[[nodiscard]] EntryKind KindOf(const char* path) {
    if (path == nullptr || *path == '\0') {
        return EntryKind::Missing;
    }
    std::string copy(path);
    if (copy.size() > 1 && copy.back() == '/') {
        copy.pop_back();
    }
    struct stat info {};
    if (::stat(copy.c_str(), &info) != 0) {
        return EntryKind::Missing;
    }
    return S_ISDIR(info.st_mode) ? EntryKind::Directory : EntryKind::File;
}

std::string NotARegularFile(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "it is a directory";
    }
    const char* kind = S_ISCHR(mode)    ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISFIFO(mode) ? "a FIFO (named pipe)"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "a special file";
    return std::string("it is ") + kind + ", not a regular file";
}

BoundedFileRead ReadFailed(std::string reason, bool tooLarge = false) {
    return BoundedFileRead{BoundedFileRead::Status::Failed, {}, std::move(reason), tooLarge};
}

} // namespace

void ModuleDirectory(std::string& output) {
    output.clear();
    std::string path(4096, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0) {
            return;
        }
        if (static_cast<std::size_t>(length) < path.size()) {
            path.resize(static_cast<std::size_t>(length));
            break;
        }
        path.resize(path.size() * 2); // the link may have been cut short
    }
    // Cut at the last '/' after the first character, so an executable in "/" gives "/" itself.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        output = path;
    } else {
        output = path.substr(0, slash == 0 ? 1 : slash);
    }
}

std::string ModuleDirectory() {
    std::string directory;
    ModuleDirectory(directory);
    return directory;
}

bool FileExists(const char* path) {
    return KindOf(path) == EntryKind::File;
}

bool FileExists(const std::string& path) {
    return FileExists(path.c_str());
}

bool DirectoryExists(const char* path) {
    return KindOf(path) == EntryKind::Directory;
}

bool DirectoryExists(const std::string& path) {
    return DirectoryExists(path.c_str());
}

bool CreateDirectoryPath(const char* path) {
    if (path == nullptr || *path == '\0') {
        return false;
    }
    if (DirectoryExists(path)) {
        return true;
    }
    std::string full(path);
    if (full.back() != '/') {
        full.push_back('/');
    }
    // Every prefix ending before a '/' is one level; the '/' of an absolute path's root is not a level.
    for (std::size_t slash = full.find('/'); slash != std::string::npos; slash = full.find('/', slash + 1)) {
        if (slash == 0) {
            continue;
        }
        const std::string level = full.substr(0, slash);
        if (DirectoryExists(level)) {
            continue;
        }
        // Another process may create the same level in the meantime; that is success too.
        if (::mkdir(level.c_str(), 0777) != 0 && !(errno == EEXIST && DirectoryExists(level))) {
            return false;
        }
    }
    return true;
}

bool CreateDirectoryPath(const std::string& path) {
    return CreateDirectoryPath(path.c_str());
}

std::string ContainingDirectory(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

ResolvedPath ResolveFileLinks(const std::string& requested) {
    // The same number of links the system follows before it reports a loop.
    constexpr int kMaxLinks = 40;
    std::string path = requested;
    for (int depth = 0; depth <= kMaxLinks; ++depth) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            if (errno == ENOENT) {
                return ResolvedPath{path, {}};
            }
            return ResolvedPath{path, std::strerror(errno)};
        }
        if (!S_ISLNK(info.st_mode)) {
            return ResolvedPath{path, {}};
        }
        // One byte more than the link's size tells a link that grew meanwhile from one read whole.
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) {
            return ResolvedPath{path, std::strerror(errno)};
        }
        if (length == 0 || static_cast<std::size_t>(length) >= target.size()) {
            return ResolvedPath{path, "the symbolic link changed while it was read"};
        }
        target.resize(static_cast<std::size_t>(length));
        path = target.front() == '/' ? target : ContainingDirectory(path) + "/" + target;
    }
    return ResolvedPath{path, std::strerror(ELOOP)};
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        return std::nullopt;
    }
    // Reading into a buffer of the file's size keeps the text at one copy; growing it while reading would
    // briefly hold up to three times the file.
    std::string text;
    struct stat info {};
    if (::fstat(::fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        text.resize(static_cast<std::size_t>(info.st_size));
        text.resize(std::fread(text.data(), 1, text.size(), file.get()));
    }
    // A file that grew meanwhile, or one whose size is not known in advance, is read to its end.
    char buffer[65536];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        text.append(buffer, got);
        if (got < sizeof buffer) {
            break;
        }
    }
    if (std::ferror(file.get()) != 0) {
        return std::nullopt;
    }
    return text;
}

} // namespace ranq

namespace ranq {

BoundedFileRead ReadRegularFile(const std::string& path, std::uint64_t limit) {
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.IsOpen()) {
        return errno == ENOENT ? BoundedFileRead{} : ReadFailed(std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return ReadFailed(std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return ReadFailed(NotARegularFile(info.st_mode));
    }
    const auto tooLarge = [limit] {
        return ReadFailed("it is larger than " + std::to_string(limit) + " bytes", true);
    };
    if (static_cast<std::uint64_t>(info.st_size) > limit) {
        return tooLarge();
    }
    // A buffer of the file's size keeps the text at one copy.
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t have = 0;
    while (have < text.size()) {
        const ssize_t got = fd.ReadSome(text.data() + have, text.size() - have);
        if (got < 0) {
            return ReadFailed(std::strerror(errno));
        }
        if (got == 0) {
            break;
        }
        have += static_cast<std::size_t>(got);
    }
    text.resize(have);
    for (;;) {
        char more[65536];
        const ssize_t got = fd.ReadSome(more, sizeof more);
        if (got < 0) {
            return ReadFailed(std::strerror(errno));
        }
        if (got == 0) {
            break;
        }
        if (text.size() + static_cast<std::size_t>(got) > limit) {
            return tooLarge();
        }
        text.append(more, static_cast<std::size_t>(got));
    }
    return BoundedFileRead{BoundedFileRead::Status::Read, std::move(text), {}, false};
}

} // namespace ranq
