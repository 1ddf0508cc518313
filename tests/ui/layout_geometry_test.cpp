// Anchor arithmetic, move flags and the clipping and repaint rules, as tables.
#include "ui/layout_geometry.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace ranq {
namespace {

// Joins a rectangle's four edges with commas, so LayoutRect values are compared as text and a
// failing check prints readable coordinates.
std::string Str(const LayoutRect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// Each row is extent × percent / 100 with the fraction dropped toward zero. For example, 301×50 =
// 15050 gives 150, 299×50 = 14950 gives 149, −301×50 gives −150 rather than −151, and 7×33 = 231
// gives 2. The INT_MAX row needs the product formed without int overflow, since INT_MAX × 100 does
// not fit in an int.
TEST(AnchorOffsetTest, TruncatesTowardZeroAfterMultiplying) {
    struct Case {
        int extent;
        int percent;
        int expected;
    };
    const Case cases[] = {{301, 50, 150},  {300, 50, 150},   {299, 50, 149},
                          {0, 100, 0},     {-301, 50, -150}, {7, 33, 2},
                          {100, 100, 100}, {1, 99, 0},       {INT_MAX, 100, INT_MAX}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.extent) + " x " + std::to_string(c.percent));
        EXPECT_EQ(AnchorOffset(c.extent, c.percent), c.expected);
    }
}

// Margins are measured against the 400x300 area, and each corner keeps its distance from its
// anchor point. When the area grows by 100x50, a corner therefore moves by its anchor's fraction
// of that growth. For middle-center the anchor sits at (200,150) and the margins are (−190,−130).
// At 500x350 the left edge becomes 250−190 = 60 and the top becomes 175−130 = 45.
TEST(AnchorPlacementTest, FollowsTheAreaAsTheAnchorsSay) {
    // A control at (10,20)-(110,50) in a 400x300 area, then the area grows to 500x350.
    const LayoutRect control{10, 20, 110, 50};
    struct Case {
        const char* name;
        Anchor tl;
        Anchor br;
        LayoutRect expected;
    };
    const Case cases[] = {
        {"top-left/top-left never moves", AnchorTopLeft, AnchorTopLeft, {10, 20, 110, 50}},
        {"top-left/top-right stretches right", AnchorTopLeft, AnchorTopRight, {10, 20, 210, 50}},
        {"top-right/none keeps size and right distance", AnchorTopRight, AnchorNone, {110, 20, 210, 50}},
        {"top-left/bottom-right grows both ways", AnchorTopLeft, AnchorBottomRight, {10, 20, 210, 100}},
        {"middle-center moves by half", AnchorMiddleCenter, AnchorNone, {60, 45, 160, 75}},
        {"bottom-left/bottom-right", AnchorBottomLeft, AnchorBottomRight, {10, 70, 210, 100}},
        {"top-center/bottom-center", AnchorTopCenter, AnchorBottomCenter, {60, 20, 160, 100}},
        {"middle-left/middle-right", AnchorMiddleLeft, AnchorMiddleRight, {10, 45, 210, 75}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EntryGeometry g = MakeEntryGeometry(control, 400, 300, c.tl, c.br);
        // Placing the control in the same area its geometry was measured in must give back the
        // control unchanged.
        EXPECT_EQ(Str(PlaceEntry(g, LayoutRect{0, 0, 400, 300})), Str(control));
        EXPECT_EQ(Str(PlaceEntry(g, LayoutRect{0, 0, 500, 350})), Str(c.expected));
        // Shrinking to nothing and back loses nothing: only margins are kept.
        (void)PlaceEntry(g, LayoutRect{0, 0, 0, 0});
        EXPECT_EQ(Str(PlaceEntry(g, LayoutRect{0, 0, 400, 300})), Str(control));
    }
}

// With None as the second anchor, the lower corner takes the first anchor, so the control keeps
// its size. Here both corners are measured from (400,300), which gives (110−400, 50−300) =
// (−290,−250) for the lower corner.
TEST(AnchorPlacementTest, NoneAsBottomRightMeansTopLeftAnchor) {
    const EntryGeometry g = MakeEntryGeometry({10, 20, 110, 50}, 400, 300, AnchorBottomRight, AnchorNone);
    EXPECT_EQ(g.bottomRightAnchor, AnchorBottomRight);
    EXPECT_EQ(g.bottomRightMargin, (LayoutPoint{110 - 400, 50 - 300}));
}

// Measured in a 0x0 area, the margins are just the control's own coordinates. The left edge is
// then half the width with truncation: 299 gives 149, while 300 and 301 both give 150.
TEST(AnchorPlacementTest, MiddleCenterTruncatesOddWidths) {
    const EntryGeometry g = MakeEntryGeometry({0, 0, 10, 10}, 0, 0, AnchorMiddleCenter, AnchorNone);
    struct Case {
        int width;
        int left;
    };
    for (const Case c : {Case{299, 149}, Case{300, 150}, Case{301, 150}}) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(PlaceEntry(g, LayoutRect{0, 0, c.width, 100}).left, c.left);
    }
}

