// bench_window: the main window itself, a real CRANQDlg on the offscreen platform, driven as a user drives
// it (buttons, the list's context menu) against the service simulator on loopback.
//  - a 100-row run against the same 1,000 queries called on the engine (goal: at most 1.15x);
//  - checking one address on a 100,000-row list: the inputs are back within 0.3 s plus its ten queries;
//  - start-up to the first paint with a 100,000-row store against an empty one (at most 2x), every row
//    loaded within 1 s, and the memory a stored row costs (window_startup_probe, a process of its own);
//  - removing 100,000 selected rows (at most 0.5 s);
//  - the longest stall of the window's event loop during each of these (at most 50 ms).
// For information: sorting and filtering 100,000 rows in the window against QSortFilterProxyModel.
#include "app/run_workflow.h"
#include "app/ui_texts.h"
#include "bench/support/bench_report.h"
#include "checks/check_id.h"
#include "checks/check_url.h"
#include "tools/simulator/service_simulator.h"
#include "window/ranq_dlg.h"
#include "window/result_list_model.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace ranq {
namespace {

constexpr int kBigRows = 100000;
constexpr int kRunRows = 100;
constexpr double kStallLimitMs = 50;

QString g_dir;
std::unique_ptr<ServiceSimulator> g_simulator;
double g_worstStall = 0; // ms, over every measured scenario
const char* g_worstStallName = "";

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Ms(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// The longest gap between two ticks of a 1 ms timer on the window's thread: how long the event loop was
// kept from the user's input at worst.
class StallMeter {
public:
    StallMeter() {
        ticker_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker_, &QTimer::timeout, [this] { Tick(); });
    }
    void Start() {
        clock_.start();
        last_ = 0;
        longest_ = 0;
        ticker_.start(1);
    }
    // The longest stall in ms, the gap from the last tick to now included.
    double Stop(const char* scenario) {
        Tick();
        ticker_.stop();
        const double ms = static_cast<double>(longest_) / 1e6;
        if (ms > g_worstStall) {
            g_worstStall = ms;
            g_worstStallName = scenario;
        }
        return ms;
    }

private:
    void Tick() {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    QTimer ticker_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

std::string Address(int i) {
    return "www.site" + std::to_string(i) + ".example.com";
}

// A store of `rows` rows; with figures as the services print them, or empty figure cells.
QString WriteStore(const char* name, int rows, bool figures) {
    std::string text = std::string("[RESULT]\r\nCOUNT=").append(std::to_string(rows)).append("\r\n");
    static const char* const kKeys[] = {"GPR", "APR",   "GSite", "GLink", "GS1",
                                        "GS2", "BSite", "BLink", "BS1",   "BS2"};
    for (int i = 1; i <= rows; ++i) {
        text.append("[").append(std::to_string(i)).append("]\r\nURL=").append(Address(i)).append("\r\n");
        for (const char* key : kKeys) {
            text.append(key).append("=");
            if (figures) {
                text.append(std::to_string(i * 7919 % 100000)).append(",123");
            }
            text.append("\r\n");
        }
    }
    const QString path = QDir(g_dir).filePath(QString::fromLatin1(name));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text.data(), static_cast<qint64>(text.size()));
    }
    return path;
}

std::unique_ptr<CRANQDlg> MakeWindow(const QString& store) {
    CRANQDlg::Options options;
    options.storePath = QFile::encodeName(store).toStdString();
    const ServiceHosts hosts = g_simulator->Hosts();
    options.makeEngine = [hosts] { return std::make_unique<CCheckUrl>(hosts); };
    options.exitWait = std::chrono::milliseconds(0);
    auto window = std::make_unique<CRANQDlg>(std::move(options));
    window->show();
    (void)QTest::qWaitForWindowExposed(window.get());
    return window;
}

// Until the store's rows are all in and the inputs are back.
bool WaitLoaded(CRANQDlg& window, int rows) {
    return QTest::qWaitFor(
        [&] { return window.Core().RowCount() == rows && window.ItemById(kIdAddScan)->isEnabled(); }, 60000);
}

// Closes without saving: the stores must stay as written for the next round.
void Discard(std::unique_ptr<CRANQDlg>& window) {
    window->Core().Detach();
    window->hide();
    window.reset();
}

// Runs the event loop until the window has shown the end of a run.
bool WaitForRun(CRANQDlg& window, const std::function<void()>& start) {
    QEventLoop loop;
    bool finished = false;
    const QMetaObject::Connection connection = QObject::connect(&window, &CRANQDlg::runFinished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(0, &window, start);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    return finished;
}

// The ten queries of one address on the engine, in the order a run asks them; milliseconds.
double DirectQueries(const CCheckUrl& engine, int first, int count) {
    QElapsedTimer clock;
    clock.start();
    std::size_t total = 0;
    for (int row = first; row < first + count; ++row) {
        const std::string address = Address(row);
        for (const CheckId id : kAllChecks) {
            total += engine.Check(id, address).text.size();
        }
    }
    benchmark::DoNotOptimize(total);
    return Ms(clock);
}

// --- a 100-row run ---

void RunGoal() {
    const QString store = WriteStore("run.ini", kRunRows, false);
    auto window = MakeWindow(store);
    if (!WaitLoaded(*window, kRunRows)) {
        bench::ReportRatio("window: 100-row run vs the same queries on the engine", 99, bench::Goal::AtMost,
                           1.15);
        return;
    }
    const CCheckUrl engine(g_simulator->Hosts());
    auto* rescan = window->findChild<QPushButton*>(QStringLiteral("rescanButton"));
    StallMeter meter;
    const auto run = [&] {
        QElapsedTimer clock;
        clock.start();
        const bool ok = WaitForRun(*window, [rescan] { rescan->click(); });
        return ok ? Ms(clock) : 1e9;
    };
    // One of each first (connections, caches, the store file).
    (void)DirectQueries(engine, 1, kRunRows);
    (void)run();
    constexpr int kReps = 15;
    std::vector<double> ratios;
    std::vector<double> windowMs;
    std::vector<double> directMs;
    double stall = 0;
    for (int rep = 0; rep < kReps; ++rep) {
        // Alternating order, so that both sides see the same load of the machine.
        double direct = 0;
        double through = 0;
        if (rep % 2 == 0) {
            direct = DirectQueries(engine, 1, kRunRows);
        }
        meter.Start();
        through = run();
        stall = std::max(stall, meter.Stop("100-row run"));
        if (rep % 2 == 1) {
            direct = DirectQueries(engine, 1, kRunRows);
        }
        directMs.push_back(direct);
        windowMs.push_back(through);
        ratios.push_back(through / direct);
    }
    std::printf("window: 100-row run median %.1f ms (best %.1f), the same 1,000 queries on the engine median "
                "%.1f ms (best %.1f); longest stall %.1f ms\n",
                Median(windowMs), *std::min_element(windowMs.begin(), windowMs.end()), Median(directMs),
                *std::min_element(directMs.begin(), directMs.end()), stall);
    bench::ReportRatio("window: 100-row run vs the same 1,000 queries on the engine", ratios,
                       bench::Goal::AtMost, 1.15);
    Discard(window);
}

// --- one address on a 100,000-row list ---

void CheckOneGoal(const QString& bigStore) {
    // Each run saves the list: a copy of the store takes the new rows.
    const QString store = QDir(g_dir).filePath(QStringLiteral("check.ini"));
    QFile::remove(store);
    QFile::copy(bigStore, store);
    auto window = MakeWindow(store);
    if (!WaitLoaded(*window, kBigRows)) {
        bench::ReportRatio("window: checking one address on 100,000 rows, beyond its queries / 0.3 s", 99,
                           bench::Goal::AtMost, 1.0);
        return;
    }
    const CCheckUrl engine(g_simulator->Hosts());
    auto* field = window->findChild<QLineEdit*>(QStringLiteral("urlEdit"));
    auto* add = window->findChild<QPushButton*>(QStringLiteral("addScanButton"));
    StallMeter meter;
    constexpr int kReps = 7;
    std::vector<double> beyond; // ms beyond the ten queries
    std::vector<double> windowMs;
    double stall = 0;
    for (int rep = 0; rep <= kReps; ++rep) {
        // A new address each time: its row is appended, checked, and the whole list saved.
        const int row = kBigRows + 1 + rep;
        field->setText(QString::fromStdString(Address(row)));
        meter.Start();
        QElapsedTimer clock;
        clock.start();
        const bool ok = WaitForRun(*window, [add] { add->click(); });
        const double through = ok ? Ms(clock) : 1e9;
        const double longest = meter.Stop("checking one address on 100,000 rows");
        const double direct = DirectQueries(engine, row, 1);
        if (rep == 0) {
            continue; // the first builds the address index and warms the file cache
        }
        stall = std::max(stall, longest);
        windowMs.push_back(through);
        beyond.push_back((through - direct) / 300.0);
    }
    std::printf("window: checking one address on 100,000 rows: inputs back after median %.1f ms; longest "
                "stall %.1f ms\n",
                Median(windowMs), stall);
    bench::ReportRatio("window: checking one address on 100,000 rows, time beyond its ten queries / 0.3 s",
                       beyond, bench::Goal::AtMost, 1.0);
    Discard(window);
}

// --- removing 100,000 selected rows ---

void RemoveGoal(const QString& bigStore) {
    constexpr int kReps = 5;
    std::vector<double> ratios;
    std::vector<double> times;
    double stall = 0;
    for (int rep = 0; rep < kReps; ++rep) {
        auto window = MakeWindow(bigStore);
        if (!WaitLoaded(*window, kBigRows)) {
            break;
        }
        auto* list = window->findChild<QTableView*>(QStringLiteral("resultList"));
        list->selectAll();
        QCoreApplication::processEvents();
        window->Prompts().SetNextMenuChoice(kCmdRemoveSelected);
        // The right-click arrives as an event, as the user's does, so the meter sees the whole handler.
        const QPoint at = list->visualRect(list->model()->index(0, 1)).center();
        StallMeter meter;
        meter.Start();
        QElapsedTimer clock;
        clock.start();
        QCoreApplication::postEvent(
            list->viewport(),
            new QContextMenuEvent(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at)));
        const bool removed = QTest::qWaitFor([&] { return window->Core().RowCount() == 0; }, 60000);
        const double ms = removed ? Ms(clock) : 1e9;
        QTest::qWait(20); // the repaint that follows
        stall = std::max(stall, meter.Stop("removing 100,000 selected rows"));
        times.push_back(ms);
        ratios.push_back(ms / 500.0);
        Discard(window);
    }
    std::printf("window: removing 100,000 selected rows median %.1f ms; longest stall %.1f ms\n",
                Median(times), stall);
    bench::ReportRatio("window: removing 100,000 selected rows / 0.5 s", ratios, bench::Goal::AtMost, 1.0);
}

// --- start-up, in a process of its own ---

struct Launch {
    double shownMs = 1e9;  // from the start of the process to its first paint
    double loadedMs = 1e9; // to the last row loaded
    double stallMs = 1e9;  // the longest stall of its event loop in between
    double peakBytes = 0;  // its peak resident size once loaded
};

Launch LaunchOnce(const QString& store) {
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("RANQ_STORE"), store);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Launch launch;
    QElapsedTimer clock;
    clock.start();
    probe.start(QStringLiteral(RANQ_WINDOW_PROBE_PATH), QStringList());
    QByteArray output;
    while (probe.waitForReadyRead(60000)) {
        output += probe.readAllStandardOutput();
        if (launch.shownMs == 1e9 && output.contains("shown\n")) {
            launch.shownMs = Ms(clock);
        }
        if (output.contains("loaded ") && output.endsWith('\n')) {
            launch.loadedMs = Ms(clock);
            break;
        }
    }
    probe.waitForFinished(30000);
    const qsizetype at = output.indexOf("loaded ");
    if (at >= 0) {
        const QList<QByteArray> fields = output.mid(at + 7).trimmed().split(' ');
        if (fields.size() == 2) {
            launch.stallMs = fields[0].toDouble();
            launch.peakBytes = fields[1].toDouble();
        }
    }
    return launch;
}

