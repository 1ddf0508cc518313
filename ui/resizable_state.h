// Saving and restoring a window's placement as one text entry of the application's settings.
#pragma once

#include <QString>

class QSettings;
class QWidget;

namespace ranq {

class CResizableState {
public:
    CResizableState() = default;
    virtual ~CResizableState() = default;

    // Writes "WindowPlacement" under `section`; true if it was written.
    bool SavePlacement(const QString& section, bool rectOnly);
    // Reads "WindowPlacement" under `section` and applies it; true if a stored placement was applied.
    bool RestorePlacement(const QString& section, bool rectOnly);

protected:
    [[nodiscard]] virtual QWidget* GetStateWindow() = 0;
};

} // namespace ranq
