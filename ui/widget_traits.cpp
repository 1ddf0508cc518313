/*
 * Translates Qt widgets into the class names and style bits that the layout rules test for,
 * checking widget types in a fixed order with qobject_cast. Rectangles are expressed in the layout
 * window's coordinates through ParentOffset, which maps through the hierarchy when it can and
 * through the screen otherwise. ApplyMoveBatch reverses that mapping to turn each target rectangle
 * back into parent coordinates. Mask, scroll state and mouse transparency are read straight from
 * the widget.
 */
#include "ui/widget_traits.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QRegion>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

namespace ranq {

namespace {

std::uint32_t LabelStyle(const QLabel* label) {
    const Qt::Alignment align = label->alignment();
    std::uint32_t style = 0;
    // An image takes precedence over alignment: a label with a pixmap counts as a bitmap whatever
    // its alignment is.
    if (!label->pixmap().isNull()) {
        style = kStaticBitmap;
    } else if ((align & Qt::AlignHCenter) != 0) {
        style = kStaticCenter;
    } else if ((align & Qt::AlignRight) != 0) {
        style = kStaticRight;
    } else {
        style = label->wordWrap() ? kStaticLeft : kStaticLeftNoWordWrap;
    }
    // Vertically centred content moves when the height changes, as a centred image does.
    if ((align & Qt::AlignVCenter) != 0) {
        style |= kStaticCenterImage;
    }
    return style;
}

std::uint32_t FrameStyle(const QFrame* frame) {
    // A frame that draws no border counts as a user item; one with a plain shadow counts as black,
    // and any other shadow as etched.
    if (frame->frameShape() == QFrame::NoFrame) {
        return kStaticUserItem;
    }
    return frame->frameShadow() == QFrame::Plain ? kStaticBlackFrame : kStaticEtchedFrame;
}

// Where `parent`'s origin lies in `layoutWindow`'s coordinates. Mapping through the hierarchy
// needs `layoutWindow` to be an ancestor; otherwise the screen is the common ground.
QPoint ParentOffset(const QWidget* parent, const QWidget* layoutWindow) {
    if (layoutWindow == nullptr) {
        return QPoint(0, 0);
    }
    if (layoutWindow->isAncestorOf(parent)) {
        return parent->mapTo(layoutWindow, QPoint(0, 0));
    }
    return layoutWindow->mapFromGlobal(parent->mapToGlobal(QPoint(0, 0)));
}

bool IsPlainFrame(const QWidget* widget) {
    // Compares the exact meta-object, so QFrame subclasses such as QLabel or scroll areas do not
    // count as plain frames.
    return widget->metaObject() == &QFrame::staticMetaObject;
}

} // namespace

std::string WidgetClassName(const QWidget* widget) {
    if (widget == nullptr) {
        return {};
    }
    // The tests run in order and the first match wins; a widget that matches none reports its own
    // meta-object class name.
    if (qobject_cast<const QAbstractButton*>(widget) != nullptr ||
        qobject_cast<const QGroupBox*>(widget) != nullptr) {
        return std::string(kClassButton);
    }
    if (qobject_cast<const QLabel*>(widget) != nullptr || IsPlainFrame(widget)) {
        return std::string(kClassStatic);
    }
    if (qobject_cast<const QListView*>(widget) != nullptr) {
        return std::string(kClassListBox);
    }
    if (qobject_cast<const QToolBar*>(widget) != nullptr) {
        return std::string(kClassToolbar);
    }
    if (qobject_cast<const QDialog*>(widget) != nullptr) {
        return std::string(kClassDialog);
    }
    return widget->metaObject()->className();
}

std::uint32_t WidgetStyleBits(const QWidget* widget) {
    if (widget == nullptr) {
        return 0;
    }
    // Group boxes, check boxes and radio buttons are tested before push buttons. Since QCheckBox
    // and QRadioButton are also QAbstractButton, the final abstract-button test only catches other
    // button kinds.
    if (qobject_cast<const QGroupBox*>(widget) != nullptr) {
        return kButtonGroupBox;
    }
    if (qobject_cast<const QCheckBox*>(widget) != nullptr) {
        return kButtonCheckBox;
    }
    if (qobject_cast<const QRadioButton*>(widget) != nullptr) {
        return kButtonRadio;
    }
    if (qobject_cast<const QPushButton*>(widget) != nullptr ||
        qobject_cast<const QToolButton*>(widget) != nullptr) {
        return kButtonPush;
    }
    if (qobject_cast<const QAbstractButton*>(widget) != nullptr) {
        // A button of its own kind draws itself, as an owner-drawn button does.
        return kButtonOwnerDraw;
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return LabelStyle(label);
    }
    if (IsPlainFrame(widget)) {
        return FrameStyle(static_cast<const QFrame*>(widget));
    }
    if (const auto* bar = qobject_cast<const QToolBar*>(widget)) {
        // A tool bar that fills no background of its own shows what lies beneath.
        return bar->autoFillBackground() ? 0 : kToolbarTransparent;
    }
    return 0;
}

std::uint32_t WidgetExtendedStyleBits(const QWidget* widget) {
    return widget != nullptr && widget->layoutDirection() == Qt::RightToLeft ? kExStyleLayoutRtl : 0;
}

bool IsHitTransparent(const QWidget* widget) {
    return widget != nullptr && widget->testAttribute(Qt::WA_TransparentForMouseEvents);
}

LayoutRect WidgetRectIn(const QWidget* widget, const QWidget* layoutWindow) {
    QPoint topLeft = widget->pos();
    const QWidget* parent = widget->parentWidget();
    // A widget directly in the layout window keeps its pos() as it is, and so does a parentless
    // widget or a top-level window. Any other widget adds where its parent sits in the layout
    // window: pos 5,5 in a parent at 100,40 gives 105,45.
    if (parent != layoutWindow && parent != nullptr && !widget->isWindow()) {
        topLeft = ParentOffset(parent, layoutWindow) + topLeft;
    }
    const QSize size = widget->size();
    return LayoutRect{topLeft.x(), topLeft.y(), topLeft.x() + size.width(), topLeft.y() + size.height()};
}

QRegion WidgetRegionAt(const QWidget* widget, const LayoutRect& rect) {
    const QRegion mask = widget->mask();
    // A mask is relative to the widget, so it is shifted to rect's top-left; a mask at 0,0 with
    // rect at 30,10 ends up at 30,10.
    if (!mask.isEmpty()) {
        return mask.translated(rect.left, rect.top);
    }
    return QRegion(rect.left, rect.top, rect.Width(), rect.Height());
}

std::optional<ScrollInfo> HorizontalScrollInfo(const QWidget* widget) {
    const auto* view = qobject_cast<const QAbstractScrollArea*>(widget);
    if (view == nullptr) {
        return std::nullopt;
    }
    const QScrollBar* bar = view->horizontalScrollBar();
    if (bar == nullptr) {
        return std::nullopt;
    }
    // A scroll bar's maximum is its last position; the range maximum counts the page in.
    const int page = bar->pageStep();
    // For example, maximum 90, page 10 and value 40 give {99, 10, 40}.
    return ScrollInfo{bar->maximum() + page - 1, page, bar->value()};
}

void ApplyMoveBatch(QWidget* layoutWindow, const std::vector<WidgetMove>& moves) {
    if (moves.empty()) {
        return;
    }
    // Updates are suspended, and later re-enabled, only when they were on to begin with, so a
    // caller's own suspension stays in place.
    const bool suspend = layoutWindow != nullptr && layoutWindow->updatesEnabled();
    if (suspend) {
        layoutWindow->setUpdatesEnabled(false);
    }
    for (const WidgetMove& move : moves) {
        QWidget* w = move.widget;
        QPoint pos(move.next.left, move.next.top);
        QWidget* parent = w->parentWidget();
        if (parent != layoutWindow && parent != nullptr && !w->isWindow()) {
            pos -= ParentOffset(parent, layoutWindow);
        }
        const QSize size(std::max(0, move.next.Width()), std::max(0, move.next.Height()));
        // kMoveNoMove wins over kMoveNoSize when both are set; with neither, position and size
        // change together.
        if ((move.flags & kMoveNoMove) != 0) {
            w->resize(size);
        } else if ((move.flags & kMoveNoSize) != 0) {
            w->move(pos);
        } else {
            w->setGeometry(QRect(pos, size));
        }
        // kMoveNoCopyBits schedules a repaint of the moved widget.
        if ((move.flags & kMoveNoCopyBits) != 0) {
            w->update();
        }
    }
    if (suspend) {
        layoutWindow->setUpdatesEnabled(true);
    }
}

} // namespace ranq
