#include "http/replacing_file.h"

#include "util/file_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace ranq {

ReplacingFile::ReplacingFile(const std::string& target) {
    if (target.empty()) {
        return; // no file is named: nothing is created, not even in the working directory
    }
    ResolvedPath resolved = ResolveFileLinks(target);
    if (!resolved.error.empty()) {
        return; // links that lead to no file (a loop, say): replacing the last one would destroy a link
    }
    target_ = std::move(resolved.path);
    struct stat existing {};
    const bool exists = ::stat(target_.c_str(), &existing) == 0;
    if (exists && ::access(target_.c_str(), W_OK) != 0) {
        return; // a rename would replace a file its owner protected from writing
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        direct_ = true;
        writing_ = target_;
        fd_.Reset(::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        return;
    }
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100 && !fd_.IsOpen(); ++attempt) {
        writing_ =
            target_ + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
        fd_.Reset(::open(writing_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!fd_.IsOpen() && errno != EEXIST) {
            break;
        }
    }
    if (!fd_.IsOpen()) {
        writing_.clear();
        return;
    }
    // A replaced file keeps its permission bits; a new one gets 0666 less the umask, as any new file.
    if (exists && ::fchmod(fd_.get(), existing.st_mode & 07777) != 0) {
        fd_.Reset();
        ::unlink(writing_.c_str());
        writing_.clear();
    }
}

ReplacingFile::~ReplacingFile() {
    fd_.Reset();
    if (!direct_ && !committed_ && !writing_.empty()) {
        ::unlink(writing_.c_str());
    }
}

bool ReplacingFile::Write(const char* data, std::size_t size) {
    return fd_.WriteAll(data, size);
}

bool ReplacingFile::Commit() {
    if (!fd_.IsOpen()) {
        return false;
    }
    if (direct_) {
        // Closing reports write-back failures that write() did not.
        committed_ = fd_.Close();
        return committed_;
    }
    if (::fsync(fd_.get()) != 0 || !fd_.Close() || ::rename(writing_.c_str(), target_.c_str()) != 0) {
        return false;
    }
    committed_ = true;
    // The rename is durable once the directory is flushed; the new file is in place already, so a failure
    // here is not reported.
    const FileDescriptor dir(
        ::open(ContainingDirectory(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.IsOpen()) {
        ::fsync(dir.get());
    }
    return true;
}

} // namespace ranq
