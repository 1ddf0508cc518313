// The saved window placement: six decimal fields "left,top,right,bottom,show,flags".
#pragma once

#include "ui/layout_geometry.h"

#include <optional>
#include <string>
#include <string_view>

namespace ranq {

inline constexpr int kShowNormal = 1;
inline constexpr int kShowMinimized = 2;
inline constexpr int kShowMaximized = 3;

struct WindowPlacementRecord {
    LayoutRect normal;
    int showCommand = kShowNormal;
    int flags = 0;
    friend bool operator==(const WindowPlacementRecord&, const WindowPlacementRecord&) = default;
};

[[nodiscard]] std::string FormatPlacement(const WindowPlacementRecord& record);
// Reads six comma-separated signed decimal numbers (blanks before a number allowed, anything
// after the sixth ignored). nullopt when fewer than six are found or one is out of range.
[[nodiscard]] std::optional<WindowPlacementRecord> ParsePlacement(std::string_view text);

} // namespace ranq
