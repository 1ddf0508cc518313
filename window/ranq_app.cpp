#include "window/ranq_app.h"

#include "app/store_location.h"
#include "window/application_icon.h"
#include "window/ranq_dlg.h"
#include "window/termination_signals.h"

#include <QApplication>

namespace ranq {

std::string WindowStorePath() {
    return ResolveStorePath(CurrentStoreLocationInputs());
}

CRANQApp::CRANQApp(int& argc, char** argv) : app_(std::make_unique<QApplication>(argc, argv)) {
    QCoreApplication::setOrganizationName(QString::fromUtf8(kProfileKey));
    QGuiApplication::setDesktopFileName(QStringLiteral("ranq"));
    QApplication::setWindowIcon(ApplicationIcon());
}

CRANQApp::~CRANQApp() = default;

int CRANQApp::Run() {
    CRANQDlg::Options options;
    options.storePath = WindowStorePath();
    CRANQDlg dialog(std::move(options));

    CTerminationSignals termination;
    termination.Install();
    QObject::connect(&termination, &CTerminationSignals::terminationRequested, &dialog,
                     [&dialog](int) { dialog.RequestExit(); });

    dialog.exec();
    return 0;
}

} // namespace ranq
