// Goals: LoadResults and SaveResults of a 10,000-row store at least 2x faster than QSettings in INI
// format; a 100-row run through ranq-cli's console front end at most 1.05x the time of its 1,000 queries
// called directly; ranq-cli printing a
// 100,000-row store under 100 MiB; importing 1,000,000 lines (and saving) peaks under 4x the size of the
// store it produces; ranq-cli checking 30 addresses while one service hangs, with the default time-out,
// in under 2 minutes (BM_RunWithAHangingService, about 90 s by design: --benchmark_filter=-Hanging, or
// BENCH_FILTER=-Hanging for scripts/bench, leaves it out). For information: finding or adding ranq-cli's
// address arguments, against their count.
#include "app/import_report.h"
#include "app/private_profile.h"
#include "app/result_store.h"
#include "app/run_workflow.h"
#include "bench/support/bench_report.h"
#include "bench/support/child_process.h"
#include "bench/support/silent_ui.h"
#include "checks/check_url.h"
#include "cli/console_ui.h"
#include "tools/simulator/service_simulator.h"

#include <QSettings>
#include <QString>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ranq {
namespace {

using Clock = std::chrono::steady_clock;

std::filesystem::path WorkDir() {
    static const std::filesystem::path dir = bench::MakeWorkDir("app");
    return dir;
}

void FillRows(RunWorkflow& workflow, int n) {
    std::vector<RowCells> rows(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        RowCells& cells = rows[static_cast<std::size_t>(i)];
        cells[0] = std::to_string(i + 1);
        cells[1] = "www.site" + std::to_string(i) + ".example.com";
        for (int c = 2; c < kColumnCount; ++c) {
            cells[static_cast<std::size_t>(c)] = std::to_string(1000 + i * c) + ",123";
        }
    }
    workflow.InsertRows(0, std::move(rows));
}

template <typename F> double BestSeconds(int reps, F&& f) {
    double best = 1e9;
    for (int i = 0; i < reps; ++i) {
        const auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

constexpr int kStoreRows = 10000;

double QtRead(const std::string& path) {
    return BestSeconds(5, [&] {
        QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
        const int count = settings.value("RESULT/COUNT", 0).toInt();
        std::size_t total = 0;
        for (int k = 1; k <= count; ++k) {
            settings.beginGroup(QString::number(k));
            for (const std::string_view key : kStoreKeys) {
                total += settings.value(QString::fromLatin1(key.data(), static_cast<int>(key.size())))
                             .toByteArray()
                             .size();
            }
            settings.endGroup();
        }
        benchmark::DoNotOptimize(total);
    });
}

double QtWrite(const std::string& path, const RunWorkflow& workflow) {
    return BestSeconds(5, [&] {
        std::filesystem::remove(path);
        QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
        const int n = workflow.RowCount();
        settings.setValue("RESULT/COUNT", n);
        for (int i = 0; i < n; ++i) {
            settings.beginGroup(QString::number(i + 1));
            for (std::size_t k = 0; k < kStoreKeys.size(); ++k) {
                const std::string value = workflow.CellText(i, static_cast<int>(k) + 1);
                settings.setValue(
                    QString::fromLatin1(kStoreKeys[k].data(), static_cast<int>(kStoreKeys[k].size())),
                    QByteArray::fromStdString(value));
            }
            settings.endGroup();
        }
        settings.sync();
    });
}

void StoreGoals() {
    bench::SilentUi source;
    const std::string ours = (WorkDir() / "ours.ini").string();
    const std::string qt = (WorkDir() / "qt.ini").string();
    RunWorkflow::Options options;
    options.storePath = ours;
    RunWorkflow saver(source, options);
    FillRows(saver, kStoreRows);
    const double saveOurs = BestSeconds(5, [&] { saver.SaveResults(); });
    const double saveQt = QtWrite(qt, saver);

    bench::SilentUi target;
    RunWorkflow loader(target, options);
    const double loadOurs = BestSeconds(5, [&] { loader.LoadResults(); });
    // Qt reads the file we wrote: the same bytes for both readers.
    const double loadQt = QtRead(ours);
    std::printf(
        "store 10,000 rows: save ours %.1f ms, QSettings %.1f ms; load ours %.1f ms, QSettings %.1f ms\n",
        saveOurs * 1e3, saveQt * 1e3, loadOurs * 1e3, loadQt * 1e3);
    bench::ReportRatio("SaveResults speed vs QSettings (10,000 rows)", saveQt / saveOurs,
                       bench::Goal::AtLeast, 2.0);
    bench::ReportRatio("LoadResults speed vs QSettings (10,000 rows)", loadQt / loadOurs,
                       bench::Goal::AtLeast, 2.0);
}

void RunGoal() {
    ServiceSimulator sim(ServiceSimulator::Options{});
    if (!sim.Start()) {
        std::printf("simulator did not start\n");
        bench::ReportRatio("100-row run vs direct queries", 99, bench::Goal::AtMost, 1.05);
        return;
    }
    constexpr int kRows = 100;
    // ranq-cli's own front end, as it runs with its output not on a terminal: a slow front end cannot
    // pass. The window's run is measured by bench_window.
    cli::ConsoleUi ui(nullptr);
    cli::ConsoleUi unsavedUi(nullptr);
    RunWorkflow::Options options;
    options.storePath = (WorkDir() / "run.ini").string();
    options.makeEngine = [&] { return std::make_unique<CCheckUrl>(sim.Hosts()); };
    RunWorkflow core(ui, options);
    // The same run without the end-of-run save, to tell the run's own cost from the disk's.
    RunWorkflow::Options unsavedOptions = options;
    unsavedOptions.saveAfterRun = false;
    RunWorkflow unsavedCore(unsavedUi, unsavedOptions);
    for (RunWorkflow* list : {&core, &unsavedCore}) {
        for (int i = 0; i < kRows; ++i) {
            list->AddAddressRow("site" + std::to_string(i) + ".example");
        }
    }

    using Query = std::string (CCheckUrl::*)(const std::string&) const;
    const Query queries[] = {&CCheckUrl::GooglePageRank,   &CCheckUrl::AlexaTrafficRank,
                             &CCheckUrl::GoogleSiteCount,  &CCheckUrl::GoogleLinkCount,
                             &CCheckUrl::GoogleFuzzyCount, &CCheckUrl::GoogleExactCount,
                             &CCheckUrl::BaiduSiteCount,   &CCheckUrl::BaiduLinkCount,
                             &CCheckUrl::BaiduFuzzyCount,  &CCheckUrl::BaiduExactCount};
    const auto direct = [&] {
        const CCheckUrl engine(sim.Hosts());
        std::size_t total = 0;
        for (int i = 0; i < kRows; ++i) {
            const std::string address = "site" + std::to_string(i) + ".example";
            for (const Query q : queries) {
                total += (engine.*q)(address).size();
            }
        }
        benchmark::DoNotOptimize(total);
    };
    // The whole run as the user sees it: start, 1,000 queries, the end-of-run save, the worker gone.
    const auto run = [&] {
        core.OnRescan();
        core.WaitForWorker(std::chrono::minutes(5));
    };
    // One of each first (connections, caches, the store file), then repetitions in alternating order so
    // that both sides see the same machine load; the best of each side is the least disturbed figure.
    direct();
    run();
    constexpr int kReps = 21;
    const auto unsavedRun = [&] {
        unsavedCore.OnRescan();
        unsavedCore.WaitForWorker(std::chrono::minutes(5));
    };
    std::vector<double> directTimes;
    std::vector<double> runTimes;
    std::vector<double> unsavedTimes;
    const auto measure = [](auto&& f, std::vector<double>& times) { times.push_back(BestSeconds(1, f)); };
    for (int rep = 0; rep < kReps; ++rep) {
        if (rep % 2 == 0) {
            measure(direct, directTimes);
            measure(run, runTimes);
            measure(unsavedRun, unsavedTimes);
        } else {
            measure(unsavedRun, unsavedTimes);
            measure(run, runTimes);
            measure(direct, directTimes);
        }
    }
    // Each repetition's run against its own direct pass, measured back to back under the same load; shown
    // to tell how much the machine's load moved single times.
    std::vector<double> ratios;
    for (int rep = 0; rep < kReps; ++rep) {
        ratios.push_back(runTimes[static_cast<std::size_t>(rep)] /
                         directTimes[static_cast<std::size_t>(rep)]);
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(directTimes.begin(), directTimes.end());
    std::sort(runTimes.begin(), runTimes.end());
    std::sort(unsavedTimes.begin(), unsavedTimes.end());
    // The end-of-run save (flushed to disk) is part of every run; shown so that the figure can be read.
    const double save = BestSeconds(5, [&] { core.SaveResults(); });
    std::printf(
        "console: 100-row run: best %.1f ms, median %.1f ms; the same 1,000 queries direct: best %.1f ms, "
        "median %.1f ms; the run without its end-of-run save: best %.1f ms, median %.1f ms; the save "
        "alone: best %.2f ms (%d repetitions each, interleaved)\n",
        runTimes.front() * 1e3, runTimes[kReps / 2] * 1e3, directTimes.front() * 1e3,
        directTimes[kReps / 2] * 1e3, unsavedTimes.front() * 1e3, unsavedTimes[kReps / 2] * 1e3, save * 1e3,
        kReps);
    std::printf("run/direct per repetition: lowest %.3f, median %.3f, highest %.3f\n", ratios.front(),
                ratios[kReps / 2], ratios.back());
    // Other work on the machine only ever adds time, so the best of each side is the figure nearest to
    // the code's own cost.
    bench::ReportRatio("console: 100-row run time vs 1,000 direct queries (best of each)",
                       runTimes.front() / directTimes.front(), bench::Goal::AtMost, 1.05);
}

// The store FillRows would give, written row by row so that this process stays small: a child's peak
// as the kernel reports it after exec is never below its parent's peak at the time of the spawn.
bool WriteBigStore(const std::string& path, int rows) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) {
        return false;
    }
    PrivateProfileWriter head;
    head.Section(kStoreCountSection);
    head.Entry(kStoreCountKey, std::to_string(rows));
    bool ok = std::fwrite(head.Text().data(), 1, head.Text().size(), file.get()) == head.Text().size();
    std::string cell;
    for (int i = 0; i < rows && ok; ++i) {
        PrivateProfileWriter row;
        row.Section(std::to_string(i + 1));
        cell = "www.site";
        cell += std::to_string(i);
        cell += ".example.com";
        row.Entry(kStoreKeys[0], cell);
        for (std::size_t k = 1; k < kStoreKeys.size(); ++k) {
            cell = std::to_string(1000 + i * static_cast<int>(k + 1));
            cell += ",123";
            row.Entry(kStoreKeys[k], cell);
        }
        ok = std::fwrite(row.Text().data(), 1, row.Text().size(), file.get()) == row.Text().size();
    }
    return ok;
}

void CliMemoryGoal() {
    const std::string store = (WorkDir() / "big.ini").string();
    if (!WriteBigStore(store, 100000)) {
        bench::ReportMemory("ranq-cli printing a 100,000-row store (peak)", 1e6, 100);
        return;
    }
    const double floorMib = static_cast<double>(bench::PeakResidentBytes()) / (1024.0 * 1024.0);
    const bench::ChildRun run =
        bench::RunChild({RANQ_CLI_PATH, "--store", store}, bench::ProcessEnvironment());
    if (run.status != 0) {
        std::printf("ranq-cli failed on the 100,000-row store (status %d)\n", run.status);
        bench::ReportMemory("ranq-cli printing a 100,000-row store (peak)", 1e6, 100);
        return;
    }
    const double mib = run.peakMib;
    std::printf("ranq-cli printing 100,000 rows: exit %d, peak %.1f MiB (this process's peak at the spawn, "
                "a floor of the figure: %.1f MiB)\n",
                run.status, mib, floorMib);
    bench::ReportMemory("ranq-cli printing a 100,000-row store (peak)", mib, 100);
}

// An import list of 1,000,000 lines as people keep them: host names, one in twenty repeating an earlier
// one in capitals, one in a hundred with Chinese characters (in UTF-8, so the whole file is checked
// first and those lines are converted). Written line by line, so that this process stays small.
constexpr int kImportLines = 1'000'000;

int WriteImportList(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    int unique = 0;
    for (int i = 0; i < kImportLines; ++i) {
        if (i % 20 == 19) {
            out << "WWW.SITE" << i - 10 << ".EXAMPLE.COM\n"; // line i - 10 is a plain one
            continue;
        }
        if (i % 100 == 7) {
            out << "www.\xE4\xB8\xAD\xE6\x96\x87" << i << ".example.cn\n"; // 中文
        } else {
            out << "www.site" << i << ".example.com\n";
        }
        ++unique;
    }
    return out ? unique : -1;
}

// One import through the run workflow with ranq-cli's front end, in a child process (so the peak is the
// import's and the save's alone, not what this process did before), ending with the store saved as
// after any import. The child's peak resident size in bytes, or 0 on a failure.
double ImportPeak(const std::string& list, const std::string& store, int expectedRows, double& seconds,
                  bool save = true) {
    std::filesystem::remove(store);
    const auto t0 = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        cli::ConsoleUi ui(nullptr);
        RunWorkflow::Options options;
        options.storePath = store;
        RunWorkflow core(ui, options);
        const ImportReport report = core.AppendImportedAddresses(list);
        const bool ok = report.failure == ImportFailure::None && report.added == expectedRows &&
                        report.duplicates == kImportLines - expectedRows && (!save || core.SaveResults());
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return 0;
    }
    seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return static_cast<double>(usage.ru_maxrss) * 1024.0; // ru_maxrss is in KiB
}

void ImportMemoryGoal() {
    const std::string list = (WorkDir() / "import.txt").string();
    const std::string store = (WorkDir() / "import.ini").string();
    const int unique = WriteImportList(list);
    // The child starts with this process's pages: a floor under every figure below.
    const double floor = static_cast<double>(bench::CurrentResidentBytes());
    constexpr int kReps = 5;
    std::vector<double> ratios;
    std::vector<double> times;
    double storeBytes = 0;
    for (int rep = 0; rep < kReps && unique > 0; ++rep) {
        double seconds = 0;
        const double peak = ImportPeak(list, store, unique, seconds);
        if (peak == 0) {
            break;
        }
        storeBytes = static_cast<double>(std::filesystem::file_size(store));
        ratios.push_back(peak / storeBytes);
        times.push_back(seconds);
    }
    if (ratios.size() != kReps) {
        std::printf("import of %d lines failed\n", kImportLines);
        bench::ReportRatio("import peak memory vs store size (1,000,000 lines)", 99, bench::Goal::AtMost,
                           4.0);
        return;
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(times.begin(), times.end());
    const double mib = 1024.0 * 1024.0;
    // The same import without the save, to tell the import's own peak from the store text's.
    double importSeconds = 0;
    const double importAlone = ImportPeak(list, store, unique, importSeconds, false);
    std::printf(
        "import of %d lines (%d rows; list %.1f MiB): store %.1f MiB; peak/store over %d runs: lowest "
        "%.3f, median %.3f, highest %.3f (peak %.1f to %.1f MiB, of which %.1f MiB were this process's "
        "pages at the fork); import and save %.2f s median; the import alone: peak %.1f MiB, %.2f s\n",
        kImportLines, unique, static_cast<double>(std::filesystem::file_size(list)) / mib, storeBytes / mib,
        kReps, ratios.front(), ratios[kReps / 2], ratios.back(), ratios.front() * storeBytes / mib,
        ratios.back() * storeBytes / mib, floor / mib, times[kReps / 2], importAlone / mib, importSeconds);
    // The highest of the runs: the goal holds for every one of them.
    bench::ReportRatio("import peak memory vs store size (1,000,000 lines, highest of 5)", ratios.back(),
                       bench::Goal::AtMost, 4.0);
}

void BM_SaveResults(benchmark::State& state) {
    bench::SilentUi ui;
    RunWorkflow::Options options;
    options.storePath = (WorkDir() / "bm.ini").string();
    RunWorkflow core(ui, options);
    FillRows(core, kStoreRows);
    for (auto _ : state) {
        core.SaveResults();
    }
}
BENCHMARK(BM_SaveResults)->Unit(benchmark::kMillisecond);

void BM_LoadResults(benchmark::State& state) {
    bench::SilentUi ui;
    RunWorkflow::Options options;
    options.storePath = (WorkDir() / "bm.ini").string();
    RunWorkflow core(ui, options);
    FillRows(core, kStoreRows);
    core.SaveResults();
    for (auto _ : state) {
        core.LoadResults();
    }
}
BENCHMARK(BM_LoadResults)->Unit(benchmark::kMillisecond);

// ranq-cli's address arguments on a list as long as their number: each is found (half of them, in other
// letters) or appended through the list's hashed index, so the time grows with the addresses alone.
void BM_AddAddressRows(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    bench::SilentUi ui;
    RunWorkflow workflow(ui, RunWorkflow::Options{});
    for (auto _ : state) {
        state.PauseTiming();
        workflow.OnRemoveAllItems();
        FillRows(workflow, n);
        state.ResumeTiming();
        for (int i = 0; i < n; ++i) {
            benchmark::DoNotOptimize(
                workflow.AddAddressRow(i % 2 == 0 ? "WWW.SITE" + std::to_string(i) + ".EXAMPLE.COM"
                                                  : "new" + std::to_string(i) + ".example"));
        }
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_AddAddressRows)
    ->RangeMultiplier(2)
    ->Range(1000, 8000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// ranq-cli checking 30 new addresses with every service on `hosts`, Google's web search on `google`, the
// default settings and a store of its own; its wall time in seconds, or a negative value when it did not
// end as a run with failed figures (3) or without (0) ends. What it said on stderr goes to `err`.
double TimeCliRun(const std::string& hosts, const std::string& google, std::string& err) {
    const std::filesystem::path store = WorkDir() / "hang" / "RANQ.ini";
    std::filesystem::remove_all(store.parent_path());
    std::filesystem::create_directories(store.parent_path());
    const std::string errFile = (WorkDir() / "hang-stderr.txt").string();
    std::vector<std::string> args = {RANQ_CLI_PATH, "-q", "--store", store.string()};
    for (const char* name : {"google-toolbar", "baidu", "alexa-data", "alexa"}) {
        args.insert(args.end(), {"--host", std::string(name) + "=" + hosts});
    }
    args.insert(args.end(), {"--host", "google=" + google});
    for (int i = 0; i < 30; ++i) {
        args.push_back("site" + std::to_string(i) + ".example");
    }
    // The settings beside the store (none: the defaults), whatever this process's environment names.
    const bench::ChildRun run = bench::RunChild(args, bench::ProcessEnvironment("RANQ_SETTINGS="), errFile);
    std::ifstream in(errFile);
    err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (run.status != 0 && run.status != 3) {
        return -1;
    }
    return run.seconds;
}

// The whole run as a user starts it: ranq-cli, 30 addresses, Google's web search accepting every query
// and never answering, the default 30 s per query. The skip rule leaves Google out after three time-outs,
// so the run costs about 90 s instead of 30 x 4 x 30 s. Against the same run with Google answering.
void BM_RunWithAHangingService(benchmark::State& state) {
    ServiceSimulator answering(ServiceSimulator::Options{});
    ServiceSimulator::Options hangingOptions;
    hangingOptions.hang.insert(SimulatedService::Google);
    ServiceSimulator hanging(hangingOptions);
    if (!answering.Start() || !hanging.Start()) {
        state.SkipWithError("simulator did not start");
        return;
    }
    std::string err;
    // The run without a hanging service is short: five of them, for the spread.
    std::vector<double> healthyTimes;
    for (int i = 0; i < 5; ++i) {
        healthyTimes.push_back(TimeCliRun(answering.HostPort(), answering.HostPort(), err));
    }
    std::sort(healthyTimes.begin(), healthyTimes.end());
    double withHang = 0;
    for (auto _ : state) {
        withHang = TimeCliRun(answering.HostPort(), hanging.HostPort(), err);
        state.SetIterationTime(withHang);
    }
    const long googleAsked = hanging.RequestCount();
    hanging.Stop(); // lets the held queries go
    if (healthyTimes.front() <= 0 || withHang <= 0) {
        state.SkipWithError("ranq-cli failed");
        bench::ReportRatio("30-address run with Google hanging: time vs 2 min", 99, bench::Goal::AtMost, 1.0);
        return;
    }
    std::printf(
        "30-address ranq-cli run with Google hanging: %.1f s, Google asked %ld times; the same run with "
        "every service answering: best %.2f s, median %.2f s, worst %.2f s (5 runs)\n",
        withHang, googleAsked, healthyTimes[0], healthyTimes[2], healthyTimes[4]);
    std::printf(
        "hanging/answering (for information): %.0fx against the best, %.0fx to %.0fx over the spread\n",
        withHang / healthyTimes[0], withHang / healthyTimes[4], withHang / healthyTimes[0]);
    std::printf("ranq-cli said on stderr:\n%s", err.c_str());
    bench::ReportRatio("30-address run with Google hanging: time vs 2 min", withHang / 120.0,
                       bench::Goal::AtMost, 1.0);
}
BENCHMARK(BM_RunWithAHangingService)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
} // namespace ranq

int main(int argc, char** argv) {
    // First, while this process is still small (see WriteBigStore).
    ranq::CliMemoryGoal();
    ranq::ImportMemoryGoal();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    ranq::StoreGoals();
    ranq::RunGoal();
    std::filesystem::remove_all(ranq::WorkDir());
    return ranq::bench::FinishReport();
}
