// FtpUrlPath on arbitrary names, checked against what libcurl makes of the path it returns: the path
// holds only bytes that a URL carries as they are, and decoding it as libcurl does (drop the first '/',
// percent-decode the rest) gives the name back, so the server is asked for exactly that name.
#include "fuzz/fuzz_support.h"
#include "http/ftp_path.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

bool PlainUrlByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

// The name libcurl asks the server for; none when the path holds a byte a URL would not carry as it is.
std::optional<std::string> DecodeAsCurl(std::string_view path) {
    if (path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    path.remove_prefix(1);
    std::string name;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%') {
            if (i + 2 >= path.size()) {
                return std::nullopt;
            }
            const int high = ranq::fuzz::HexDigitValue(path[i + 1]);
            const int low = ranq::fuzz::HexDigitValue(path[i + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            name += static_cast<char>(high * 16 + low);
            i += 2;
        } else if (PlainUrlByte(path[i])) {
            name += path[i];
        } else {
            return std::nullopt;
        }
    }
    return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view name = ranq::fuzz::AsView(data, size);
    const std::optional<std::string> path = ranq::inet::FtpUrlPath(name);

    const bool carriable = !name.empty() && name.back() != '/' &&
                           std::none_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20; });
    RANQ_FUZZ_CHECK(path.has_value() == carriable);
    if (!path) {
        return 0;
    }
    RANQ_FUZZ_CHECK(path->size() <= 3 * name.size() + 3);
    const std::optional<std::string> asked = DecodeAsCurl(*path);
    RANQ_FUZZ_CHECK(asked.has_value());
    RANQ_FUZZ_CHECK(*asked == name);
    // '/' travels as itself everywhere but at the root, so the directories are the name's own.
    const std::size_t rootMarks = path->starts_with("/%2F") ? 1 : 0;
    RANQ_FUZZ_CHECK(rootMarks == (name.front() == '/' ? 1u : 0u));
    RANQ_FUZZ_CHECK(path->find("%2F", rootMarks != 0 ? 4 : 0) == std::string::npos);
    RANQ_FUZZ_CHECK(std::count(path->begin(), path->end(), '/') + static_cast<long>(rootMarks) ==
                    std::count(name.begin(), name.end(), '/') + 1);
    return 0;
}
