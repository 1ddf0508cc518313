// What an address must be for the result store to give it back unchanged: the store reads a value back
// cut to kStoreValueLimit bytes, and its line-based format turns CR and LF into blanks. Such an address
// is refused where it enters the list (Add, ranq-cli's arguments, import) instead of being changed on the
// next load.
#pragma once

#include "app/result_store.h"

#include <cstddef>
#include <string_view>

namespace ranq {

// The longest address, in ANSI (GBK) bytes, that the store keeps whole.
inline constexpr std::size_t kMaxAddressBytes = kStoreValueLimit;

enum class AddressProblem {
    None,
    TooLong,   // more than kMaxAddressBytes bytes
    LineBreak, // holds a CR or an LF
};

// Whether the store can hold the ANSI address unchanged.
[[nodiscard]] constexpr AddressProblem CheckStorableAddress(std::string_view ansi) {
    if (ansi.size() > kMaxAddressBytes) {
        return AddressProblem::TooLong;
    }
    if (ansi.find_first_of("\r\n") != std::string_view::npos) {
        return AddressProblem::LineBreak;
    }
    return AddressProblem::None;
}

} // namespace ranq
