// Limits on a window's track size and its maximised placement, copied into the window's size
// request. Plain logic; the dialog applies the result to its widget.
#pragma once

#include "ui/layout_geometry.h"

namespace ranq {

// The window's min/max request: each value is preset by the system and overwritten where a
// limit is set.
struct MinMaxInfo {
    LayoutPoint maxSize;
    LayoutPoint maxPosition;
    LayoutPoint minTrackSize;
    LayoutPoint maxTrackSize;
};

class CResizableMinMax {
public:
    CResizableMinMax() = default;
    virtual ~CResizableMinMax() = default;

    void SetMinimumTrackSize(LayoutPoint size);
    void SetMaximumTrackSize(LayoutPoint size);
    void SetMaximizedPlacement(const LayoutRect& rect);
    void ResetMinimumTrackSize() { useMinTrackSize_ = false; }
    void ResetMaximumTrackSize() { useMaxTrackSize_ = false; }
    void ResetMaximizedPlacement() { useMaximizedPlacement_ = false; }

    // Copies every value whose flag is set; the rest keep what the record held.
    void ApplyTrackLimits(MinMaxInfo& info) const;

    [[nodiscard]] bool UsesMinimumTrackSize() const { return useMinTrackSize_; }
    [[nodiscard]] bool UsesMaximumTrackSize() const { return useMaxTrackSize_; }
    [[nodiscard]] bool UsesMaximizedPlacement() const { return useMaximizedPlacement_; }

private:
    bool useMaxTrackSize_ = false;
    bool useMinTrackSize_ = false;
    bool useMaximizedPlacement_ = false;
    LayoutPoint minTrackSize_;
    LayoutPoint maxTrackSize_;
    LayoutPoint maximizedPosition_;
    LayoutPoint maximizedSize_;
};

} // namespace ranq
