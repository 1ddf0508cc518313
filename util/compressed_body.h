// Inflating a gzip- or zlib-encoded HTTP response body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ranq {

// Decodes `length` bytes at `data` into `output` (cleared first).
// gzip true: a gzip or a zlib header is accepted (detected); false: a zlib header is required.
// Returns the number of decoded bytes; 0 for no data or when the decoder cannot start; a negative zlib
// code (Z_STREAM_ERROR, Z_DATA_ERROR, Z_MEM_ERROR) for corrupt data, with the output empty.
// A truncated body gives what could be decoded. A body that would decode to more than INT32_MAX bytes,
// or for which no memory can be had, gives Z_MEM_ERROR.
std::int32_t DecompressBody(const char* data, std::size_t length, std::string& output, bool gzip);

inline std::int32_t DecompressBody(std::string_view data, std::string& output, bool gzip) {
    return DecompressBody(data.data(), data.size(), output, gzip);
}

// The encoding side, for servers that answer compressed (the service simulator, tests):
// windowBits 31 gives gzip, 15 a zlib stream, -15 raw deflate; level as zlib's (-1 = its default).
// Returns the whole encoded body, or an empty string when the encoder cannot start.
[[nodiscard]] std::string CompressBody(std::string_view data, int windowBits, int level = -1);

} // namespace ranq
