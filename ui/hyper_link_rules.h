// The plain rules of the hyperlink label: colour values, the open-failure texts and how the label
// is fitted to its text.
#pragma once

#include "ui/layout_geometry.h"

#include <cstdint>
#include <string>

namespace ranq {

// Colours are 0x00BBGGRR values.
using ColorRef = std::uint32_t;

[[nodiscard]] constexpr ColorRef MakeColorRef(int red, int green, int blue) {
    return static_cast<ColorRef>(red & 0xFF) | (static_cast<ColorRef>(green & 0xFF) << 8) |
           (static_cast<ColorRef>(blue & 0xFF) << 16);
}
[[nodiscard]] constexpr int ColorRefRed(ColorRef c) {
    return static_cast<int>(c & 0xFF);
}
[[nodiscard]] constexpr int ColorRefGreen(ColorRef c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
[[nodiscard]] constexpr int ColorRefBlue(ColorRef c) {
    return static_cast<int>((c >> 16) & 0xFF);
}

// "Use the system highlight colour" as a hover colour.
inline constexpr ColorRef kDefaultHoverColor = 0xFFFFFFFF;

// Result codes of an open attempt: above 32 is success, the rest say what went wrong.
inline constexpr int kOpenSucceeded = 42;
inline constexpr int kOpenFileNotFound = 2;
inline constexpr int kOpenAccessDenied = 5;
inline constexpr int kOpenNoAssociation = 31;
// The address does not fit the bounded command line; refused before anything is started. A
// failure code must stay at or below 32, and the out-of-memory text is the nearest the user sees.
inline constexpr int kOpenAddressTooLong = 8;
// Longest address, in bytes of UTF-8, that is ever passed to an opener.
inline constexpr std::size_t kMaxOpenAddressBytes = 2048;

[[nodiscard]] constexpr bool OpenSucceeded(int code) {
    return code > 32;
}

// The full message for a failed open: "Unable to open hyperlink:\n\n" and the text for the code.
[[nodiscard]] std::string OpenErrorMessage(int code);

// Label style bits the fitting reads.
inline constexpr std::uint32_t kLabelCenter = 0x1;
inline constexpr std::uint32_t kLabelRight = 0x2;
inline constexpr std::uint32_t kLabelCenterImage = 0x200;

// Fits a label's window rectangle `window` (its client rectangle `client`, both in the same
// coordinates) to a text of the given extent, keeping the edge or centre the style asks for.
[[nodiscard]] LayoutRect FitLabelToText(const LayoutRect& window, const LayoutRect& client, int textWidth,
                                        int textHeight, std::uint32_t style);

} // namespace ranq