// The area's left and top are added to every placed edge, so an area shifted by (5,7) shifts the
// control by the same amount.
TEST(AnchorPlacementTest, AreaOffsetMovesEverything) {
    const EntryGeometry g = MakeEntryGeometry({10, 20, 110, 50}, 400, 300, AnchorTopLeft, AnchorBottomRight);
    EXPECT_EQ(Str(PlaceEntry(g, LayoutRect{5, 7, 405, 307})), Str(LayoutRect{15, 27, 115, 57}));
}

// By this table, bit 0x1 survives while the size is kept and 0x2 while the position is kept. A
// requested repaint adds 0x100. IsUnchangedMove looks only at the first two bits, so 0x317 still
// counts as unchanged.
TEST(MoveFlagsTest, MarksWhatStaysTheSame) {
    const LayoutRect cur{10, 10, 50, 30};
    struct Case {
        const char* name;
        LayoutRect next;
        bool repaint;
        unsigned expected;
    };
    const Case cases[] = {
        {"unchanged", {10, 10, 50, 30}, false, 0x217},
        {"moved only", {20, 15, 60, 35}, false, 0x215},
        {"sized only", {10, 10, 80, 30}, false, 0x216},
        {"moved and sized", {0, 0, 80, 90}, false, 0x214},
        {"moved and sized, repainted", {0, 0, 80, 90}, true, 0x314},
        {"sized only, repainted", {10, 10, 80, 30}, true, 0x316},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MoveFlags(cur, c.next, c.repaint), c.expected);
    }
    EXPECT_TRUE(IsUnchangedMove(0x217));
    EXPECT_TRUE(IsUnchangedMove(0x317));
    EXPECT_FALSE(IsUnchangedMove(0x215));
    EXPECT_FALSE(IsUnchangedMove(0x216));
}

// Group boxes never clip, whatever other style bits come with them. An owner-drawn button clips
// unless the hit test reports it transparent. A transparent toolbar, and a static icon or metafile
// with a centred image, do not clip. In these rows, class names that are not recognised, including
// a lower-case "button", fall back to clipping.
TEST(ClippingRuleTest, ByClassAndStyle) {
    struct Case {
        const char* className;
        std::uint32_t style;
        bool hitTransparent;
        bool expected;
    };
    const Case cases[] = {
        {"Button", kButtonPush, false, true},
        {"Button", kButtonCheckBox, false, true},
        {"Button", kButtonGroupBox, false, false},
        {"Button", kButtonGroupBox | 0x50000000, false, false},
        {"Button", kButtonOwnerDraw, true, false},
        {"Button", kButtonOwnerDraw, false, true},
        {"Button", kButtonPush, true, true}, // only owner-drawn buttons ask the hit test
        {"ToolbarWindow32", kToolbarTransparent, false, false},
        {"ToolbarWindow32", 0, false, true},
        {"Static", kStaticIcon, false, true},
        {"Static", kStaticIcon | kStaticCenterImage, false, false},
        {"Static", kStaticEnhMetaFile | kStaticCenterImage, false, false},
        {"Static", kStaticBitmap | kStaticCenterImage, false, true},
        {"ListBox", 0, false, true},
        {"button", kButtonGroupBox, false, true}, // names compare case-sensitively
        {"Edit", 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.className) + " style " + std::to_string(c.style));
        EXPECT_EQ(DefaultPrefersClipping(c.className, c.style, c.hitTransparent), c.expected);
    }
}

