// The size grip in the lower corner of a resizable window, and the show count that decides
// whether it is visible.
#pragma once

#include "ui/layout_geometry.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>

namespace ranq {

// The grip widget: draws the style's size grip and, when pressed, sizes its window from the
// lower corner (bottom-right, or bottom-left under right-to-left layout).
class CSizeGrip : public QWidget {
public:
    explicit CSizeGrip(QWidget* owner);
    ~CSizeGrip() override;

    // Grip size from the style's scroll-bar extent.
    [[nodiscard]] QSize GripSize() const { return size_; }
    // Clips the grip to its lower-right (lower-left under right-to-left) triangle, or removes it.
    void SetTriangleShape(bool on);
    // Draws without filling the background first, so what lies beneath shows through.
    void SetGripTransparent(bool on);
    [[nodiscard]] bool IsTriangular() const { return triangular_; }
    [[nodiscard]] bool IsTransparent() const { return transparent_; }
    // The sizing corner the grip stands for: 16 (bottom-left) under right-to-left layout, else 17.
    [[nodiscard]] int HitTestCode() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    [[nodiscard]] QSize StyleGripSize() const;
    void ApplyTriangle();
    void ReadNewSize();

    QSize size_;
    bool triangular_ = false;
    bool transparent_ = false;
    // Manual sizing when the window system cannot size the window itself.
    bool dragging_ = false;
    QPoint dragStartGlobal_;
    QRect dragStartGeometry_;
};

// Where the grip goes in a client rectangle: lower-right corner, lower-left under right-to-left.
[[nodiscard]] LayoutPoint GripPosition(const LayoutRect& client, int gripWidth, int gripHeight,
                                       bool rightToLeft);

// The show count: the grip is visible while it is above 0. Show and hide requests are keyed on
// a caller's state word, so repeating a request of the same kind changes nothing.
class GripShowCount {
public:
    void RequestShown(std::uint32_t* state, std::uint32_t mask);
    void RequestHidden(std::uint32_t* state, std::uint32_t mask);
    void SetVisible(bool visible) { count_ = visible ? 1 : 0; }
    [[nodiscard]] bool IsVisible() const { return count_ > 0; }
    [[nodiscard]] int Count() const { return count_; }

private:
    int count_ = 0;
};

class CResizableGrip {
public:
    CResizableGrip() = default;
    CResizableGrip(const CResizableGrip&) = delete;
    CResizableGrip& operator=(const CResizableGrip&) = delete;
    virtual ~CResizableGrip();

    bool CreateGrip(bool visible = true, bool triangular = true, bool transparent = false);
    void PlaceGrip();
    void RequestGripShown(std::uint32_t* state, std::uint32_t mask) { count_.RequestShown(state, mask); }
    void RequestGripHidden(std::uint32_t* state, std::uint32_t mask) { count_.RequestHidden(state, mask); }
    void SetGripVisible(bool visible) { count_.SetVisible(visible); }
    [[nodiscard]] bool IsGripVisible() const { return count_.IsVisible(); }
    [[nodiscard]] int GripShowCountValue() const { return count_.Count(); }
    // The grip widget, nullptr before CreateGrip.
    [[nodiscard]] CSizeGrip* Grip() const { return grip_.data(); }

protected:
    [[nodiscard]] virtual QWidget* GetGripOwner() = 0;

private:
    // Owned by the owner widget as its child, so it dies with it; the pointer notices that.
    QPointer<CSizeGrip> grip_;
    GripShowCount count_;
};

} // namespace ranq
