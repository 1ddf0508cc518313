/*
 * Keeps one whole regular file mapped read-only as a base pointer and a length, which the move
 * operations hand over and Reset unmaps. Open first drops any earlier mapping, then opens the
 * path, checks that it names a regular file and maps its full size. The mapping stays valid after
 * the descriptor is closed, as POSIX mmap guarantees.
 */
#include "checks/sources/mapped_file.h"

#include "util/file_descriptor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <utility>

namespace ranq {

MappedFile::~MappedFile() {
    Reset();
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    // Without this guard a self-move would unmap the very mapping it is about to take over.
    if (this != &other) {
        Reset();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void MappedFile::Reset() noexcept {
    if (data_ != nullptr) {
        ::munmap(data_, size_);
    }
    data_ = nullptr;
    size_ = 0;
}

bool MappedFile::Open(const std::string& path, std::string& error) {
    // Resetting first means that any failure below leaves the object with no bytes, rather than
    // still holding the previous file.
    Reset();
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.IsOpen()) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        error = std::strerror(errno);
        return false;
    }
    // O_NONBLOCK keeps the open of a FIFO from hanging; this check then refuses a FIFO, a device
    // or a directory before anything is mapped.
    if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
        return false;
    }
    // mmap refuses a length of zero, so an empty file succeeds here with data_ null, size_ 0 and
    // bytes() empty.
    if (info.st_size == 0) {
        return true;
    }
    void* data = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (data == MAP_FAILED) {
        error = std::strerror(errno);
        return false;
    }
    // Lookups jump about the file; reading ahead would only fill the memory.
    ::madvise(data, static_cast<std::size_t>(info.st_size), MADV_RANDOM);
    data_ = data;
    size_ = static_cast<std::size_t>(info.st_size);
    return true;
}

} // namespace ranq