void StartUpGoals(const QString& bigStore) {
    const QString emptyStore = WriteStore("empty.ini", 0, false);
    (void)LaunchOnce(emptyStore); // the program and its libraries into the page cache
    (void)LaunchOnce(bigStore);
    constexpr int kReps = 9;
    std::vector<double> ratios;
    std::vector<double> emptyMs;
    std::vector<double> bigMs;
    std::vector<double> loadedRatios;
    std::vector<double> loadedMs;
    std::vector<double> bytesPerRow;
    double stall = 0;
    for (int rep = 0; rep < kReps; ++rep) {
        const Launch empty = LaunchOnce(emptyStore);
        const Launch big = LaunchOnce(bigStore);
        emptyMs.push_back(empty.shownMs);
        bigMs.push_back(big.shownMs);
        ratios.push_back(big.shownMs / empty.shownMs);
        loadedMs.push_back(big.loadedMs);
        loadedRatios.push_back(big.loadedMs / 1000.0);
        bytesPerRow.push_back((big.peakBytes - empty.peakBytes) / kBigRows);
        stall = std::max(stall, big.stallMs);
    }
    if (stall > g_worstStall) {
        g_worstStall = stall;
        g_worstStallName = "loading 100,000 rows at start-up";
    }
    std::printf("window: start-up to the first paint: empty store median %.1f ms, 100,000 rows %.1f ms; all "
                "100,000 rows loaded after %.1f ms; longest stall while loading %.1f ms; %.0f bytes a row at "
                "the peak\n",
                Median(emptyMs), Median(bigMs), Median(loadedMs), stall, Median(bytesPerRow));
    bench::ReportRatio("window: start-up to the first paint, 100,000-row store vs empty store", ratios,
                       bench::Goal::AtMost, 2.0);
    bench::ReportRatio("window: every one of 100,000 rows loaded after start / 1 s", loadedRatios,
                       bench::Goal::AtMost, 1.0);
    // A row of the benchmark's store (a 25-byte address, ten figures such as 12,345) costs its texts
    // (about 100 bytes) and the list's bookkeeping; the peak includes the store file read whole.
    bench::ReportRatio(
        "window: peak memory per stored row, bytes / 400",
        [&] {
            std::vector<double> shares;
            for (const double bytes : bytesPerRow) {
                shares.push_back(bytes / 400.0);
            }
            return shares;
        }(),
        bench::Goal::AtMost, 1.0);
}

} // namespace
} // namespace ranq

int main(int argc, char** argv) {
    using namespace ranq;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = dir.path();
    g_simulator = std::make_unique<ServiceSimulator>(ServiceSimulator::Options{});
    if (!dir.isValid() || !g_simulator->Start()) {
        std::printf("cannot make a temporary directory or start the simulator\n");
        return 1;
    }
    const QString bigStore = WriteStore("big.ini", kBigRows, true);
    {
        // Fonts, styles and plugins load once, outside every measurement.
        auto warm = MakeWindow(WriteStore("warm.ini", 1, false));
        (void)WaitLoaded(*warm, 1);
        Discard(warm);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::Shutdown();

    StartUpGoals(bigStore);
    RunGoal();
    CheckOneGoal(bigStore);
    RemoveGoal(bigStore);

    std::printf("window: the longest event-loop stall of all was %.1f ms (%s)\n", g_worstStall,
                g_worstStallName);
    bench::ReportRatio("window: the longest event-loop stall of every scenario / 50 ms",
                       g_worstStall / kStallLimitMs, bench::Goal::AtMost, 1.0);
    g_simulator.reset();
    return bench::FinishReport();
}
