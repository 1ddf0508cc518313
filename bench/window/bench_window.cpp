// bench_window: the main window itself, a real CRANQDlg on the offscreen platform, driven as a user drives
// it (buttons, the list's context menu, the headings) against the service simulator on loopback.
//  - a 100-row run against the same 1,000 queries called on the engine (goal: at most 1.15x);
//  - checking one address on a 100,000-row list: the inputs are back within 0.3 s plus its ten queries;
//  - start-up to the first paint with a 100,000-row store against an empty one (at most 2x), every row
//    loaded within 1 s, and the memory a stored row costs (window_startup_probe, a process of its own);
//  - removing 100,000 selected rows (at most 0.5 s);
//  - the longest stall of the window's event loop in each of these (at most 50 ms).
// For information: sorting and filtering 100,000 rows in the window, against QSortFilterProxyModel over
// the same list; the end-of-run save of 100 and of 100,000 rows.
//
// Stalls: a 1 ms timer on the window's thread; a stall is the longest gap between two of its ticks. On a
// busy machine the scheduler alone makes gaps of tens of milliseconds, so each scenario's figure is the
// median over its repetitions of their longest gap (the longest of all is printed too), and the window
// thread's own share of a gap (its CPU time in it) is printed beside.
#include "app/run_workflow.h"
#include "bench/support/bench_report.h"
#include "checks/check_id.h"
#include "checks/check_url.h"
#include "tools/simulator/service_simulator.h"
#include "window/ranq_dlg.h"
#include "window/result_list_model.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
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
#include <ctime>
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

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Highest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

double Ms(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

std::int64_t ThreadCpuNs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// Each scenario's stalls: the longest gap of every repetition, in ms, and the most CPU time the window's
// thread spent in one gap.
struct Stalls {
    const char* scenario;
    std::vector<double> longestMs;
    double cpuMs = 0;
};
std::vector<Stalls> g_stalls;

class StallMeter {
public:
    StallMeter() {
        ticker_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker_, &QTimer::timeout, [this] { Tick(); });
    }
    void Start() {
        clock_.start();
        last_ = 0;
        lastCpu_ = ThreadCpuNs();
        longest_ = 0;
        longestCpu_ = 0;
        ticker_.start(1);
    }
    // Ends a repetition: its longest gap (the one up to now included) goes to stalls.
    void Stop(Stalls& stalls) {
        Tick();
        ticker_.stop();
        stalls.longestMs.push_back(static_cast<double>(longest_) / 1e6);
        stalls.cpuMs = std::max(stalls.cpuMs, static_cast<double>(longestCpu_) / 1e6);
    }

private:
    void Tick() {
        const qint64 now = clock_.nsecsElapsed();
        const std::int64_t cpu = ThreadCpuNs();
        longest_ = std::max(longest_, now - last_);
        longestCpu_ = std::max(longestCpu_, cpu - lastCpu_);
        last_ = now;
        lastCpu_ = cpu;
    }
    QTimer ticker_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    std::int64_t lastCpu_ = 0;
    qint64 longest_ = 0;
    std::int64_t longestCpu_ = 0;
};

void PrintStalls(const Stalls& stalls) {
    std::printf("  stalls while %s: median of the longest %.1f ms, longest %.1f ms (the window thread's own "
                "work in one gap at most %.1f ms)\n",
                stalls.scenario, Median(stalls.longestMs), Highest(stalls.longestMs), stalls.cpuMs);
}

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

// A copy of a store, for a scenario whose runs save the list.
QString CopyStore(const QString& from, const char* name) {
    const QString path = QDir(g_dir).filePath(QString::fromLatin1(name));
    QFile::remove(path);
    QFile::copy(from, path);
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
    return QTest::qWaitFor([&] { return !window.IsLoading() && window.Core().RowCount() == rows; }, 60000);
}

// Closes the window; it saves its list as it closes, so a scenario that changes the list works on a copy.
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

