/*
 * Percent-encodes a string in one pass. A 256-entry table marks the bytes below 32, the bytes
 * above 127 and every byte of the given set. Each marked byte becomes '%' followed by its two
 * upper-case hex digits, so with kQueryEncodeSet a space becomes "%20".
 */
#include "util/url_encoding.h"

#include <cstring>

namespace ranq {

void UrlEncode(std::string& text, const char* set) {
    if (text.empty()) {
        return;
    }
    // Membership table for the set, so the pass over the text stays linear.
    bool encode[256] = {};
    for (int b = 0; b < 256; ++b) {
        encode[b] = b < 32 || b > 127;
    }
    if (set != nullptr) {
        for (const char* p = set; *p != '\0'; ++p) {
            encode[static_cast<unsigned char>(*p)] = true;
        }
    }
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size() + text.size() / 2);
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (encode[b]) {
            result.push_back('%');
            result.push_back(kHex[b >> 4]);
            result.push_back(kHex[b & 0x0F]);
        } else {
            result.push_back(c);
        }
    }
    text = std::move(result);
}

} // namespace ranq
