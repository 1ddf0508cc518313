// The About box: the application icon and two lines, product and version, then the makers, and an OK
// button that closes it (as Escape and the close box do).
#pragma once

#include <QDialog>

namespace ranq {

class CAboutDlg final : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

// Texts of the About box and the window, in UTF-8.
inline constexpr const char* kProductName = "RANQ";
inline constexpr const char* kAboutCaption = "About RANQ";
inline constexpr const char* kAboutProductLine = "RANQ v1.0";
inline constexpr const char* kAboutMakerLine = "By the RANQ developers - a site rank checker";
inline constexpr const char* kAboutMenuText = "About RANQ(&A)...";

} // namespace ranq
