/*
 * Forwards a resize-support request to a widget only when dynamic_cast finds that it also derives
 * from ResizeSupport.
 */
#include "ui/resize_support.h"

#include <QWidget>

namespace ranq {

long SendResizeSupport(QWidget* widget, unsigned code, void* data) {
    auto* support = dynamic_cast<ResizeSupport*>(widget);
    return support != nullptr ? support->AnswerResizeSupport(code, data) : 0;
}

} // namespace ranq
