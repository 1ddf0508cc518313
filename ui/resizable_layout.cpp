/*
 * Implements the anchoring mix-in. AnchorControl stores each control's rectangle as anchors plus
 * margins relative to the layout area. It also asks the control, through resize-support queries,
 * how to handle clipping and repainting. RepositionControls computes every entry's new rectangle
 * for the current area, drops the moves whose flags mark them unchanged, and applies the rest in
 * one ApplyMoveBatch call. Callback entries are placed through PlaceCallbackEntry on a copy, so
 * what it fills in is never stored. BuildClipRegion and EraseUncoveredBackground paint the
 * background only where clipping controls leave it uncovered.
 */
#include "ui/resizable_layout.h"

#include "ui/dialog_items.h"
#include "ui/resize_support.h"
#include "ui/widget_traits.h"

#include <QPainter>
#include <QRegion>
#include <QWidget>

namespace ranq {

CResizableLayout::~CResizableLayout() = default;

bool CResizableLayout::AnchorControl(QWidget* control, Anchor topLeft, Anchor bottomRight) {
    // An entry without a control could never be placed; refuse it rather than keep it.
    QWidget* layoutWindow = GetLayoutWindow();
    if (control == nullptr || layoutWindow == nullptr || !layoutWindow->isAncestorOf(control)) {
        return false;
    }
    LayoutInfo entry;
    entry.window = control;
    entry.className = WidgetClassName(control);
    LayoutRect area;
    GetLayoutArea(area);
    LayoutRect r = WidgetRectIn(control, layoutWindow);
    // Shifts the control's rectangle from layout-window coordinates into the area's coordinates.
    // Example: area left 10 and control left 50 give 40; with the default area, which starts at
    // the origin, nothing changes.
    r = {r.left - area.left, r.top - area.top, r.right - area.left, r.bottom - area.top};
    // Anchors and margins are fixed against the area's size at this call. Later resizes place the
    // control from these stored values only.
    const EntryGeometry g = MakeEntryGeometry(r, area.Width(), area.Height(), topLeft, bottomRight);
    entry.topLeftAnchor = g.topLeftAnchor;
    entry.topLeftMargin = g.topLeftMargin;
    entry.bottomRightAnchor = g.bottomRightAnchor;
    entry.bottomRightMargin = g.bottomRightMargin;
    // Entries are only appended, so anchoring the same control twice keeps two entries.
    QueryResizeProperties(entry);
    anchored_.push_back(std::move(entry));
    return true;
}

bool CResizableLayout::AnchorControl(int itemId, Anchor topLeft, Anchor bottomRight) {
    // If the lookup yields no descendant of the layout window, the checks in the other overload
    // return false.
    return AnchorControl(FindDialogItem(GetLayoutWindow(), itemId), topLeft, bottomRight);
}

void CResizableLayout::AddCallbackEntry(std::uint32_t callbackNumber) {
    LayoutInfo entry;
    entry.callbackNumber = callbackNumber;
    callbacks_.push_back(std::move(entry));
}

void CResizableLayout::ClearAnchors() {
    anchored_.clear();
    callbacks_.clear();
}

void CResizableLayout::QueryResizeProperties(LayoutInfo& entry) {
    // A nonzero answer means the control filled in its properties itself and also answers later
    // clipping and repaint queries.
    if (SendResizeSupport(entry.window, kResizeQueryProperties, &entry.properties) != 0) {
        entry.answersQueries = true;
        return;
    }
    // Ordinary controls: clipping is decided once here, repainting at every move.
    entry.properties.askClipping = false;
    // answersQueries is still false here, so this takes the default path from class name, style
    // bits and hit transparency.
    entry.properties.cachedClipping = PrefersClipping(entry);
    entry.properties.askRepaint = true;
}

bool CResizableLayout::PrefersClipping(const LayoutInfo& entry) {
    // Even a control that answers queries falls back to the default when this particular query
    // returns zero.
    if (entry.answersQueries) {
        bool clip = false;
        if (SendResizeSupport(entry.window, kResizeQueryClipping, &clip) != 0) {
            return clip;
        }
    }
    return DefaultPrefersClipping(entry.className, WidgetStyleBits(entry.window),
                                  IsHitTransparent(entry.window));
}

bool CResizableLayout::NeedsRepaint(const LayoutInfo& entry, const LayoutRect& current,
                                    const LayoutRect& next) {
    if (entry.answersQueries) {
        RepaintQuery query{true, current, next};
        if (SendResizeSupport(entry.window, kResizeQueryRepaint, &query) != 0) {
            return query.repaint;
        }
    }
    std::optional<ScrollInfo> scroll;
    // Scroll information is fetched only for a list box that is growing wider. Otherwise the
    // default check gets an empty optional.
    if (entry.className == kClassListBox && next.Width() > current.Width()) {
        scroll = HorizontalScrollInfo(entry.window);
    }
    return DefaultNeedsRepaint(entry.className, WidgetStyleBits(entry.window), current, next, scroll);
}

void CResizableLayout::GetLayoutArea(LayoutRect& area) {
    const QWidget* w = GetLayoutWindow();
    // With no layout window, the area is an empty rectangle.
    area = w != nullptr ? LayoutRect{0, 0, w->width(), w->height()} : LayoutRect{};
}

// The base places no callback entry, so callback entries take effect only in a deriving class.
bool CResizableLayout::PlaceCallbackEntry(LayoutInfo& /*entry*/) {
    return false;
}

CResizableLayout::PlannedMove CResizableLayout::PlanMove(const LayoutInfo& entry, const LayoutRect& area) {
    PlannedMove plan;
    if (entry.window.isNull()) {
        // Both rectangles stay default for a deleted control. RepositionControls never reaches
        // this branch, because it skips null windows first.
        plan.flags = MoveFlags(plan.current, plan.current, false); // nothing to move
        return plan;
    }
    plan.current = WidgetRectIn(entry.window, GetLayoutWindow());
    const EntryGeometry g{entry.topLeftAnchor, entry.topLeftMargin, entry.bottomRightAnchor,
                          entry.bottomRightMargin};
    plan.next = PlaceEntry(g, area);
    // Controls that asked to be consulted decide at each move; the others use the stored value.
    const bool repaint = entry.properties.askRepaint ? NeedsRepaint(entry, plan.current, plan.next)
                                                     : entry.properties.cachedRepaint;
    plan.flags = MoveFlags(plan.current, plan.next, repaint);
    return plan;
}

void CResizableLayout::RepositionControls() {
    LayoutRect area;
    GetLayoutArea(area);
    std::vector<WidgetMove> moves;
    moves.reserve(anchored_.size() + callbacks_.size());
    const auto add = [&](const LayoutInfo& entry) {
        // A QPointer compares equal to nullptr once its control is deleted, so stale entries are
        // skipped.
        if (entry.window == nullptr) {
            return;
        }
        const PlannedMove plan = PlanMove(entry, area);
        if (!IsUnchangedMove(plan.flags)) {
            moves.push_back(WidgetMove{entry.window, plan.next, plan.flags});
        }
    };
    for (const LayoutInfo& entry : anchored_) {
        add(entry);
    }
    for (const LayoutInfo& entry : callbacks_) {
        // The stored callback entry is never modified, so each pass starts from the entry as it
        // was added.
        LayoutInfo copy = entry;
        if (PlaceCallbackEntry(copy)) {
            add(copy);
        }
    }
    ApplyMoveBatch(GetLayoutWindow(), moves);
}

void CResizableLayout::ClipEntry(const LayoutInfo& entry, QRegion& region) {
    const LayoutRect r = WidgetRectIn(entry.window, GetLayoutWindow());
    const QRegion control = WidgetRegionAt(entry.window, r);
    // Ordinary controls had askClipping set to false at anchoring, so only controls that answer
    // queries are asked again here.
    const bool clip = entry.properties.askClipping ? PrefersClipping(entry) : entry.properties.cachedClipping;
    // A control that does not clip re-adds its whole area, even parts that earlier ones removed.
    region = clip ? region.subtracted(control) : region.united(control);
}

void CResizableLayout::BuildClipRegion(QRegion& region) {
    const QWidget* w = GetLayoutWindow();
    // Starts as the whole client rectangle. Entry order matters, because a later non-clipping
    // entry re-adds area that earlier entries removed.
    region = w != nullptr ? QRegion(w->rect()) : QRegion();
    if (w == nullptr) {
        return;
    }
    for (const LayoutInfo& entry : anchored_) {
        // Hidden controls leave the region unchanged.
        if (entry.window != nullptr && entry.window->isVisible()) {
            ClipEntry(entry, region);
        }
    }
    for (const LayoutInfo& entry : callbacks_) {
        LayoutInfo copy = entry;
        if (PlaceCallbackEntry(copy) && copy.window != nullptr && copy.window->isVisible()) {
            ClipEntry(copy, region);
        }
    }
}

void CResizableLayout::EraseUncoveredBackground(QPainter& painter) {
    QWidget* w = GetLayoutWindow();
    if (w == nullptr) {
        return;
    }
    QRegion region;
    BuildClipRegion(region);
    const QBrush brush = w->palette().brush(w->backgroundRole());
    // A QRegion iterates over non-overlapping rectangles, so each pixel is filled once.
    for (const QRect& rect : region) {
        painter.fillRect(rect, brush);
    }
}

} // namespace ranq
