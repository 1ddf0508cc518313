// Downloads one file (a rank list) through the project's HTTP client, to a file the caller owns.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ranq {

class AbortSignal;

// No list is this large; a server that sends more is refused rather than allowed to fill the disk.
inline constexpr std::uint64_t kMaxDownloadBytes = std::uint64_t{1} << 30;

struct DownloadProgress {
    std::uint64_t received = 0;
    std::uint64_t total = 0; // the announced size; 0 when the server did not say
};

struct DownloadOptions {
    // Called on the downloading thread after each piece.
    std::function<void(const DownloadProgress&)> progress;
    // Raised from another thread: the transfer stops at once and the download fails.
    std::shared_ptr<const AbortSignal> abort;
    std::uint64_t maxBytes = kMaxDownloadBytes;
};

struct DownloadResult {
    bool ok = false;
    std::string error;        // why not, in a few words
    std::string lastModified; // the answer's Last-Modified header as sent; empty when absent
    std::uint64_t bytes = 0;
};

// GETs url (http or https; https is verified against the trusted CAs), following up to 10 redirects,
// and appends the body of the final 200 answer to the open, empty file `fd`, then flushes it to disk.
// The file holds the whole body when the result is ok; on any failure (a status other than 200, a
// broken or short body, a stop, a full disk) what it holds is not to be used.
[[nodiscard]] DownloadResult DownloadToFile(const std::string& url, int fd, const DownloadOptions& options);

} // namespace ranq
