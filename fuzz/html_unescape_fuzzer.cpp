// HtmlUnescape, HtmlUnescapeInPlace and DecodeEntity on arbitrary text, and HtmlEscape followed by
// HtmlUnescape, which must give the text back when it holds no line break.
#include "fuzz/fuzz_support.h"
#include "util/html_entities.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = ranq::fuzz::AsView(data, size);

    std::string decoded = "stale";
    const int result = ranq::HtmlUnescape(input, decoded);
    RANQ_FUZZ_CHECK(result == (input.empty() ? 0 : 1));
    // Every reference is at least three bytes and decodes to at most three UTF-8 bytes.
    RANQ_FUZZ_CHECK(decoded.size() <= input.size());
    if (input.find('&') == std::string_view::npos) {
        RANQ_FUZZ_CHECK(decoded == input);
    }

    std::string inPlace(input);
    ranq::HtmlUnescapeInPlace(inPlace);
    RANQ_FUZZ_CHECK(inPlace == decoded);

    // Every '&' of the input as the start of a reference, with every possible end.
    for (std::size_t at = input.find('&'); at != std::string_view::npos; at = input.find('&', at + 1)) {
        for (std::size_t length = 1; length <= 33 && at + length <= input.size(); ++length) {
            const std::uint16_t value = ranq::DecodeEntity(input.substr(at, length));
            if (length < 3 || length > 31 || input[at + length - 1] != ';') {
                RANQ_FUZZ_CHECK(value == ranq::kNoEntity);
            }
        }
    }

    std::string escaped;
    ranq::HtmlEscape(input, escaped);
    if (input.find_first_of("\r\n") == std::string_view::npos) {
        std::string back;
        ranq::HtmlUnescape(escaped, back);
        RANQ_FUZZ_CHECK(back == input);
    }
    return 0;
}
