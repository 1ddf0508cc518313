/*
 * Implements the size grip widget and the mix-in that holds it. CreateGrip makes one CSizeGrip as
 * a child of the widget from GetGripOwner. PlaceGrip moves the grip to the corner given by
 * GripPosition and shows or hides it according to the GripShowCount. When pressed, the grip first
 * asks the window system to size its window; if that fails, it tracks the mouse itself between
 * press and release. Style changes re-read the grip's size, and layout-direction changes reset its
 * cursor and triangular mask.
 */
#include "ui/resizable_grip.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QRegion>
#include <QStyle>
#include <QStyleOptionSizeGrip>
#include <QWindow>

#include <algorithm>

namespace ranq {

// Example: client {0,0,400,300} with a 16x16 grip gives (384,284) left-to-right and (0,284)
// right-to-left.
LayoutPoint GripPosition(const LayoutRect& client, int gripWidth, int gripHeight, bool rightToLeft) {
    return LayoutPoint{rightToLeft ? client.left : client.right - gripWidth, client.bottom - gripHeight};
}

// Counts up only when the mask bit is clear, and then sets it. A null state pointer changes
// nothing, and with state 1 and mask 1 the call is a no-op.
void GripShowCount::RequestShown(std::uint32_t* state, std::uint32_t mask) {
    if (state != nullptr && (*state & mask) == 0) {
        ++count_;
        *state |= mask;
    }
}

// Counts down only when the mask bit is set, and then clears it, so two hide requests on one bit
// lower the count only once.
void GripShowCount::RequestHidden(std::uint32_t* state, std::uint32_t mask) {
    if (state != nullptr && (*state & mask) != 0) {
        --count_;
        *state &= ~mask;
    }
}

CSizeGrip::CSizeGrip(QWidget* owner) : QWidget(owner) {
    size_ = StyleGripSize();
    resize(size_);
    // The dialog's focus chain never stops at the grip.
    setFocusPolicy(Qt::NoFocus);
    setCursor(layoutDirection() == Qt::RightToLeft ? Qt::SizeBDiagCursor : Qt::SizeFDiagCursor);
}

CSizeGrip::~CSizeGrip() = default;

QSize CSizeGrip::StyleGripSize() const {
    // Width and height both take the style's scroll-bar extent, so the grip is always square.
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    return QSize(extent, extent);
}

int CSizeGrip::HitTestCode() const {
    return layoutDirection() == Qt::RightToLeft ? 16 : 17;
}

void CSizeGrip::SetTriangleShape(bool on) {
    triangular_ = on;
    if (on) {
        ApplyTriangle();
    } else {
        clearMask();
    }
}

// Keeps the half of the widget nearest the sizing corner. The mask must be rebuilt whenever the
// size or layout direction changes, as resizeEvent and changeEvent do.
void CSizeGrip::ApplyTriangle() {
    const int w = width();
    const int h = height();
    QPolygon triangle;
    if (layoutDirection() == Qt::RightToLeft) {
        triangle << QPoint(0, 0) << QPoint(0, h) << QPoint(w, h);
    } else {
        triangle << QPoint(0, h) << QPoint(w, h) << QPoint(w, 0);
    }
    setMask(QRegion(triangle, Qt::WindingFill));
}

void CSizeGrip::SetGripTransparent(bool on) {
    if (on != transparent_) {
        transparent_ = on;
        update();
    }
}

void CSizeGrip::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // When transparent, the fill is skipped, so the owner's painting shows beneath the drawn grip.
    if (!transparent_) {
        painter.fillRect(rect(), palette().brush(QPalette::Window));
    }
    QStyleOptionSizeGrip option;
    option.initFrom(this);
    option.corner = layoutDirection() == Qt::RightToLeft ? Qt::BottomLeftCorner : Qt::BottomRightCorner;
    style()->drawControl(QStyle::CE_SizeGrip, &option, &painter, this);
}

void CSizeGrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    QWidget* top = window();
    const Qt::Edges edges =
        Qt::BottomEdge | (layoutDirection() == Qt::RightToLeft ? Qt::LeftEdge : Qt::RightEdge);
    // startSystemResize returns false where the window system cannot take over the drag, and also
    // when the window has no native handle yet.
    if (top->windowHandle() != nullptr && top->windowHandle()->startSystemResize(edges)) {
        return;
    }
    // The window system cannot size the window: follow the mouse ourselves.
    dragging_ = true;
    // The press point and starting geometry are kept, so every move is computed from the press,
    // not from the previous move.
    dragStartGlobal_ = event->globalPosition().toPoint();
    dragStartGeometry_ = top->geometry();
}