// The ten queries of each address on the engine, in the order a run asks them; milliseconds.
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
    Stalls stalls{"running 100 rows", {}};
    auto window = MakeWindow(WriteStore("run.ini", kRunRows, false));
    if (!WaitLoaded(*window, kRunRows)) {
        bench::ReportRatio("window: 100-row run vs the same 1,000 queries on the engine", 99,
                           bench::Goal::AtMost, 1.15);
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
    constexpr int kReps = 21;
    std::vector<double> ratios;
    std::vector<double> windowMs;
    std::vector<double> directMs;
    for (int rep = 0; rep < kReps; ++rep) {
        // Alternating order, so that both sides see the same load of the machine.
        double direct = 0;
        if (rep % 2 == 0) {
            direct = DirectQueries(engine, 1, kRunRows);
        }
        meter.Start();
        const double through = run();
        meter.Stop(stalls);
        if (rep % 2 == 1) {
            direct = DirectQueries(engine, 1, kRunRows);
        }
        directMs.push_back(direct);
        windowMs.push_back(through);
        ratios.push_back(through / direct);
    }
    // The run ends with the store written and flushed to the disk; the direct queries save nothing.
    QElapsedTimer clock;
    clock.start();
    (void)window->Core().SaveResults();
    const double save = Ms(clock);
    std::printf("window: 100-row run median %.1f ms (best %.1f), the same 1,000 queries on the engine median "
                "%.1f ms (best %.1f); the end-of-run save of 100 rows, written beside the window, takes "
                "about %.1f ms\n",
                Median(windowMs), *std::min_element(windowMs.begin(), windowMs.end()), Median(directMs),
                *std::min_element(directMs.begin(), directMs.end()), save);
    PrintStalls(stalls);
    g_stalls.push_back(stalls);
    bench::ReportRatio("window: 100-row run vs the same 1,000 queries on the engine", ratios,
                       bench::Goal::AtMost, 1.15);
    Discard(window);
}

// --- one address on a 100,000-row list ---

void CheckOneGoal(const QString& bigStore) {
    Stalls stalls{"checking one address on 100,000 rows", {}};
    auto window = MakeWindow(CopyStore(bigStore, "check.ini"));
    if (!WaitLoaded(*window, kBigRows)) {
        bench::ReportRatio("window: checking one address on 100,000 rows, beyond its queries / 0.3 s", 99,
                           bench::Goal::AtMost, 1.0);
        return;
    }
    const CCheckUrl engine(g_simulator->Hosts());
    auto* field = window->findChild<QLineEdit*>(QStringLiteral("urlEdit"));
    auto* add = window->findChild<QPushButton*>(QStringLiteral("addScanButton"));
    StallMeter meter;
    constexpr int kReps = 9;
    std::vector<double> beyond; // of 0.3 s, beyond the ten queries
    std::vector<double> windowMs;
    for (int rep = 0; rep <= kReps; ++rep) {
        // A new address each time: its row is appended, checked, and the whole list saved.
        const int row = kBigRows + 1 + rep;
        field->setText(QString::fromStdString(Address(row)));
        Stalls ignored{"", {}};
        meter.Start();
        QElapsedTimer clock;
        clock.start();
        const bool ok = WaitForRun(*window, [add] { add->click(); });
        const double through = ok ? Ms(clock) : 1e9;
        meter.Stop(rep == 0 ? ignored : stalls); // the first warms the file cache
        const double direct = DirectQueries(engine, row, 1);
        if (rep > 0) {
            windowMs.push_back(through);
            beyond.push_back((through - direct) / 300.0);
        }
    }
    QElapsedTimer clock;
    clock.start();
    (void)window->Core().SaveResults();
    std::printf("window: checking one address on 100,000 rows: inputs back after median %.1f ms; the save of "
                "100,000 rows, written beside the window once the inputs are back, takes about %.1f ms\n",
                Median(windowMs), Ms(clock));
    PrintStalls(stalls);
    g_stalls.push_back(stalls);
    bench::ReportRatio("window: checking one address on 100,000 rows, time beyond its ten queries / 0.3 s",
                       beyond, bench::Goal::AtMost, 1.0);
    Discard(window);
}

