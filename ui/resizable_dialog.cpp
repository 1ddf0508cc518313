#include "ui/resizable_dialog.h"

#include "ui/dialog_items.h"

#include <QEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QShowEvent>

namespace ranq {

CResizableDialog::CResizableDialog(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {
    setSizeGripEnabled(false); // the grip is our own
    // Whether the dialog ends up embedded as a child is known only at its first show.
    CreateGrip(isWindow(), true, false);
}

CResizableDialog::~CResizableDialog() {
    // Destroyed while still shown: it never ended through done(), which saves otherwise.
    if (placementMemory_ && isVisible()) {
        SavePlacement(section_, rectOnly_);
    }
    ClearAnchors();
}

bool CResizableDialog::EnablePlacementMemory(const QString& section, bool rectOnly) {
    section_ = section;
    rectOnly_ = rectOnly;
    placementMemory_ = true;
    return RestorePlacement(section, rectOnly);
}

void CResizableDialog::SetItemId(QWidget* child, int itemId) {
    SetDialogItemId(child, itemId);
}

QWidget* CResizableDialog::ItemById(int itemId) const {
    return FindDialogItem(this, itemId);
}

void CResizableDialog::SetUpFrame() {
    if (frameSetUp_) {
        return;
    }
    frameSetUp_ = true;
    if (!isWindow()) {
        // An embedded dialog keeps its size rules and shows no grip.
        SetGripVisible(false);
        PlaceGrip();
        return;
    }
    // The user can never make the window smaller than its initial size.
    SetMinimumTrackSize(LayoutPoint{width(), height()});
    ApplyLimitsToWidget();
}

void CResizableDialog::ApplyLimitsToWidget() {
    const QSize minimum = minimumSize();
    const QSize maximum = maximumSize();
    MinMaxInfo info;
    info.minTrackSize = {minimum.width(), minimum.height()};
    info.maxTrackSize = {maximum.width(), maximum.height()};
    ApplyTrackLimits(info);
    setMinimumSize(info.minTrackSize.x, info.minTrackSize.y);
    setMaximumSize(info.maxTrackSize.x, info.maxTrackSize.y);
}

void CResizableDialog::HandleSize(SizeType type) {
    if (type == SizeType::OtherRestored || type == SizeType::OtherMaximized) {
        return;
    }
    if (type == SizeType::Maximized) {
        RequestGripHidden(&gripState_, 1);
    } else {
        RequestGripShown(&gripState_, 1);
    }
    PlaceGrip();
    RepositionControls();
}

namespace {
SizeType CurrentSizeType(const QWidget* w) {
    if (w->isMinimized()) {
        return SizeType::Minimized;
    }
    return w->isMaximized() || w->isFullScreen() ? SizeType::Maximized : SizeType::Restored;
}
} // namespace

void CResizableDialog::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) {
        SetUpFrame();
        HandleSize(CurrentSizeType(this));
    }
    QDialog::showEvent(event);
}

void CResizableDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    HandleSize(CurrentSizeType(this));
}

void CResizableDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        HandleSize(CurrentSizeType(this));
    }
}

void CResizableDialog::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    EraseUncoveredBackground(painter);
}

void CResizableDialog::done(int result) {
    if (placementMemory_) {
        SavePlacement(section_, rectOnly_);
    }
    QDialog::done(result);
}

} // namespace ranq
