// A local file that is replaced whole or not at all: what is written goes to a temporary file beside it,
// which takes its place only once everything has been written and flushed to disk.
#pragma once

#include "util/file_descriptor.h"

#include <cstddef>
#include <string>

namespace ranq {

class ReplacingFile {
public:
    // The temporary file is "<target>.tmp-<pid>-<n>", so one left behind by a killed process can be told
    // by its writer's process id. A target reached through symbolic links is replaced where they lead; links
    // that lead to no file in the end (a loop) are left as they are. An existing target that is not a
    // regular file (a device, a pipe) is written directly: renaming over it would destroy it instead of
    // writing to it. A target this process may not write is not replaced either.
    explicit ReplacingFile(const std::string& target);
    // Removes the temporary file unless Commit succeeded.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    [[nodiscard]] bool IsOpen() const { return fd_.IsOpen(); }
    [[nodiscard]] bool Write(const char* data, std::size_t size);
    // Flushes the file to disk and renames it over the target (then flushes the directory). False when any
    // step fails; the target is then as it was.
    [[nodiscard]] bool Commit();
    // The file being written; the target itself when it is written directly.
    [[nodiscard]] const std::string& writingPath() const { return writing_; }

private:
    std::string target_;
    std::string writing_;
    bool direct_ = false;
    bool committed_ = false;
    FileDescriptor fd_;
};

} // namespace ranq
