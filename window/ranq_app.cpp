/*
 * Creates the QApplication and sets the application's identity, then builds the main window from
 * the store path and the settings file beside it. Run routes SIGTERM, SIGINT and SIGHUP to the
 * window's exit and runs it modally. The QApplication is made in the constructor, so it exists
 * before any widget that Run makes.
 */
#include "window/ranq_app.h"

#include "app/settings.h"
#include "app/source_setup.h"
#include "app/store_location.h"
#include "window/application_icon.h"
#include "window/ranq_dlg.h"
#include "window/termination_signals.h"

#include <QApplication>

#include <string.h>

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
    // The figure sources of the settings file beside the store; none by default.
    const SettingsFile settings = SettingsFile::Load(CurrentSettingsPath(options.storePath));
    // The query timeout from the settings, in seconds, applies to every source built here.
    SourceSettings sources = MakeSourceSettings(settings.SourceValues(), ServiceHosts::FromEnvironment(),
                                                std::chrono::seconds(settings.Values().queryTimeoutSeconds));
    options.sources = sources.enabled;
    options.makeSources = SourcesFactoryOf(sources);
    options.listCacheDirectory = sources.cacheDirectory;
    // Only List sources get an entry, each paired with its URL from the settings; with none, the
    // window offers no list update.
    for (const SourceInfo& info : AllSources()) {
        if (info.kind == SourceKind::List) {
            options.lists.emplace_back(info.id, ListUrlOf(settings.SourceValues(), info.id));
        }
    }
    // The factory keeps its own copy of the key.
    ::explicit_bzero(sources.openPageRankKey.data(), sources.openPageRankKey.size());
    CRANQDlg dialog(std::move(options));

    // Installed once the dialog exists; RequestExit puts off the exit while a question is open and
    // closes that question first.
    CTerminationSignals termination;
    termination.Install();
    QObject::connect(&termination, &CTerminationSignals::terminationRequested, &dialog,
                     [&dialog](int) { dialog.RequestExit(); });

    dialog.exec();
    // The dialog's result is ignored and 0 is always returned.
    return 0;
}

} // namespace ranq
