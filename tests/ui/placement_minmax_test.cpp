// Placement text, track limits, the grip's show count and position.
#include "ui/placement_text.h"
#include "ui/resizable_grip.h"
#include "ui/resizable_minmax.h"

#include <gtest/gtest.h>

namespace ranq {
namespace {

// Fields are left, top, right and bottom, then the two trailing numbers, joined by commas with no
// spaces. Negative values keep their sign.
TEST(PlacementTextTest, FormatsSixFields) {
    EXPECT_EQ(FormatPlacement({{10, 20, 410, 320}, 1, 0}), "10,20,410,320,1,0");
    EXPECT_EQ(FormatPlacement({{-8, -8, 1928, 1088}, 3, 2}), "-8,-8,1928,1088,3,2");
}

// Whitespace and a plus sign may come before a number, and anything after the sixth number is
// ignored. A space before a comma, a missing or non-numeric field, another separator, or a value
// outside int makes the whole text fail with nullopt.
TEST(PlacementTextTest, ParsesOnlySixNumbers) {
    struct Case {
        const char* text;
        std::optional<WindowPlacementRecord> expected;
    };
    const WindowPlacementRecord sample{{10, 20, 410, 320}, 1, 0};
    const Case cases[] = {
        {"10,20,410,320,1,0", sample},
        {" 10, 20,410,\t320,+1,0", sample},
        {"10,20,410,320,1,0 trailing", sample},
        {"-8,-8,1928,1088,3,2", WindowPlacementRecord{{-8, -8, 1928, 1088}, 3, 2}},
        {"10,20,410", std::nullopt},
        {"10,20,410,320,1,", std::nullopt},
        {"", std::nullopt},
        {"10;20;410;320;1;0", std::nullopt},
        {"a,b,c,d,e,f", std::nullopt},
        {"99999999999,20,410,320,1,0", std::nullopt},
        {"10 ,20,410,320,1,0", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParsePlacement(c.text), c.expected);
    }
}

// Each limit is written into the info only while it is set; every other field keeps the system
// value. A maximized placement supplies the maximized position from its left and top, (10,20).
// After all three resets, ApplyTrackLimits passes the system values through again.
TEST(TrackLimitsTest, CopiesOnlyTheValuesSet) {
    const MinMaxInfo system{{1920, 1080}, {-8, -8}, {120, 40}, {4000, 3000}};
    CResizableMinMax limits;
    MinMaxInfo info = system;
    limits.ApplyTrackLimits(info);
    EXPECT_EQ(info.minTrackSize, system.minTrackSize);
    EXPECT_EQ(info.maxTrackSize, system.maxTrackSize);

    limits.SetMinimumTrackSize({400, 300});
    info = system;
    limits.ApplyTrackLimits(info);
    EXPECT_EQ(info.minTrackSize, (LayoutPoint{400, 300}));
    EXPECT_EQ(info.maxTrackSize, system.maxTrackSize);
    EXPECT_EQ(info.maxSize, system.maxSize);

    limits.SetMaximumTrackSize({800, 600});
    limits.SetMaximizedPlacement({10, 20, 810, 620});
    info = system;
    limits.ApplyTrackLimits(info);
    EXPECT_EQ(info.maxTrackSize, (LayoutPoint{800, 600}));
    EXPECT_EQ(info.maxPosition, (LayoutPoint{10, 20}));
    EXPECT_EQ(info.maxSize, (LayoutPoint{800, 600}));

    limits.ResetMinimumTrackSize();
    limits.ResetMaximumTrackSize();
    limits.ResetMaximizedPlacement();
    info = system;
    limits.ApplyTrackLimits(info);
    EXPECT_EQ(info.minTrackSize, system.minTrackSize);
    EXPECT_EQ(info.maxPosition, system.maxPosition);
}

// Each caller owns one bit in its own state word, and a request changes the count only when it
// flips that bit. A repeated hide or show is therefore a no-op, and a second caller using bit 2
// raises the count on its own. SetVisible(false) hides the grip even while the count is 1.
TEST(GripShowCountTest, RepeatedRequestsOfOneKindChangeNothing) {
    GripShowCount count;
    count.SetVisible(true);
    std::uint32_t state = 1;
    struct Step {
        bool show;
        int expectedCount;
        std::uint32_t expectedState;
    };
    const Step steps[] = {{false, 0, 0}, {false, 0, 0}, {true, 1, 1}, {true, 1, 1}, {false, 0, 0}};
    for (const Step& s : steps) {
        s.show ? count.RequestShown(&state, 1) : count.RequestHidden(&state, 1);
        EXPECT_EQ(count.Count(), s.expectedCount);
        EXPECT_EQ(state, s.expectedState);
        EXPECT_EQ(count.IsVisible(), s.expectedCount > 0);
    }
    // Another caller's bit counts separately.
    std::uint32_t other = 0;
    count.RequestShown(&other, 2);
    EXPECT_EQ(count.Count(), 1);
    EXPECT_EQ(other, 2u);
    count.SetVisible(false);
    EXPECT_FALSE(count.IsVisible());
}

// The grip's top-left is the area's lower-right corner minus the grip size: 400−17 = 383 and
// 300−17 = 283. In right-to-left layout it moves to x 0 instead.
TEST(GripPositionTest, LowerCorner) {
    EXPECT_EQ(GripPosition({0, 0, 400, 300}, 17, 17, false), (LayoutPoint{383, 283}));
    EXPECT_EQ(GripPosition({0, 0, 400, 300}, 17, 17, true), (LayoutPoint{0, 283}));
}

} // namespace
} // namespace ranq
