// window_startup_probe: starts the window as the ranq program does (application object, store from
// RANQ_STORE), prints "shown" once the window has painted, then "loaded <stall ms> <peak bytes> <resident
// bytes>" once every stored row is in and the inputs are back: the longest stall of the event loop in
// between, the peak resident size and the resident size then. Ends at once. bench_window times both lines
// from the start of the process.
#include "bench/support/bench_report.h"
#include "window/ranq_app.h"
#include "window/ranq_dlg.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <algorithm>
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

    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    const auto tick = [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    };
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, tick);
    ticker.start(1);
    const bool loaded =
        QTest::qWaitFor([&] { return window.ItemById(ranq::kIdAddScan)->isEnabled(); }, 60000);
    tick();
    std::printf("loaded %.3f %zu %zu\n", loaded ? static_cast<double>(longest) / 1e6 : 1e9,
                ranq::bench::PeakResidentBytes(), ranq::bench::CurrentResidentBytes());
    std::fflush(stdout);
    // Nothing to tear down or save: the store must stay as the benchmark wrote it.
    std::_Exit(0);
}
