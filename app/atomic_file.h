// Replacing a file's contents so that a crash at any moment leaves either the old file or the new one.
#pragma once

#include <string>
#include <string_view>

namespace ranq {

struct FileWriteResult {
    bool ok = false;
    std::string error; // what failed, for a message naming the file; empty on success
};

// Writes bytes to a temporary file in path's directory, flushes and fsyncs it, renames it over path and
// fsyncs the directory. On any failure the temporary file is removed and path is left as it was. A new
// file gets the usual permissions (0666 less the umask); a replaced file keeps its permission bits.
[[nodiscard]] FileWriteResult WriteFileAtomically(const std::string& path, std::string_view bytes);

} // namespace ranq
