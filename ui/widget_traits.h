// The window-system side of the resizable layout, over Qt widgets: the class names and style
// bits the layout rules read, rectangles in the layout window's coordinates, and the batch move.
#pragma once

#include "ui/layout_geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QRegion;
class QWidget;

namespace ranq {

// The class name the rules know the widget by: "Button" (push buttons, check boxes, radio
// buttons, group boxes), "Static" (labels and plain frames), "ListBox" (list views),
// "ToolbarWindow32" (tool bars), "#32770" (dialogs); otherwise the widget's own class name.
[[nodiscard]] std::string WidgetClassName(const QWidget* widget);
// The style bits of that class that the widget's current settings correspond to.
[[nodiscard]] std::uint32_t WidgetStyleBits(const QWidget* widget);
[[nodiscard]] std::uint32_t WidgetExtendedStyleBits(const QWidget* widget);
// True when mouse hits pass through the widget.
[[nodiscard]] bool IsHitTransparent(const QWidget* widget);
// The widget's rectangle in `layoutWindow`'s client coordinates.
[[nodiscard]] LayoutRect WidgetRectIn(const QWidget* widget, const QWidget* layoutWindow);
// The widget's own shape (its mask) placed at `rect`, or `rect` itself when it has none.
[[nodiscard]] QRegion WidgetRegionAt(const QWidget* widget, const LayoutRect& rect);
// Horizontal scroll state of a scrollable list, nullopt for other widgets.
[[nodiscard]] std::optional<ScrollInfo> HorizontalScrollInfo(const QWidget* widget);

struct WidgetMove {
    QWidget* widget = nullptr;
    LayoutRect next; // in the layout window's client coordinates
    unsigned flags = 0;
};

// Applies all moves with the layout window's updates suspended, so the screen updates once.
void ApplyMoveBatch(QWidget* layoutWindow, const std::vector<WidgetMove>& moves);

} // namespace ranq
