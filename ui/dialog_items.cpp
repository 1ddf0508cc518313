#include "ui/dialog_items.h"

#include <QVariant>
#include <QWidget>

namespace ranq {

namespace {
// Kept as a dynamic property, so any widget tree can carry identifiers without a side table.
constexpr const char* kItemIdProperty = "ranqDialogItemId";
} // namespace

void SetDialogItemId(QWidget* child, int itemId) {
    if (child != nullptr) {
        child->setProperty(kItemIdProperty, itemId);
    }
}

int DialogItemId(const QWidget* child) {
    if (child == nullptr) {
        return 0;
    }
    const QVariant v = child->property(kItemIdProperty);
    return v.isValid() ? v.toInt() : 0;
}

QWidget* FindDialogItem(const QWidget* parent, int itemId) {
    if (parent == nullptr || itemId == 0) {
        return nullptr;
    }
    const auto children = parent->findChildren<QWidget*>();
    for (QWidget* child : children) {
        if (DialogItemId(child) == itemId) {
            return child;
        }
    }
    return nullptr;
}

} // namespace ranq
