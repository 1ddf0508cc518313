/*
 * Saves a widget's placement as one text entry in QSettings and reads it back. The widget comes
 * from the pure virtual GetStateWindow. The record is kept in screen coordinates, turned into text
 * by FormatPlacement and parsed back by ParsePlacement, so a child widget is stored relative to
 * the screen and mapped back into its parent on restore. rectOnly limits both directions to the
 * rectangle and leaves the maximised or minimised state alone.
 */
#include "ui/resizable_state.h"

#include "ui/placement_text.h"

#include <QSettings>
#include <QWidget>

#include <algorithm>

namespace ranq {

namespace {

constexpr const char* kPlacementEntry = "WindowPlacement";

QString EntryKey(const QString& section) {
    // An empty section puts the entry at the top level; otherwise the key becomes, for example,
    // "Main/WindowPlacement".
    return section.isEmpty() ? QString::fromLatin1(kPlacementEntry)
                             : section + QLatin1Char('/') + QLatin1String(kPlacementEntry);
}

// The window's rectangle in screen coordinates.
LayoutRect ScreenRect(const QWidget* w, const QRect& rect) {
    const QPoint topLeft = w->isWindow() ? rect.topLeft() : w->parentWidget()->mapToGlobal(rect.topLeft());
    return LayoutRect{topLeft.x(), topLeft.y(), topLeft.x() + rect.width(), topLeft.y() + rect.height()};
}

void MoveToScreenRect(QWidget* w, const LayoutRect& r) {
    QPoint topLeft(r.left, r.top);
    if (!w->isWindow() && w->parentWidget() != nullptr) {
        topLeft = w->parentWidget()->mapFromGlobal(topLeft);
    }
    w->setGeometry(QRect(topLeft, QSize(std::max(0, r.Width()), std::max(0, r.Height()))));
}

} // namespace

bool CResizableState::SavePlacement(const QString& section, bool rectOnly) {
    QWidget* w = GetStateWindow();
    if (w == nullptr) {
        return false;
    }
    WindowPlacementRecord record;
    if (rectOnly) {
        record.normal = ScreenRect(w, w->geometry());
    } else {
        // normalGeometry keeps the restored rectangle while a top-level window is maximised or
        // minimised; a child widget, or a null normal geometry, falls back to the current
        // geometry.
        const QRect normal =
            w->isWindow() && !w->normalGeometry().isNull() ? w->normalGeometry() : w->geometry();
        record.normal = ScreenRect(w, normal);
        record.showCommand = w->isMaximized()   ? kShowMaximized
                             : w->isMinimized() ? kShowMinimized
                                                : kShowNormal;
    }
    QSettings settings;
    settings.setValue(EntryKey(section), QString::fromStdString(FormatPlacement(record)));
    settings.sync();
    // sync() flushes before status() is read, so a failed write shows up in the result.
    return settings.status() == QSettings::NoError;
}

bool CResizableState::RestorePlacement(const QString& section, bool rectOnly) {
    QWidget* w = GetStateWindow();
    if (w == nullptr) {
        return false;
    }
    const QSettings settings;
    const QString text = settings.value(EntryKey(section)).toString();
    if (text.isEmpty()) {
        return false;
    }
    const std::optional<WindowPlacementRecord> record = ParsePlacement(text.toStdString());
    if (!record) {
        return false;
    }
    MoveToScreenRect(w, record->normal);
    if (!rectOnly) {
        // Only the maximised and minimised bits are cleared, so other state flags such as full
        // screen or active survive the restore.
        Qt::WindowStates state = w->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized);
        if (record->showCommand == kShowMaximized) {
            state |= Qt::WindowMaximized;
        } else if (record->showCommand == kShowMinimized) {
            state |= Qt::WindowMinimized;
        }
        w->setWindowState(state);
    }
    return true;
}

} // namespace ranq
