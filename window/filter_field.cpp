#include "window/filter_field.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>

#include <algorithm>

namespace ranq {

CFilterField::CFilterField(QWidget* parent) : QLineEdit(parent) {
    setObjectName(QStringLiteral("filterEdit"));
    setPlaceholderText(QStringLiteral("Filter addresses (Esc clears)"));
    setClearButtonEnabled(true);
    hide();
    if (parent != nullptr) {
        parent->installEventFilter(this);
    }
}

bool CFilterField::eventFilter(QObject* watched, QEvent* event) {
    // After the list has laid out its viewport for the new size.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        QMetaObject::invokeMethod(
            this, [this] { Place(); }, Qt::QueuedConnection);
    }
    return QLineEdit::eventFilter(watched, event);
}

void CFilterField::Open() {
    Place();
    show();
    raise();
    setFocus(Qt::ShortcutFocusReason);
    selectAll();
}

void CFilterField::Place() {
    const auto* area = qobject_cast<const QAbstractScrollArea*>(parentWidget());
    if (area == nullptr) {
        return;
    }
    const QRect viewport = area->viewport()->geometry();
    const int width = std::min(std::max(viewport.width() / 3, fontMetrics().averageCharWidth() * 24),
                               std::max(viewport.width() - 8, 40));
    const int height = sizeHint().height();
    setGeometry(viewport.right() - width - 3, viewport.bottom() - height - 3, width, height);
}

void CFilterField::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        clear();
        // The list takes the focus first: the field hidden with it would pass it on by moving the list's
        // current row.
        if (parentWidget() != nullptr) {
            parentWidget()->setFocus(Qt::OtherFocusReason);
        }
        hide();
        event->accept();
        emit closed();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept(); // the filter applies as it is typed
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

} // namespace ranq
