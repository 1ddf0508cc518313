// Percent-encoding of query text.
#pragma once

#include <string>

namespace ranq {

// The characters that the service queries percent-encode in their search terms.
inline constexpr const char* kQueryEncodeSet = " \"?;<>&=%@+#/:";

// Rewrites `text` so that every byte found in `set` (may be null: no extra bytes), every byte below 32
// and every byte above 127 becomes '%' and two upper-case hex digits; other bytes, 127 included, stay.
void UrlEncode(std::string& text, const char* set);

} // namespace ranq
