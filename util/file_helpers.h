// File-system helpers: the executable's directory, tests for files and directories, whole-file reads.
#pragma once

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

// The whole content of a file as bytes; nothing when it cannot be opened or a read fails.
[[nodiscard]] std::optional<std::string> ReadWholeFile(const std::string& path);

} // namespace ranq