// Walks every style value from 0 to 31 as a static type, with no other bits set. Any change to the
// set of frame or owner-drawn types must be reflected in this list.
TEST(ClippingRuleTest, EveryStaticType) {
    for (std::uint32_t type = 0; type < 32; ++type) {
        SCOPED_TRACE(type);
        const bool frameOrDrawnByOwner =
            type == 7 || type == 8 || type == 9 || type == 10 || type == 13 || type >= 18;
        EXPECT_EQ(DefaultPrefersClipping("Static", type, false), !frameOrDrawnByOwner);
    }
}

// Text statics repaint when they get wider, and when they get taller only if vertically centred.
// Icons, bitmaps and etched frames repaint when their size changes, but not on a pure move. Type
// 5, plain no-word-wrap text, push buttons and edits keep their bits. The nullopt scroll state
// matters only to list boxes.
TEST(RepaintRuleTest, ByClassStyleAndChange) {
    const LayoutRect cur{0, 0, 100, 20};
    const LayoutRect wider{0, 0, 120, 20};
    const LayoutRect taller{0, 0, 100, 40};
    const LayoutRect moved{30, 30, 130, 50};
    struct Case {
        const char* name;
        const char* className;
        std::uint32_t style;
        LayoutRect next;
        bool expected;
    };
    const Case cases[] = {
        {"left text, wider", "Static", kStaticLeft, wider, true},
        {"left text, moved same size", "Static", kStaticLeft, moved, false},
        {"left text, taller", "Static", kStaticLeft, taller, false},
        {"left text centred vertically, taller", "Static", kStaticLeft | kStaticCenterImage, taller, true},
        {"centred text, wider", "Static", kStaticCenter, wider, true},
        {"right text, taller", "Static", kStaticRight, taller, false},
        {"icon, taller", "Static", kStaticIcon, taller, true},
        {"icon, moved only", "Static", kStaticIcon, moved, false},
        {"etched frame, wider", "Static", kStaticEtchedFrame, wider, true},
        {"bitmap, wider", "Static", kStaticBitmap, wider, true},
        {"gray rect type 5, wider", "Static", 5, wider, false},
        {"no word wrap, wider", "Static", kStaticLeftNoWordWrap, wider, false},
        {"no word wrap with ellipsis, wider", "Static", kStaticLeftNoWordWrap | 0x4000, wider, true},
        {"no word wrap centred, taller", "Static", kStaticLeftNoWordWrap | kStaticCenterImage, taller, true},
        {"push button, wider", "Button", kButtonPush, wider, false},
        {"edit, wider", "Edit", 0, wider, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DefaultNeedsRepaint(c.className, c.style, cur, c.next, std::nullopt), c.expected);
    }
}

// Starting from position 90, a widening of 20 goes past the last position and asks for a repaint,
// while a widening of 5 does not. A narrower list, a list with nothing to scroll, and an
// unreadable scroll state never repaint.
TEST(RepaintRuleTest, ListBoxWideningPastLastScrollPosition) {
    const LayoutRect cur{0, 0, 100, 100};
    // Range max 199, page 100: the last position is 100.
    struct Case {
        const char* name;
        int widen;
        std::optional<ScrollInfo> scroll;
        bool expected;
    };
    const Case cases[] = {
        {"past the last position", 20, ScrollInfo{199, 100, 90}, true},
        {"not past it", 5, ScrollInfo{199, 100, 90}, false},
        {"narrower", -20, ScrollInfo{199, 100, 100}, false},
        {"no scroll range", 20, ScrollInfo{99, 100, 0}, false},
        {"scroll state unreadable", 20, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DefaultNeedsRepaint("ListBox", 0, cur, LayoutRect{0, 0, 100 + c.widen, 100}, c.scroll),
                  c.expected);
    }
}

} // namespace
} // namespace ranq
