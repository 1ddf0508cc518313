// UrlEncode with the query set and with a set from the input, and TrimLeft/TrimRight with a set from
// the input. Input: set bytes, a NUL byte, then the text.
#include "fuzz/fuzz_support.h"
#include "util/text_utils.h"
#include "util/url_encoding.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Undoes UrlEncode for a set that holds '%': every '%' then starts an escape.
std::string PercentDecode(std::string_view encoded) {
    std::string plain;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            plain += encoded[i];
            continue;
        }
        RANQ_FUZZ_CHECK(i + 2 < encoded.size());
        const int high = ranq::fuzz::HexDigitValue(encoded[i + 1]);
        const int low = ranq::fuzz::HexDigitValue(encoded[i + 2]);
        RANQ_FUZZ_CHECK(high >= 0 && low >= 0);
        plain += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return plain;
}

void CheckQueryEncoding(std::string_view text) {
    std::string encoded(text);
    ranq::UrlEncode(encoded, ranq::kQueryEncodeSet);
    for (const char c : encoded) {
        const auto byte = static_cast<unsigned char>(c);
        RANQ_FUZZ_CHECK(byte >= 32 && byte <= 127);
        RANQ_FUZZ_CHECK(c == '%' ||
                        std::string_view(ranq::kQueryEncodeSet).find(c) == std::string_view::npos);
    }
    RANQ_FUZZ_CHECK(PercentDecode(encoded) == text);
}

bool InSet(char c, const std::string& set) {
    return set.find(c) != std::string::npos;
}

void CheckTrims(std::string_view text, const std::string& set) {
    std::string left(text);
    ranq::TrimLeft(left, set.c_str());
    std::string right(text);
    ranq::TrimRight(right, set.c_str());
    std::string both(left);
    ranq::TrimRight(both, set.c_str());

    // The set is a C string: only the bytes before its first NUL count.
    const std::size_t first = text.find_first_not_of(set.c_str());
    if (text.empty() || first == std::string_view::npos) {
        // Nothing but set bytes (or nothing): unchanged.
        RANQ_FUZZ_CHECK(left == text && right == text && both == text);
        return;
    }
    const std::size_t last = text.find_last_not_of(set.c_str());
    RANQ_FUZZ_CHECK(left == text.substr(first));
    RANQ_FUZZ_CHECK(right == text.substr(0, last + 1));
    RANQ_FUZZ_CHECK(both == text.substr(first, last - first + 1));
    RANQ_FUZZ_CHECK(!InSet(both.front(), set) && !InSet(both.back(), set));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> parts = ranq::fuzz::SplitInput(ranq::fuzz::AsView(data, size), '\0', 2);
    const std::string& set = parts[0];
    const std::string& text = parts[1];

    CheckQueryEncoding(text);

    std::string encoded(text);
    ranq::UrlEncode(encoded, set.c_str());
    std::string unchanged(text);
    ranq::UrlEncode(unchanged, nullptr);
    RANQ_FUZZ_CHECK(encoded.size() >= unchanged.size() && unchanged.size() >= text.size());

    CheckTrims(text, set);
    CheckTrims(text, ranq::kTrimSet);
    std::string nullSet(text);
    ranq::TrimLeft(nullSet, nullptr);
    ranq::TrimRight(nullSet, nullptr);
    RANQ_FUZZ_CHECK(nullSet == text);
    return 0;
}
