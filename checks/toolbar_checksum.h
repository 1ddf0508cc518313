// The checksum that the toolbar PageRank query sends for the address it asks about.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ranq {

// Jenkins's lookup2 hash (1996) of `length` bytes with the initial value 0xE6359A60.
[[nodiscard]] std::uint32_t Lookup2Hash(const unsigned char* bytes, std::size_t length);
[[nodiscard]] std::uint32_t Lookup2Hash(std::string_view bytes);

// "6" followed by the decimal checksum of "info:" + `address` (scheme and host).
[[nodiscard]] std::string ToolbarChecksum(std::string_view address);

} // namespace ranq
