#include "app/atomic_file.h"

#include "util/file_descriptor.h"
#include "util/file_helpers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ranq {
namespace {

FileWriteResult Failure(const char* step) {
    return FileWriteResult{false, std::string(step) + ": " + std::strerror(errno)};
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What the temporary files of a save of path are called, up to the PID and the counter.
std::string TemporaryPrefix(const std::string& path) {
    return path + ".tmp-";
}

// Whether text is a number as std::to_string writes an unsigned value of at most maxDigits digits.
bool IsPlainNumber(std::string_view text, std::size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits || (text.size() > 1 && text.front() == '0')) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The writer's PID of a name "<prefix><PID>-<counter>" exactly as ReplaceFile makes it; 0 for any other name.
pid_t TemporaryWriter(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) {
        return 0;
    }
    name.remove_prefix(prefix.size());
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos || !IsPlainNumber(name.substr(0, dash), 9) ||
        !IsPlainNumber(name.substr(dash + 1), 10)) {
        return 0;
    }
    pid_t pid = 0;
    for (std::size_t i = 0; i < dash; ++i) {
        pid = pid * 10 + (name[i] - '0');
    }
    return pid;
}

// Replaces the regular file (or nothing) at path.
FileWriteResult ReplaceFile(const std::string& path, std::string_view bytes) {
    const std::string directory = ContainingDirectory(path);
    // The temporary file is created with O_EXCL and mode 0666, so the umask applies as for any new file.
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int raw = -1;
    for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
        temp =
            TemporaryPrefix(path) + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
        raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (raw < 0 && errno != EEXIST) {
            break;
        }
    }
    FileDescriptor fd(raw);
    if (!fd.IsOpen()) {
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

    if (!fd.WriteAll(bytes.data(), bytes.size())) {
        return Failure("cannot write");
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
    const FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.IsOpen()) {
        ::fsync(dir.get());
    }
    return FileWriteResult{true, {}};
}

} // namespace

FileWriteResult WriteFileAtomically(const std::string& requested, std::string_view bytes) {
    const ResolvedPath target = ResolveFileLinks(requested);
    if (!target.error.empty()) {
        return FileWriteResult{false, "cannot resolve the path: " + target.error};
    }
    struct stat current {};
    if (::stat(target.path.c_str(), &current) == 0 && !S_ISREG(current.st_mode)) {
        // Renaming over a device, a directory or a pipe would destroy it instead of writing to it.
        return FileWriteResult{false, "not a regular file"};
    }
    return ReplaceFile(target.path, bytes);
}

std::size_t RemoveStaleTemporaryFiles(const std::string& path) {
    const ResolvedPath target = ResolveFileLinks(path);
    if (!target.error.empty()) {
        return 0;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(ContainingDirectory(target.path).c_str()),
                                                  &::closedir);
    if (!dir) {
        return 0;
    }
    const std::string prefix = TemporaryPrefix(NameOf(target.path));
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const pid_t writer = TemporaryWriter(entry->d_name, prefix);
        // Only a writer that no longer exists has given up its file; a live one may be saving right now.
        if (writer <= 0 || ::kill(writer, 0) == 0 || errno != ESRCH) {
            continue;
        }
        struct stat info {};
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && ::unlinkat(::dirfd(dir.get()), entry->d_name, 0) == 0) {
            ++removed;
        }
    }
    return removed;
}

} // namespace ranq
