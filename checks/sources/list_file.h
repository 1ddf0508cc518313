// Reads a rank list's lines from a CSV file, or from the CSV inside the zip the list comes in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ranq {

class AbortSignal;

// No list is larger than this (the real ones are tens of MiB); more is refused, so that a zip that
// unpacks without end cannot fill the memory or the disk.
inline constexpr std::uint64_t kMaxListBytes = std::uint64_t{1} << 30;

// Receives each line without its line end (LF, CR LF or a lone CR at the end of the file). A line longer
// than kMaxListLine comes as its first kMaxListLine bytes with complete false, once. Returning false
// stops the reading.
using ListLineSink = std::function<bool(std::string_view line, bool complete)>;
// Bytes of CSV read so far and the whole size (0 when unknown).
using ListReadProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

struct ListFileRead {
    bool ok = false;
    std::string error;       // why not, in a few words (the path is the caller's to add)
    bool stopped = false;    // the sink asked to stop
    std::string zipMember;   // the CSV's name inside the zip; empty for a plain file
    std::uint64_t bytes = 0; // CSV bytes read
};

// path: a regular file, told to be a zip by its first bytes. In a zip, the first member whose name ends
// in ".csv" is read, or the only member when there is just one. A raised abort ends the reading as a
// failure.
[[nodiscard]] ListFileRead ReadListLines(const std::string& path, const ListLineSink& sink,
                                         const ListReadProgress& progress = {},
                                         const AbortSignal* abort = nullptr);

} // namespace ranq
