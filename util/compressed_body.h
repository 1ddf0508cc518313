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

} // namespace ranq