void CSizeGrip::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    QWidget* top = window();
    const QPoint delta = event->globalPosition().toPoint() - dragStartGlobal_;
    const QSize minimum = top->minimumSize();
    const QSize maximum = top->maximumSize();
    QRect g = dragStartGeometry_;
    // Each dimension is clamped to the window's minimum and maximum size. Example: width 400,
    // minimum 300, and a move of 150 to the shrinking side gives 250, which clamps to 300.
    const int h = std::clamp(g.height() + delta.y(), minimum.height(), maximum.height());
    g.setHeight(h);
    if (layoutDirection() == Qt::RightToLeft) {
        const int w = std::clamp(g.width() - delta.x(), minimum.width(), maximum.width());
        // The right edge stays fixed. Because QRect's right edge is inclusive, left = right+1-w
        // gives a width of exactly w, and moving the mouse left increases w.
        g.setLeft(g.right() + 1 - w);
    } else {
        g.setWidth(std::clamp(g.width() + delta.x(), minimum.width(), maximum.width()));
    }
    top->setGeometry(g);
}

void CSizeGrip::mouseReleaseEvent(QMouseEvent* event) {
    // Cleared on the release of any button, so later moves stop resizing.
    dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

void CSizeGrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (triangular_) {
        ApplyTriangle();
    }
}

void CSizeGrip::changeEvent(QEvent* event) {
    if (event->type() == QEvent::StyleChange) {
        ReadNewSize();
    } else if (event->type() == QEvent::LayoutDirectionChange) {
        setCursor(layoutDirection() == Qt::RightToLeft ? Qt::SizeBDiagCursor : Qt::SizeFDiagCursor);
        if (triangular_) {
            ApplyTriangle();
        }
    }
    QWidget::changeEvent(event);
}

// Acts only when the style's size differs from the stored one. Example: going from 16 to 20 moves
// the top edge up by 4, and moves the side away from the corner out by 4.
void CSizeGrip::ReadNewSize() {
    const QSize old = size_;
    size_ = StyleGripSize();
    if (size_ == old) {
        return;
    }
    // Grow or shrink away from the sizing corner, which stays where it is.
    QRect g = geometry();
    const int dw = size_.width() - old.width();
    const int dh = size_.height() - old.height();
    g.setTop(g.top() - dh);
    if (layoutDirection() == Qt::RightToLeft) {
        g.setRight(g.right() + dw);
    } else {
        g.setLeft(g.left() - dw);
    }
    setGeometry(g);
    if (triangular_) {
        ApplyTriangle();
    }
    update();
}

CResizableGrip::~CResizableGrip() = default;

bool CResizableGrip::CreateGrip(bool visible, bool triangular, bool transparent) {
    QWidget* owner = GetGripOwner();
    if (owner == nullptr) {
        return false;
    }
    // A repeated call reuses the existing grip and only reapplies its shape, transparency and
    // visibility.
    if (grip_.isNull()) {
        // Parented to the owner, which deletes it with itself.
        grip_ = new CSizeGrip(owner);
    }
    grip_->SetTriangleShape(triangular);
    grip_->SetGripTransparent(transparent);
    // SetVisible resets the count to 1 or 0, which discards any earlier show and hide requests.
    SetGripVisible(visible);
    PlaceGrip();
    return true;
}

void CResizableGrip::PlaceGrip() {
    QWidget* owner = GetGripOwner();
    if (grip_.isNull() || owner == nullptr) {
        return;
    }
    const QSize size = grip_->GripSize();
    // The owner's rectangle starts at its own origin, so the result is already in the grip's
    // parent coordinates.
    const LayoutPoint pos = GripPosition(LayoutRect{0, 0, owner->width(), owner->height()}, size.width(),
                                         size.height(), owner->layoutDirection() == Qt::RightToLeft);
    grip_->move(pos.x, pos.y);
    // Below every control, so that it never hides one.
    grip_->lower();
    // Visibility follows the show count, so a hide request made before this call takes effect
    // here.
    grip_->setVisible(IsGripVisible());
}

} // namespace ranq
