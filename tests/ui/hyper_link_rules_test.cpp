// Colour values, the open-failure messages and fitting a label to its text.
#include "ui/hyper_link_rules.h"

#include <gtest/gtest.h>

namespace ranq {
namespace {

TEST(ColorRefTest, StoresBlueGreenRed) {
    // The colour value keeps red in the low byte, green in the next and blue in the third. For
    // example, (85, 26, 139) is 0x8B1A55.
    EXPECT_EQ(MakeColorRef(0, 0, 238), 0xEE0000u);
    EXPECT_EQ(MakeColorRef(85, 26, 139), 0x8B1A55u);
    EXPECT_EQ(MakeColorRef(255, 0, 0), 0xFFu);
    EXPECT_EQ(ColorRefRed(0x8B1A55), 85);
    EXPECT_EQ(ColorRefGreen(0x8B1A55), 26);
    EXPECT_EQ(ColorRefBlue(0x8B1A55), 139);
}

TEST(OpenErrorMessageTest, TextPerCode) {
    struct Case {
        int code;
        const char* text;
    };
    const Case cases[] = {
        {0, "The operating system is out\nof memory or resources."},
        {2, "The specified file was not found."},
        {3, "The specified path was not found."},
        {5, "The operating system denied\naccess to the specified file."},
        {8, "There was not enough memory to complete the operation."},
        {11, "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
        {26, "A sharing violation occurred. "},
        {27, "The filename association is\nincomplete or invalid."},
        {28, "The DDE transaction could not\nbe completed because the request timed out."},
        {29, "The DDE transaction failed."},
        {30,
         "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed."},
        {31, "There is no application associated\nwith the given filename extension."},
        {32, "The specified dynamic-link library was not found."},
        {206, "Unknown Error (206) occurred."},
        {-1, "Unknown Error (-1) occurred."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Each message is the same prefix with two line breaks, then the code's text. Codes
        // without their own text, such as 206 and -1, get "Unknown Error (code) occurred.".
        EXPECT_EQ(OpenErrorMessage(c.code), std::string("Unable to open hyperlink:\n\n") + c.text);
    }
}

TEST(FitLabelTest, KeepsTheEdgeTheAlignmentNames) {
    // A 200x40 label at (100,10) with a 1-pixel border, fitted to a 51x15 text.
    const LayoutRect window{100, 10, 300, 50};
    const LayoutRect client{101, 11, 299, 49};
    struct Case {
        const char* name;
        std::uint32_t style;
        LayoutRect expected;
    };
    const Case cases[] = {
        {"left", 0, {100, 10, 153, 27}},
        {"centred", kLabelCenter, {173, 10, 227, 27}},
        {"right", kLabelRight, {247, 10, 300, 27}},
        {"left, centred vertically", kLabelCenterImage, {100, 21, 153, 39}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The style bits choose which edge stays put. With kLabelRight, the right edge stays at
        // 300 and left moves to 300 - 53 = 247.
        const LayoutRect r = FitLabelToText(window, client, 51, 15, c.style);
        EXPECT_EQ(r, c.expected);
    }
}

} // namespace
} // namespace ranq
