// window_startup_probe: starts the window as the ranq program does (application object, store from
// RANQ_STORE), prints "shown" once the window is on screen and ends at once. bench_window times it
// from process start to that line.
#include "window/ranq_app.h"
#include "window/ranq_dlg.h"

#include <QTest>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    ranq::CRANQApp app(argc, argv);
    ranq::CRANQDlg::Options options;
    options.storePath = ranq::WindowStorePath();
    ranq::CRANQDlg window(std::move(options));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return 1;
    }
    QCoreApplication::processEvents(); // the first paint
    std::puts("shown");
    std::fflush(stdout);
    // Nothing to tear down or save: the store must stay as the benchmark wrote it.
    std::_Exit(0);
}
