// File-system helpers: the executable's directory, tests for files and directories, paths and symbolic
// links, whole-file reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ranq {

// The running executable's directory, without a trailing '/' (output cleared first; empty if unknown).
void ModuleDirectory(std::string& output);
[[nodiscard]] std::string ModuleDirectory();

// True when the path names an existing file that is not a directory. One trailing '/' is ignored.
[[nodiscard]] bool FileExists(const char* path);
[[nodiscard]] bool FileExists(const std::string& path);

// True when the path names an existing directory. One trailing '/' is ignored.
[[nodiscard]] bool DirectoryExists(const char* path);
[[nodiscard]] bool DirectoryExists(const std::string& path);

// Creates every missing directory along the path, from the top down. True when all of them exist
// afterwards; false for a null or empty path or when a creation fails.
bool CreateDirectoryPath(const char* path);
bool CreateDirectoryPath(const std::string& path);

// The directory a file of that path lies in, as a path that can be opened: the text before the last '/',
// "/" for a file in the root directory, and "." for a bare file name (the working directory).
[[nodiscard]] std::string ContainingDirectory(const std::string& path);

struct ResolvedPath {
    std::string path;  // the file the path finally names; it need not exist yet
    std::string error; // why the path cannot be resolved; empty when it can
};

// Follows symbolic links to the file a path finally names, as a save replaces it: a link stays a link and
// the file it points to is replaced. A missing file (a dangling link's target, or a missing directory
// along the way) resolves to where it would be; a link loop or any other failure gives an error.
[[nodiscard]] ResolvedPath ResolveFileLinks(const std::string& path);

// The whole content of a file as bytes; nothing when it cannot be opened or a read fails.
[[nodiscard]] std::optional<std::string> ReadWholeFile(const std::string& path);

// What reading a file of bounded size found.
struct BoundedFileRead {
    enum class Status { Read, Missing, Failed } status = Status::Missing;
    std::string text;      // Read: the whole file
    std::string reason;    // Failed: why, in words ("it is a directory", "Permission denied", ...)
    bool tooLarge = false; // Failed because the file is larger than the limit
};

// Reads a whole regular file of at most `limit` bytes. Opening never blocks, so a FIFO is refused rather
// than waited on; a directory, device, FIFO or socket is refused by its type. A file that grows while it is
// read is read to its end, within the limit.
[[nodiscard]] BoundedFileRead ReadRegularFile(const std::string& path, std::uint64_t limit);

} // namespace ranq
