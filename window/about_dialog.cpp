#include "window/about_dialog.h"

#include "window/application_icon.h"
#include "window/dialog_units.h"
#include "window/main_dialog_controls.h"

#include <QLabel>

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
    setFixedSize(units.ToPixels(267, 55));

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
}

} // namespace ranq
