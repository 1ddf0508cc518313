/*
 * Pure layout rules: MakeEntryGeometry stores each control's corners as margins from anchor points
 * in the area's original size, and PlaceEntry applies those margins to each new area. MoveFlags
 * and IsUnchangedMove decide what a batched move carries and whether it is dropped, while the two
 * Default functions give per-class answers about clipping and repainting. Geometry is made once;
 * placing is repeated on every resize.
 */
#include "ui/layout_geometry.h"

#include <cstdint>

namespace ranq {

// Example: AnchorOffset(333, 50) is 166, and AnchorOffset(-333, 50) is -166.
int AnchorOffset(int extent, int percent) {
    // Widened so that a huge extent cannot overflow; C++ division truncates toward zero.
    return static_cast<int>(static_cast<std::int64_t>(extent) * percent / 100);
}

EntryGeometry MakeEntryGeometry(const LayoutRect& control, int areaWidth, int areaHeight, Anchor topLeft,
                                Anchor bottomRight) {
    // With AnchorNone both corners follow the same point, so the control keeps its size.
    if (bottomRight == AnchorNone) {
        bottomRight = topLeft;
    }
    EntryGeometry g;
    g.topLeftAnchor = topLeft;
    g.bottomRightAnchor = bottomRight;
    // Example: in a 400x300 area, a control at left 350 anchored top-right gets margin -50; at
    // width 500 PlaceEntry puts it at 450, still 50 pixels from the right edge.
    g.topLeftMargin = {control.left - AnchorOffset(areaWidth, topLeft.x),
                       control.top - AnchorOffset(areaHeight, topLeft.y)};
    g.bottomRightMargin = {control.right - AnchorOffset(areaWidth, bottomRight.x),
                           control.bottom - AnchorOffset(areaHeight, bottomRight.y)};
    return g;
}

LayoutRect PlaceEntry(const EntryGeometry& g, const LayoutRect& area) {
    const int w = area.Width();
    const int h = area.Height();
    // The offsets are relative to the area, so its left and top are added back for areas that do
    // not start at the origin.
    return LayoutRect{AnchorOffset(w, g.topLeftAnchor.x) + g.topLeftMargin.x + area.left,
                      AnchorOffset(h, g.topLeftAnchor.y) + g.topLeftMargin.y + area.top,
                      AnchorOffset(w, g.bottomRightAnchor.x) + g.bottomRightMargin.x + area.left,
                      AnchorOffset(h, g.bottomRightAnchor.y) + g.bottomRightMargin.y + area.top};
}

unsigned MoveFlags(const LayoutRect& current, const LayoutRect& next, bool repaint) {
    // Z-order and activation never change; with repaint the old pixels are not copied into the new
    // rectangle.
    unsigned flags = kMoveNoZOrder | kMoveNoActivate | kMoveNoOwnerZOrder;
    if (repaint) {
        flags |= kMoveNoCopyBits;
    }
    // Equal position gives no-move and equal size gives no-size; both together make
    // IsUnchangedMove drop the entry.
    if (next.left == current.left && next.top == current.top) {
        flags |= kMoveNoMove;
    }
    if (next.Width() == current.Width() && next.Height() == current.Height()) {
        flags |= kMoveNoSize;
    }
    return flags;
}

bool DefaultPrefersClipping(std::string_view className, std::uint32_t style, bool hitTransparent) {
    // A transparent toolbar, a group box and a hit-transparent owner-drawn button are not clipped;
    // every other button and any unlisted class is.
    if (className == kClassToolbar && (style & kToolbarTransparent) != 0) {
        return false;
    }
    if (className == kClassButton) {
        const std::uint32_t type = style & kButtonTypeMask;
        if (type == kButtonGroupBox) {
            return false;
        }
        if (type == kButtonOwnerDraw && hitTransparent) {
            return false;
        }
        return true;
    }
    if (className == kClassStatic) {
        const std::uint32_t type = style & kStaticTypeMask;
        switch (type) {
        case kStaticIcon:
        case kStaticEnhMetaFile:
            // A centred image leaves the rest of the control to the background.
            return (style & kStaticCenterImage) == 0;
        case kStaticBlackFrame:
        case kStaticGrayFrame:
        case kStaticWhiteFrame:
        case kStaticUserItem:
        case kStaticOwnerDraw:
            return false;
        default:
            // Example: a bitmap (14) is clipped, while an etched frame (18) and any higher type
            // are not.
            return type < kStaticEtchedFrame;
        }
    }
    return true;
}

bool DefaultNeedsRepaint(std::string_view className, std::uint32_t style, const LayoutRect& current,
                         const LayoutRect& next, const std::optional<ScrollInfo>& scroll) {
    const int dx = next.Width() - current.Width();
    const int dy = next.Height() - current.Height();
    // A pure move never needs a repaint, whatever the class.
    if (dx == 0 && dy == 0) {
        return false;
    }
    bool result = false;
    if (className == kClassStatic) {
        const std::uint32_t type = style & kStaticTypeMask;
        const bool centreImage = (style & kStaticCenterImage) != 0;
        switch (type) {
        case kStaticLeft:
        case kStaticCenter:
        case kStaticRight:
            // Text statics need a repaint when the width changes; with a centred image, a height
            // change counts too.
            result = dx != 0;
            if (centreImage) {
                result = result || dy != 0;
            }
            break;
        case kStaticIcon:
        case kStaticBlackFrame:
        case kStaticGrayFrame:
        case kStaticWhiteFrame:
        case kStaticBitmap:
        case kStaticEnhMetaFile:
        case kStaticEtchedFrame:
            result = true;
            break;
        case kStaticLeftNoWordWrap:
            // A non-wrapping label repaints on a width change only when it has an ellipsis style.
            if ((style & kStaticEllipsisMask) != 0) {
                result = dx != 0;
            }
            if (centreImage) {
                result = result || dy != 0;
            }
            break;
        default:
            break;
        }
    }
    if (className == kClassListBox && dx > 0 && scroll.has_value()) {
        // Widening past the last scroll position scrolls the content: nothing old can be reused.
        const int last = scroll->max - (scroll->page - 1);
        if (last > 0 && scroll->position + dx > last) {
            result = true;
        }
    }
    return result;
}

} // namespace ranq