// --- removing 100,000 selected rows ---

void RemoveGoal(const QString& bigStore) {
    Stalls stalls{"removing 100,000 selected rows", {}};
    constexpr int kReps = 5;
    std::vector<double> ratios;
    std::vector<double> times;
    for (int rep = 0; rep < kReps; ++rep) {
        // A window saves its list as it closes: each round removes the rows of a copy.
        auto window = MakeWindow(CopyStore(bigStore, "remove.ini"));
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
        meter.Stop(stalls);
        times.push_back(ms);
        ratios.push_back(ms / 500.0);
        Discard(window);
    }
    std::printf("window: removing 100,000 selected rows median %.1f ms\n", Median(times));
    PrintStalls(stalls);
    g_stalls.push_back(stalls);
    bench::ReportRatio("window: removing 100,000 selected rows / 0.5 s", ratios, bench::Goal::AtMost, 1.0);
}

// --- sorting and filtering 100,000 rows, for information ---

// What a view sorted by QSortFilterProxyModel would take: numbers from the cell's text, empty cells last.
class FigureProxy final : public QSortFilterProxyModel {
protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
        const QString a = left.data().toString();
        const QString b = right.data().toString();
        if (a.isEmpty() || b.isEmpty()) {
            return !a.isEmpty() && b.isEmpty();
        }
        return QString(a).remove(QLatin1Char(',')).toDouble() <
               QString(b).remove(QLatin1Char(',')).toDouble();
    }
};

