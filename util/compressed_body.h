// Inflating a gzip- or zlib-encoded HTTP response body.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ranq {

// The largest decoded body the result can count.
inline constexpr std::size_t kMaxDecompressedBody = INT32_MAX;

// Decodes `length` bytes at `data` into `output` (cleared first).
// gzip true: a gzip or a zlib header is accepted (detected); false: a zlib header is required.
// Returns the number of decoded bytes; 0 for no data or when the decoder cannot start; a negative zlib
// code (Z_STREAM_ERROR, Z_DATA_ERROR, Z_MEM_ERROR) for corrupt data, with the output empty.
// Decoding ends at the end of the stream (bytes after it are ignored) or where the input ends: a
// truncated body gives what could be decoded. A body that would decode to more than `limit` bytes
// (never more than kMaxDecompressedBody), or for which no memory can be had, gives Z_MEM_ERROR; the
// output never grows past the limit.
std::int32_t DecompressBody(const char* data, std::size_t length, std::string& output, bool gzip,
                            std::size_t limit = kMaxDecompressedBody);

inline std::int32_t DecompressBody(std::string_view data, std::string& output, bool gzip,
                                   std::size_t limit = kMaxDecompressedBody) {
    return DecompressBody(data.data(), data.size(), output, gzip, limit);
}

// The encoding side, for servers that answer compressed (the service simulator, tests):
// windowBits 31 gives gzip, 15 a zlib stream, -15 raw deflate; level as zlib's (-1 = its default).
// Returns the whole encoded body, or an empty string when the encoder cannot start.
[[nodiscard]] std::string CompressBody(std::string_view data, int windowBits, int level = -1);

} // namespace ranq
