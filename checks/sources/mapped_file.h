// A whole file mapped read-only into memory, owned by one object.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ranq {

// Move-only; the mapping goes with its owner. A file replaced on disk (renamed over) stays mapped as it
// was, so a reader is never disturbed by an update of the file it reads.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps a regular file; an empty file maps to no bytes. False with `error` set otherwise.
    [[nodiscard]] bool Open(const std::string& path, std::string& error);

    [[nodiscard]] std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

private:
    void Reset() noexcept;

    void* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace ranq