// Sorts and filters the window's list, and the same list through QSortFilterProxyModel in a view of its
// own, which goes before the window does.
void SortAndFilter(CRANQDlg& window) {
    auto* list = window.findChild<QTableView*>(QStringLiteral("resultList"));
    QHeaderView* header = list->horizontalHeader();
    // The same list through a proxy, in a view of its own.
    CResultListModel source(window.Core());
    FigureProxy proxy;
    proxy.setSourceModel(&source);
    proxy.setFilterKeyColumn(1);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    QTableView other;
    other.setModel(&proxy);
    other.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    other.resize(list->size());
    other.show();
    (void)QTest::qWaitForWindowExposed(&other);

    constexpr int kReps = 5;
    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> oursFilter;
    std::vector<double> theirsFilter;
    for (int rep = 0; rep < kReps; ++rep) {
        QElapsedTimer clock;
        clock.start();
        header->setSortIndicator(4, rep % 2 == 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
        QCoreApplication::processEvents();
        ours.push_back(Ms(clock));
        clock.restart();
        proxy.sort(4, rep % 2 == 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
        QCoreApplication::processEvents();
        theirs.push_back(Ms(clock));

        const QString text = QStringLiteral("SITE%1").arg(11 + rep);
        clock.restart();
        window.Model().FilterByAddress(text);
        QCoreApplication::processEvents();
        oursFilter.push_back(Ms(clock));
        clock.restart();
        proxy.setFilterFixedString(text);
        QCoreApplication::processEvents();
        theirsFilter.push_back(Ms(clock));
        window.Model().FilterByAddress(QString());
        proxy.setFilterFixedString(QString());
        QCoreApplication::processEvents();
    }
    std::printf("window: sorting 100,000 rows by a figure: the window's own order median %.1f ms, "
                "QSortFilterProxyModel %.1f ms; filtering them by address: %.1f ms and %.1f ms\n",
                Median(ours), Median(theirs), Median(oursFilter), Median(theirsFilter));
}

void SortInformation(const QString& bigStore) {
    auto window = MakeWindow(bigStore);
    if (!WaitLoaded(*window, kBigRows)) {
        return;
    }
    SortAndFilter(*window);
    Discard(window);
}

// --- start-up, in a process of its own ---

struct Launch {
    double shownMs = 1e9;     // from the start of the process to its first paint
    double loadedMs = 1e9;    // to the last row loaded
    double stallMs = 1e9;     // the longest stall of its event loop in between
    double peakBytes = 0;     // its peak resident size once loaded
    double residentBytes = 0; // and its resident size then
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
        if (fields.size() == 3) {
            launch.stallMs = fields[0].toDouble();
            launch.peakBytes = fields[1].toDouble();
            launch.residentBytes = fields[2].toDouble();
        }
    }
    return launch;
}

void StartUpGoals(const QString& bigStore) {
    Stalls stalls{"loading 100,000 rows after the first paint", {}};
    const QString emptyStore = WriteStore("empty.ini", 0, false);
    (void)LaunchOnce(emptyStore); // the program and its libraries into the page cache
    (void)LaunchOnce(bigStore);
    constexpr int kReps = 9;
    std::vector<double> ratios;
    std::vector<double> emptyMs;
    std::vector<double> bigMs;
    std::vector<double> loadedRatios;
    std::vector<double> loadedMs;
    std::vector<double> peakPerRow;
    std::vector<double> residentPerRow;
    for (int rep = 0; rep < kReps; ++rep) {
        const Launch empty = LaunchOnce(emptyStore);
        const Launch big = LaunchOnce(bigStore);
        emptyMs.push_back(empty.shownMs);
        bigMs.push_back(big.shownMs);
        ratios.push_back(big.shownMs / empty.shownMs);
        loadedMs.push_back(big.loadedMs);
        loadedRatios.push_back(big.loadedMs / 1000.0);
        peakPerRow.push_back((big.peakBytes - empty.peakBytes) / kBigRows);
        residentPerRow.push_back((big.residentBytes - empty.residentBytes) / kBigRows);
        stalls.longestMs.push_back(big.stallMs);
    }
    std::printf("window: start-up to the first paint: empty store median %.1f ms, 100,000 rows %.1f ms; all "
                "100,000 rows loaded after %.1f ms; a stored row costs %.0f bytes once loaded, %.0f bytes at "
                "the peak (the store file, %.0f bytes a row here, is read whole meanwhile)\n",
                Median(emptyMs), Median(bigMs), Median(loadedMs), Median(residentPerRow), Median(peakPerRow),
                static_cast<double>(QFileInfo(bigStore).size()) / kBigRows);
    PrintStalls(stalls);
    g_stalls.push_back(stalls);
    bench::ReportRatio("window: start-up to the first paint, 100,000-row store vs empty store", ratios,
                       bench::Goal::AtMost, 2.0);
    bench::ReportRatio("window: every one of 100,000 rows loaded after start / 1 s", loadedRatios,
                       bench::Goal::AtMost, 1.0);
    // A row of this store (a 25-byte address, ten figures such as 12,345,123) holds about 120 bytes of
    // text; the list keeps them in one allocation with its offsets, and adds its address index and the
    // view's row. The goals: 300 bytes a row once loaded, 512 at the peak.
    const auto shares = [](const std::vector<double>& bytes, double limit) {
        std::vector<double> result;
        for (const double value : bytes) {
            result.push_back(value / limit);
        }
        return result;
    };
    bench::ReportRatio("window: memory per stored row once loaded, bytes / 300", shares(residentPerRow, 300),
                       bench::Goal::AtMost, 1.0);
    bench::ReportRatio("window: peak memory per stored row while loading, bytes / 512",
                       shares(peakPerRow, 512), bench::Goal::AtMost, 1.0);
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
    SortInformation(bigStore);

    // Each scenario's stall: the median of its repetitions' longest gaps.
    std::vector<double> medians;
    for (const Stalls& stalls : g_stalls) {
        medians.push_back(Median(stalls.longestMs) / kStallLimitMs);
    }
    bench::ReportRatio("window: the longest event-loop stall of the worst scenario / 50 ms",
                       medians.empty() ? 99 : Highest(medians), bench::Goal::AtMost, 1.0);
    g_simulator.reset();
    return bench::FinishReport();
}
