// A failed transfer of the HTTP client in a few words for people.
#pragma once

#include "http/internet_library.h"

#include <string>

namespace ranq {

// `reading`: the answer had begun and its body broke off.
[[nodiscard]] std::string TransferFailureWords(inet::ErrorCode error, bool reading);

} // namespace ranq
