// Undoing a gzip or deflate Content-Encoding without ever holding more than a set number of bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ranq {

// Inflates `data` into `output` (cleared first): gzip true accepts a gzip or a zlib header, false
// requires a zlib header. A cut-off stream gives what could be decoded. False, with `output` empty,
// for data that is not such a stream, or as soon as the output would exceed `limit` bytes.
[[nodiscard]] bool DecodeBodyBounded(std::string_view data, bool gzip, std::size_t limit,
                                     std::string& output);

} // namespace ranq
