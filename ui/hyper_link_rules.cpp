/*
 * Turns failed open codes into the text the user sees, and computes the rectangle a label takes
 * once fitted to its text, keeping the border its window has around the client area.
 */
#include "ui/hyper_link_rules.h"

#include <string>

namespace ranq {

namespace {

// Embedded line breaks lay out the message box; any code without a case, such as 42, gives
// "Unknown Error (42) occurred."
std::string OpenErrorText(int code) {
    switch (code) {
    case 0:
        return "The operating system is out\nof memory or resources.";
    case 2:
        return "The specified file was not found.";
    case 3:
        return "The specified path was not found.";
    case 5:
        return "The operating system denied\naccess to the specified file.";
    case 8:
        return "There was not enough memory to complete the operation.";
    case 11:
        return "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).";
    case 26:
        return "A sharing violation occurred. ";
    case 27:
        return "The filename association is\nincomplete or invalid.";
    case 28:
        return "The DDE transaction could not\nbe completed because the request timed out.";
    case 29:
        return "The DDE transaction failed.";
    case 30:
        return "The DDE transaction could not\nbe completed because other DDE transactions\nwere being "
               "processed.";
    case 31:
        return "There is no application associated\nwith the given filename extension.";
    case 32:
        return "The specified dynamic-link library was not found.";
    default:
        return "Unknown Error (" + std::to_string(code) + ") occurred.";
    }
}

} // namespace

// Code 2 gives "Unable to open hyperlink:\n\nThe specified file was not found."
std::string OpenErrorMessage(int code) {
    return "Unable to open hyperlink:\n\n" + OpenErrorText(code);
}

LayoutRect FitLabelToText(const LayoutRect& window, const LayoutRect& client, int textWidth, int textHeight,
                          std::uint32_t style) {
    // The label keeps its borders around the text.
    const int extentW = textWidth + window.Width() - client.Width();
    const int extentH = textHeight + window.Height() - client.Height();
    // Example: a window 0..100 wide with a client 96 wide and a text 40 wide gives extentW 44;
    // centred, half is 28 and the result spans 28..72.
    LayoutRect w = window;
    if ((style & kLabelCenterImage) != 0) {
        const int half = (w.Height() - extentH) / 2;
        w.top += half;
        w.bottom -= half;
    } else {
        // Without the centre-image bit the top edge stays and the bottom moves.
        w.bottom = w.top + extentH;
    }
    if ((style & kLabelCenter) != 0) {
        // When the text is wider than the window, half is negative and the rectangle grows on both
        // sides.
        const int half = (w.Width() - extentW) / 2;
        w.left += half;
        w.right -= half;
    } else if ((style & kLabelRight) != 0) {
        // Right alignment keeps the right edge; the last branch keeps the left edge.
        w.left = w.right - extentW;
    } else {
        w.right = w.left + extentW;
    }
    return w;
}

} // namespace ranq
