// Replacing a file's contents so that a crash at any moment leaves either the old file or the new one.
#pragma once

#include <cstddef>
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
// A path that cannot be resolved (a symbolic-link loop, a link that cannot be read, a directory along the
// way that cannot be searched) is refused and left as it is.
[[nodiscard]] FileWriteResult WriteFileAtomically(const std::string& path, std::string_view bytes);

// Removes the temporary files that WriteFileAtomically left beside path (after resolving links) when its
// writer was killed mid-save: exactly the names it gives them, "<name>.tmp-<PID>-<number>", regular files
// only, and only those whose writer process no longer exists. Returns how many it removed.
std::size_t RemoveStaleTemporaryFiles(const std::string& path);

} // namespace ranq
