/*
 * Holds optional limits on a window's track size and its maximised placement, each paired with a
 * flag that its setter raises and its reset clears. ApplyTrackLimits overwrites only the flagged
 * fields of a MinMaxInfo and leaves the rest as preset.
 */
#include "ui/resizable_minmax.h"

namespace ranq {

void CResizableMinMax::SetMinimumTrackSize(LayoutPoint size) {
    minTrackSize_ = size;
    useMinTrackSize_ = true;
}

void CResizableMinMax::SetMaximumTrackSize(LayoutPoint size) {
    maxTrackSize_ = size;
    useMaxTrackSize_ = true;
}

void CResizableMinMax::SetMaximizedPlacement(const LayoutRect& rect) {
    maximizedPosition_ = {rect.left, rect.top};
    maximizedSize_ = {rect.Width(), rect.Height()};
    useMaximizedPlacement_ = true;
}

void CResizableMinMax::ApplyTrackLimits(MinMaxInfo& info) const {
    if (useMinTrackSize_) {
        info.minTrackSize = minTrackSize_;
    }
    if (useMaxTrackSize_) {
        info.maxTrackSize = maxTrackSize_;
    }
    if (useMaximizedPlacement_) {
        info.maxPosition = maximizedPosition_;
        info.maxSize = maximizedSize_;
    }
}

} // namespace ranq
