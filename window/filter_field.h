// The list's filter field: a small line edit shown over the list's lower right corner by Ctrl+F. Escape
// clears and closes it, and Enter stays in it: neither reaches the dialog, where Escape would close the
// window and Enter would press Add.
#pragma once

#include <QLineEdit>

namespace ranq {

class CFilterField final : public QLineEdit {
    Q_OBJECT
public:
    explicit CFilterField(QWidget* parent);

    // Shows the field where the list's viewport ends and gives it the focus.
    void Open();
    // Keeps the field in the lower right corner of the list's viewport.
    void Place();

signals:
    // Escape was pressed: the text is cleared and the field hidden.
    void closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Follows the list's size.
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace ranq
