/*
 * Builds the URL path for an FTP file name by percent-encoding each byte outside the unreserved
 * set, while '/' is kept as the separator between directories and the file name.
 */
#include "http/ftp_path.h"

#include <algorithm>

namespace ranq::inet {

namespace {

bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

} // namespace

std::optional<std::string> FtpUrlPath(std::string_view name) {
    if (name.empty() || name.back() == '/' ||
        std::any_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20; })) {
        return std::nullopt;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string path = "/";
    if (name.front() == '/') {
        // The URL's own first '/' only separates it from the host; an encoded one is the root.
        path += "%2F";
        name.remove_prefix(1);
    }
    // Each byte becomes at most three characters (%XX), so this one reservation covers the whole
    // loop.
    path.reserve(path.size() + name.size() * 3);
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (Unreserved(c) || c == '/') {
            path += ch;
        } else {
            path += '%';
            // Example: "/a b" becomes "/%2Fa%20b": the space (0x20) gives kHex[2] and then
            // kHex[0].
            path += kHex[c >> 4];
            path += kHex[c & 15];
        }
    }
    return path;
}

} // namespace ranq::inet
