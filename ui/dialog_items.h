// Integer item identifiers for child widgets, so that a dialog's controls can be found by
// identifier as well as by pointer.
#pragma once

class QWidget;

namespace ranq {

// Registers `child` under `itemId` (any non-zero value; 0 means "no identifier").
void SetDialogItemId(QWidget* child, int itemId);
// The identifier `child` was registered under, 0 if none.
[[nodiscard]] int DialogItemId(const QWidget* child);
// The first descendant of `parent` registered under `itemId`, nullptr if none.
[[nodiscard]] QWidget* FindDialogItem(const QWidget* parent, int itemId);

} // namespace ranq
