// bench_window: how the main window copes with a large list.
//  - start-up to a shown window with a 10,000-row store, against the same with an empty store;
//  - filling 10,000 rows: the window's thread adds them (as an import does), then another thread stores
//    ten figures in each through the workflow, as the checking worker does, the window showing them as
//    they come: the longest gap between two ticks of a 1 ms timer on the window's thread (a stall).
#include "app/run_workflow.h"
#include "window/ranq_dlg.h"
#include "bench/support/bench_report.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRows = 10000;

struct Samples {
    std::vector<double> emptyStartMs; // in-process: constructing and showing another window
    std::vector<double> fullStartMs;
    std::vector<double> emptyLaunchMs; // a new process, as a user starts the program
    std::vector<double> fullLaunchMs;
    double maxStallMs = 0;
};
Samples g_samples;
QString g_emptyStore;
QString g_fullStore;

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void WriteStore(const QString& path, int rows) {
    std::string text = std::string("[RESULT]\r\nCOUNT=").append(std::to_string(rows)).append("\r\n");
    static const char* const kKeys[] = {"GPR", "APR",   "GSite", "GLink", "GS1",
                                        "GS2", "BSite", "BLink", "BS1",   "BS2"};
    for (int i = 1; i <= rows; ++i) {
        text.append("[").append(std::to_string(i)).append("]\r\nURL=www.site");
        text.append(std::to_string(i)).append(".example.com\r\n");
        for (const char* key : kKeys) {
            text.append(key).append("=").append(std::to_string(i * 7919 % 100000)).append(",123\r\n");
        }
    }
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text.data(), static_cast<qint64>(text.size()));
    }
}

// Milliseconds from constructing the window to its being shown on screen.
double StartUpOnce(const QString& store) {
    QElapsedTimer clock;
    clock.start();
    ranq::CRANQDlg::Options options;
    options.storePath = QFile::encodeName(store).toStdString();
    options.exitWait = std::chrono::milliseconds(0);
    auto window = std::make_unique<ranq::CRANQDlg>(std::move(options));
    window->show();
    const bool exposed = QTest::qWaitForWindowExposed(window.get());
    QCoreApplication::processEvents(); // the first paint
    const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    // Nothing is saved: the store must stay as generated for the next round.
    window->Core().Detach();
    window->hide();
    window.reset();
    return exposed ? elapsed : 1e9;
}

// Milliseconds from starting the probe program on `store` to its "shown" line.
double LaunchOnce(const QString& store) {
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("RANQ_STORE"), store);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    probe.start(QStringLiteral(RANQ_WINDOW_PROBE_PATH), QStringList());
    QByteArray output;
    while (!output.contains("shown") && probe.waitForReadyRead(30000)) {
        output += probe.readAllStandardOutput();
    }
    const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    probe.waitForFinished(30000);
    return output.contains("shown") ? elapsed : 1e9;
}

void BM_LaunchEmptyStore(benchmark::State& state) {
    for (auto _ : state) {
        const double ms = LaunchOnce(g_emptyStore);
        g_samples.emptyLaunchMs.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
}
BENCHMARK(BM_LaunchEmptyStore)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_Launch10000RowStore(benchmark::State& state) {
    for (auto _ : state) {
        const double ms = LaunchOnce(g_fullStore);
        g_samples.fullLaunchMs.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
}
BENCHMARK(BM_Launch10000RowStore)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_StartUpEmptyStore(benchmark::State& state) {
    for (auto _ : state) {
        const double ms = StartUpOnce(g_emptyStore);
        g_samples.emptyStartMs.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
}
BENCHMARK(BM_StartUpEmptyStore)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_StartUp10000RowStore(benchmark::State& state) {
    for (auto _ : state) {
        const double ms = StartUpOnce(g_fullStore);
        g_samples.fullStartMs.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
}
BENCHMARK(BM_StartUp10000RowStore)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_Fill10000RowsFromWorker(benchmark::State& state) {
    for (auto _ : state) {
        ranq::CRANQDlg::Options options;
        options.exitWait = std::chrono::milliseconds(0);
        ranq::CRANQDlg window(std::move(options));
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        std::vector<ranq::RowCells> rows(kRows);
        for (int row = 0; row < kRows; ++row) {
            rows[static_cast<std::size_t>(row)][0] = std::to_string(row + 1);
            rows[static_cast<std::size_t>(row)][1] =
                std::string("www.site").append(std::to_string(row)).append(".example.com");
        }

        QElapsedTimer clock;
        clock.start();
        qint64 lastTick = 0;
        qint64 maxGap = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            maxGap = std::max(maxGap, now - lastTick);
            lastTick = now;
        });
        ticker.start(1);

        window.Core().InsertRows(0, std::move(rows));

        // The window's thread runs a plain event loop, as the program does, until it has shown the
        // worker's last figure.
        QEventLoop loop;
        QObject::connect(&window, &ranq::CRANQDlg::runFinished, &loop, &QEventLoop::quit);
        std::thread worker([&window] {
            // Each figure as a run stores it, one call each.
            const ranq::QueryResult figure{"1,234,567", {ranq::Outcome::Ok, {}}};
            for (int row = 0; row < kRows; ++row) {
                for (int column = 2; column < 12; ++column) {
                    window.Core().StoreFigure(row, column, figure);
                }
            }
            window.RunFinished();
        });
        loop.exec();
        worker.join();
        ticker.stop();
        const double gapMs = static_cast<double>(maxGap) / 1e6;
        g_samples.maxStallMs = std::max(g_samples.maxStallMs, gapMs);
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        state.counters["max_stall_ms"] = gapMs;
        window.Core().Detach();
    }
}
BENCHMARK(BM_Fill10000RowsFromWorker)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_emptyStore = dir.filePath(QStringLiteral("empty.ini"));
    g_fullStore = dir.filePath(QStringLiteral("full.ini"));
    WriteStore(g_emptyStore, 0);
    WriteStore(g_fullStore, kRows);
    (void)StartUpOnce(g_emptyStore); // fonts, styles and plugins load once, outside the measurement

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Start-up as the user sees it: a new process until its window is shown.
    const double emptyLaunch = Median(g_samples.emptyLaunchMs);
    const double fullLaunch = Median(g_samples.fullLaunchMs);
    if (emptyLaunch > 0 && fullLaunch > 0) {
        std::printf("launch to shown window: empty store %.1f ms, 10,000 rows %.1f ms\n", emptyLaunch,
                    fullLaunch);
        ranq::bench::ReportRatio("window start-up, 10,000-row store / empty store", fullLaunch / emptyLaunch,
                                 ranq::bench::Goal::AtMost, 1.5);
    }
    // For information: another window in a warm process, where reading the store is nearly all.
    const double empty = Median(g_samples.emptyStartMs);
    const double full = Median(g_samples.fullStartMs);
    if (empty > 0 && full > 0) {
        std::printf("window in a running process: empty store %.1f ms, 10,000 rows %.1f ms\n", empty, full);
    }
    ranq::bench::ReportRatio("window max event-loop stall filling 10,000 rows (ms / 100)",
                             g_samples.maxStallMs / 100, ranq::bench::Goal::AtMost, 1.0);
    return ranq::bench::FinishReport();
}
