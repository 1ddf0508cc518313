// A dialog with a sizing frame, a minimum size equal to its initial size, a size grip, anchored
// controls that follow its size, and an optional saved placement.
#pragma once

#include "ui/resizable_grip.h"
#include "ui/resizable_layout.h"
#include "ui/resizable_minmax.h"
#include "ui/resizable_state.h"

#include <QDialog>
#include <QString>

#include <cstdint>

namespace ranq {

// Size change kinds, as the dialog reports them to its size handler.
enum class SizeType { Restored = 0, Minimized = 1, Maximized = 2, OtherRestored = 3, OtherMaximized = 4 };

class CResizableDialog : public QDialog,
                         public CResizableLayout,
                         public CResizableGrip,
                         public CResizableMinMax,
                         public CResizableState {
public:
    explicit CResizableDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~CResizableDialog() override;

    // Stores the section and the rect-only flag, saves the placement when the window is
    // destroyed, and returns RestorePlacement(section, rectOnly).
    bool EnablePlacementMemory(const QString& section, bool rectOnly = false);

    // Dialog item identifiers: AnchorControl(int, ...) finds children registered here.
    void SetItemId(QWidget* child, int itemId);
    [[nodiscard]] QWidget* ItemById(int itemId) const;

    // The size handler: grip visibility, grip position, control positions. Called on every
    // resize and window-state change; public so that a size kind can be replayed.
    void HandleSize(SizeType type);

    // Applies the current track limits to the widget's minimum and maximum size.
    void ApplyLimitsToWidget();

    [[nodiscard]] std::uint32_t GripState() const { return gripState_; }

protected:
    [[nodiscard]] QWidget* GetLayoutWindow() override { return this; }
    [[nodiscard]] QWidget* GetGripOwner() override { return this; }
    [[nodiscard]] QWidget* GetStateWindow() override { return this; }

    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void done(int result) override;

private:
    // The one-time set-up of a top-level dialog at its first show: the initial size becomes the
    // minimum track size.
    void SetUpFrame();

    std::uint32_t gripState_ = 1;
    bool placementMemory_ = false;
    bool rectOnly_ = false;
    QString section_;
    bool frameSetUp_ = false;
};

} // namespace ranq
