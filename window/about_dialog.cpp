#include "window/about_dialog.h"

#include "window/application_icon.h"
#include "window/dialog_units.h"
#include "window/main_dialog_controls.h"

#include <QLabel>
#include <QPushButton>

namespace ranq {

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(QString::fromUtf8(kAboutCaption));
    setModal(true);
    QFont dialogFont = font();
    dialogFont.setPointSize(kDialogFontPoints);
    setFont(dialogFont);
    const DialogUnits units = DialogUnits::FromFont(dialogFont);
    // The icon and the two lines as they always were, with a row below them for the OK button.
    setFixedSize(units.ToPixels(267, 74));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    const QPixmap pixmap = ApplicationIcon().pixmap(32, 32);
    icon->setPixmap(pixmap);
    icon->setGeometry(QRect(units.ToPixels(11, 18, 0, 0).topLeft(), QSize(32, 32)));

    auto* product = new QLabel(QString::fromUtf8(kAboutProductLine), this);
    product->setObjectName(QStringLiteral("aboutProductLine"));
    product->setGeometry(units.ToPixels(38, 15, 148, 8));

    auto* maker = new QLabel(QString::fromUtf8(kAboutMakerLine), this);
    maker->setObjectName(QStringLiteral("aboutMakerLine"));
    maker->setGeometry(units.ToPixels(38, 30, 220, 8));

    // A way to close the box that every user finds; Enter presses it, Escape still closes.
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("aboutOkButton"));
    ok->setDefault(true);
    ok->setGeometry(units.ToPixels(210, 54, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace ranq
