// The resize-support requests a control may answer to steer its clipping and repainting while
// the window it sits in is resized. A widget opts in by also deriving from ResizeSupport.
#pragma once

#include "ui/layout_geometry.h"

class QWidget;

namespace ranq {

class ResizeSupport {
public:
    virtual ~ResizeSupport() = default;

    // Answers one request: kResizeQueryProperties with ResizeProperties*, kResizeQueryClipping
    // with bool* (preset to false), kResizeQueryRepaint with RepaintQuery*. Fills the data and
    // returns non-zero when the request is supported; 0 lets the layout use its own rules.
    virtual long AnswerResizeSupport(unsigned code, void* data) = 0;
};

// Sends a request to a widget; 0 when the widget does not implement ResizeSupport.
[[nodiscard]] long SendResizeSupport(QWidget* widget, unsigned code, void* data);

} // namespace ranq
