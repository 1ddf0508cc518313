// Keeps the child controls of one window anchored to percentages of its client area and moves
// them all in one batch on every size change. A mix-in: the deriving class supplies the window.
#pragma once

#include "ui/layout_geometry.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

class QPainter;
class QRegion;

namespace ranq {

class CResizableLayout {
public:
    struct LayoutInfo {
        // Tracks the control's lifetime: an entry whose control was deleted is skipped.
        QPointer<QWidget> window;
        std::uint32_t callbackNumber = 0;
        std::string className;
        Anchor topLeftAnchor;
        LayoutPoint topLeftMargin;
        Anchor bottomRightAnchor;
        LayoutPoint bottomRightMargin;
        bool answersQueries = false;
        ResizeProperties properties;
    };

    CResizableLayout() = default;
    CResizableLayout(const CResizableLayout&) = delete;
    CResizableLayout& operator=(const CResizableLayout&) = delete;
    virtual ~CResizableLayout();

    // Registers a control (a descendant of the layout window) with its two anchors. Returns false
    // and registers nothing for a null control or one outside the layout window.
    bool AnchorControl(QWidget* control, Anchor topLeft, Anchor bottomRight = AnchorNone);
    // Same, for the descendant registered under a dialog item identifier (see dialog_items.h).
    bool AnchorControl(int itemId, Anchor topLeft, Anchor bottomRight = AnchorNone);
    // Appends a callback entry, placed through PlaceCallbackEntry at every reposition.
    void AddCallbackEntry(std::uint32_t callbackNumber);
    // Moves and sizes every entry for the current layout area, in one batch.
    void RepositionControls();
    void ClearAnchors();
    // The layout window's client area minus the visible controls that prefer clipping.
    void BuildClipRegion(QRegion& region);
    // Fills BuildClipRegion with the layout window's background brush.
    void EraseUncoveredBackground(QPainter& painter);

    [[nodiscard]] const std::vector<LayoutInfo>& AnchoredEntries() const { return anchored_; }
    [[nodiscard]] const std::vector<LayoutInfo>& CallbackEntries() const { return callbacks_; }

    // New rectangle and move flags of one entry for `area` (what RepositionControls batches).
    struct PlannedMove {
        LayoutRect current;
        LayoutRect next;
        unsigned flags = 0;
    };
    [[nodiscard]] PlannedMove PlanMove(const LayoutInfo& entry, const LayoutRect& area);

protected:
    virtual void QueryResizeProperties(LayoutInfo& entry);
    [[nodiscard]] virtual bool PrefersClipping(const LayoutInfo& entry);
    [[nodiscard]] virtual bool NeedsRepaint(const LayoutInfo& entry, const LayoutRect& current,
                                            const LayoutRect& next);
    virtual void GetLayoutArea(LayoutRect& area);
    // For a callback entry: fill in window, anchors and margins and return true to place it.
    [[nodiscard]] virtual bool PlaceCallbackEntry(LayoutInfo& entry);
    [[nodiscard]] virtual QWidget* GetLayoutWindow() = 0;

private:
    void ClipEntry(const LayoutInfo& entry, QRegion& region);

    std::vector<LayoutInfo> anchored_;
    std::vector<LayoutInfo> callbacks_;
};

} // namespace ranq
