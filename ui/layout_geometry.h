// Geometry and decision rules of the resizable layout: anchors, margins, position flags, and which
// controls are clipped out of background erasing or repainted after a move. Plain logic over
// rectangles, style bits and class names, so it builds and tests without a window system.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ranq {

// Rectangle with exclusive right and bottom edges, in the layout window's client coordinates.
struct LayoutRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    [[nodiscard]] constexpr int Width() const { return right - left; }
    [[nodiscard]] constexpr int Height() const { return bottom - top; }
    friend constexpr bool operator==(const LayoutRect&, const LayoutRect&) = default;
};

struct LayoutPoint {
    int x = 0;
    int y = 0;
    friend constexpr bool operator==(const LayoutPoint&, const LayoutPoint&) = default;
};

// Percentages (0..100) of the layout area's width and height that a control's corner follows.
struct Anchor {
    int x = 0;
    int y = 0;
    friend constexpr bool operator==(const Anchor&, const Anchor&) = default;
};

inline constexpr Anchor AnchorTopLeft{0, 0};
inline constexpr Anchor AnchorTopCenter{50, 0};
inline constexpr Anchor AnchorTopRight{100, 0};
inline constexpr Anchor AnchorMiddleLeft{0, 50};
inline constexpr Anchor AnchorMiddleCenter{50, 50};
inline constexpr Anchor AnchorMiddleRight{100, 50};
inline constexpr Anchor AnchorBottomLeft{0, 100};
inline constexpr Anchor AnchorBottomCenter{50, 100};
inline constexpr Anchor AnchorBottomRight{100, 100};
// As a bottom-right anchor: same as the top-left one, so the control keeps its size and only moves.
inline constexpr Anchor AnchorNone{-1, -1};

// How clipping and repainting are decided for one control.
struct ResizeProperties {
    bool askClipping = true;
    bool askRepaint = true;
    bool cachedClipping = false;
    bool cachedRepaint = false;
};

// Data of the repaint request a control may answer: preset to "repaint", then both rectangles.
struct RepaintQuery {
    bool repaint = true;
    LayoutRect current;
    LayoutRect next;
};

// Request codes of the resize-support interface.
inline constexpr unsigned kResizeQueryProperties = 101;
inline constexpr unsigned kResizeQueryClipping = 102;
inline constexpr unsigned kResizeQueryRepaint = 103;

// Position flags of one move in a batch.
inline constexpr unsigned kMoveNoSize = 0x1;
inline constexpr unsigned kMoveNoMove = 0x2;
inline constexpr unsigned kMoveNoZOrder = 0x4;
inline constexpr unsigned kMoveNoActivate = 0x10;
inline constexpr unsigned kMoveNoCopyBits = 0x100;
inline constexpr unsigned kMoveNoOwnerZOrder = 0x200;

// Style bits the rules read (the values the controls' own kinds map to).
inline constexpr std::uint32_t kToolbarTransparent = 0x8000;
inline constexpr std::uint32_t kButtonTypeMask = 0xF;
inline constexpr std::uint32_t kButtonPush = 0x0;
inline constexpr std::uint32_t kButtonCheckBox = 0x3;
inline constexpr std::uint32_t kButtonRadio = 0x9;
inline constexpr std::uint32_t kButtonGroupBox = 0x7;
inline constexpr std::uint32_t kButtonOwnerDraw = 0xB;
inline constexpr std::uint32_t kStaticTypeMask = 0x1F;
inline constexpr std::uint32_t kStaticLeft = 0;
inline constexpr std::uint32_t kStaticCenter = 1;
inline constexpr std::uint32_t kStaticRight = 2;
inline constexpr std::uint32_t kStaticIcon = 3;
inline constexpr std::uint32_t kStaticBlackFrame = 7;
inline constexpr std::uint32_t kStaticGrayFrame = 8;
inline constexpr std::uint32_t kStaticWhiteFrame = 9;
inline constexpr std::uint32_t kStaticUserItem = 10;
inline constexpr std::uint32_t kStaticLeftNoWordWrap = 12;
inline constexpr std::uint32_t kStaticOwnerDraw = 13;
inline constexpr std::uint32_t kStaticBitmap = 14;
inline constexpr std::uint32_t kStaticEnhMetaFile = 15;
inline constexpr std::uint32_t kStaticEtchedFrame = 18;
inline constexpr std::uint32_t kStaticNotify = 0x100;
inline constexpr std::uint32_t kStaticCenterImage = 0x200;
inline constexpr std::uint32_t kStaticEllipsisMask = 0xC000;
inline constexpr std::uint32_t kExStyleLayoutRtl = 0x400000;

// The class names the rules recognise.
inline constexpr std::string_view kClassButton = "Button";
inline constexpr std::string_view kClassStatic = "Static";
inline constexpr std::string_view kClassListBox = "ListBox";
inline constexpr std::string_view kClassToolbar = "ToolbarWindow32";
inline constexpr std::string_view kClassDialog = "#32770";

// Horizontal scroll state of a list box: range max, page and position.
struct ScrollInfo {
    int max = 0;
    int page = 0;
    int position = 0;
};

// extent * percent / 100, product first, truncated toward zero; never overflows.
[[nodiscard]] int AnchorOffset(int extent, int percent);

// Where one entry's corners sit relative to their anchor points.
struct EntryGeometry {
    Anchor topLeftAnchor;
    LayoutPoint topLeftMargin;
    Anchor bottomRightAnchor;
    LayoutPoint bottomRightMargin;
};

// Margins of a control whose rectangle is `control` (relative to the area's top-left corner) in an
// area of the given size. AnchorNone as bottomRight means the top-left anchor.
[[nodiscard]] EntryGeometry MakeEntryGeometry(const LayoutRect& control, int areaWidth, int areaHeight,
                                              Anchor topLeft, Anchor bottomRight);

// The rectangle the entry takes in `area`.
[[nodiscard]] LayoutRect PlaceEntry(const EntryGeometry& geometry, const LayoutRect& area);

// Flags of the move from `current` to `next`.
[[nodiscard]] unsigned MoveFlags(const LayoutRect& current, const LayoutRect& next, bool repaint);

// True when the flags carry both no-move and no-size: the entry is left out of the batch.
[[nodiscard]] constexpr bool IsUnchangedMove(unsigned flags) {
    return (flags & (kMoveNoMove | kMoveNoSize)) == (kMoveNoMove | kMoveNoSize);
}

// The default clipping preference by class and style. `hitTransparent` answers whether an
// owner-drawn button lets mouse hits through to what lies beneath; it is asked only for those.
[[nodiscard]] bool DefaultPrefersClipping(std::string_view className, std::uint32_t style,
                                          bool hitTransparent);

// The default repaint decision by class and style for a move from `current` to `next`.
// `scroll` is the list box's horizontal scroll state, if it can be read.
[[nodiscard]] bool DefaultNeedsRepaint(std::string_view className, std::uint32_t style,
                                       const LayoutRect& current, const LayoutRect& next,
                                       const std::optional<ScrollInfo>& scroll);

} // namespace ranq
