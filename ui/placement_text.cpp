/*
 * Converts a saved window placement to and from text of six comma-separated decimal integers:
 * FormatPlacement writes it, and ParsePlacement reads it back.
 */
#include "ui/placement_text.h"

#include <charconv>
#include <cstdio>

namespace ranq {

std::string FormatPlacement(const WindowPlacementRecord& r) {
    char buffer[128];
    const int n = std::snprintf(buffer, sizeof buffer, "%d,%d,%d,%d,%d,%d", r.normal.left, r.normal.top,
                                r.normal.right, r.normal.bottom, r.showCommand, r.flags);
    // snprintf returns a negative count on an encoding error, and that case gives an empty string.
    // Six ints and five commas fit well within 128 bytes.
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::optional<WindowPlacementRecord> ParsePlacement(std::string_view text) {
    int values[6] = {};
    std::size_t pos = 0;
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != ',') {
                return std::nullopt;
            }
            ++pos;
        }
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) {
            ++pos;
        }
        // std::from_chars rejects a leading plus sign, so it is skipped here. A minus sign is left
        // for from_chars to read.
        if (pos < text.size() && text[pos] == '+') {
            ++pos;
        }
        const char* begin = text.data() + pos;
        const char* end = text.data() + text.size();
        // Fails when no digit follows, or when the value is beyond int, e.g. 3000000000.
        const auto [ptr, ec] = std::from_chars(begin, end, values[i]);
        if (ec != std::errc{}) {
            return std::nullopt;
        }
        // Advances past the digits only. The next iteration then requires a comma, and text after
        // the sixth number is never examined.
        pos += static_cast<std::size_t>(ptr - begin);
    }
    WindowPlacementRecord r;
    r.normal = {values[0], values[1], values[2], values[3]};
    r.showCommand = values[4];
    r.flags = values[5];
    return r;
}

} // namespace ranq
