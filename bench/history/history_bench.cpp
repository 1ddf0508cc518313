// Goals of the figure history: at ten million records, appending one row's ten figures takes under 1 ms
// and one address's three years of daily checks load (open and read, as the history dialog does) in under
// 10 ms, each shown beside the same operation on a small history, so that the cost of size can be read;
// a run of 1,000 rows against the service simulator takes at most 1.05 times as long with the history on
// as with it off.
#include "app/history_db.h"
#include "app/history_schema.h"
#include "app/run_history.h"
#include "app/run_workflow.h"
#include "bench/support/bench_report.h"
#include "bench/support/child_process.h"
#include "bench/support/silent_ui.h"
#include "checks/check_url.h"
#include "tools/simulator/service_simulator.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace ranq {
namespace {

using bench::Spread;
using bench::SpreadOf;
using Clock = std::chrono::steady_clock;

constexpr HistoryTime kDay = 24LL * 3600 * 1000;
constexpr HistoryTime kStart = 1'600'000'000'000; // 2020-09-13
constexpr int kDailyChecks = 3 * 365;             // the address whose history is loaded
constexpr int kOtherAddresses = 9000;
constexpr int kChecksPerOther = 111; // 9,000 x 111 + 1,095 checks = 10,000,950 records
constexpr int kFigures = 10;
const std::string kTarget = "www.daily-target.example";

std::filesystem::path WorkDir() {
    static const std::filesystem::path dir = bench::MakeWorkDir("history");
    return dir;
}

std::string OtherAddress(int i) {
    return "www.site" + std::to_string(i) + ".example";
}

// The figure texts a service prints: a PageRank, then counts with thousands separators.
std::string FigureText(int column, int check) {
    if (column == 2) {
        return std::to_string(check % 11);
    }
    const std::string digits = std::to_string(1000LL * column + 37LL * check);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            text += ',';
        }
        text += digits[i];
    }
    return text;
}

HistoryRowCheck Row(const std::string& address, HistoryTime time, int check) {
    HistoryRowCheck row{address, time, {}};
    for (int column = 2; column < 2 + kFigures; ++column) {
        row.figures.push_back({column, FigureText(column, check), QueryOutcome{Outcome::Ok, {}}});
    }
    return row;
}

bool Exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "history bench: %s: %s\n", sql, message != nullptr ? message : "");
        sqlite3_free(message);
        return false;
    }
    return true;
}

// Builds the ten-million-record history once per run: the schema as RANQ makes it, then the records in
// key order through one connection without a journal.
const std::string& BigHistory() {
    static const std::string path = [] {
        const std::string file = (WorkDir() / "big.sqlite").string();
        const auto t0 = Clock::now();
        {
            HistoryOpen created = HistoryDb::Open(file, {});
            if (!created.db) {
                std::fprintf(stderr, "history bench: %s\n", created.error.c_str());
                std::exit(1);
            }
        }
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        bool ok = Exec(db, "PRAGMA journal_mode = OFF") && Exec(db, "PRAGMA synchronous = OFF") &&
                  Exec(db, "PRAGMA cache_size = -262144") && Exec(db, "BEGIN");
        sqlite3_stmt* address = nullptr;
        sqlite3_stmt* figure = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO address(id, ansi, folded, utf8) VALUES (?1, ?2, ?2, ?2)", -1,
                           &address, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO figure VALUES (?1, ?2, ?3, ?4, ?5, 1, NULL)", -1, &figure,
                           nullptr);
        std::vector<std::vector<std::string>> texts(2 + kFigures);
        for (int column = 2; column < 2 + kFigures; ++column) {
            for (int check = 0; check < kDailyChecks; ++check) {
                texts[static_cast<std::size_t>(column)].push_back(FigureText(column, check));
            }
        }
        const auto add = [&](int id, const std::string& name, int checks, HistoryTime step,
                             HistoryTime offset) {
            sqlite3_bind_int(address, 1, id);
            sqlite3_bind_blob(address, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
            ok = ok && sqlite3_step(address) == SQLITE_DONE;
            sqlite3_reset(address);
            for (int check = 0; check < checks; ++check) {
                for (int column = 2; column < 2 + kFigures; ++column) {
                    const std::string& text =
                        texts[static_cast<std::size_t>(column)][static_cast<std::size_t>(check)];
                    sqlite3_bind_int(figure, 1, id);
                    sqlite3_bind_int64(figure, 2, kStart + offset + check * step);
                    sqlite3_bind_int(figure, 3, column);
                    sqlite3_bind_text(figure, 4, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
                    sqlite3_bind_int64(figure, 5, column == 2 ? check % 11 : 1000LL * column + 37LL * check);
                    ok = ok && sqlite3_step(figure) == SQLITE_DONE;
                    sqlite3_reset(figure);
                }
            }
        };
        add(1, kTarget, kDailyChecks, kDay, 0);
        for (int i = 0; i < kOtherAddresses && ok; ++i) {
            // Every ten days, each address at its own minute of the day.
            add(i + 2, OtherAddress(i), kChecksPerOther, 10 * kDay, (i % 1440) * 60'000LL);
        }
        sqlite3_finalize(address);
        sqlite3_finalize(figure);
        ok = ok && Exec(db, "COMMIT") && Exec(db, "PRAGMA journal_mode = WAL");
        sqlite3_close(db);
        if (!ok) {
            std::fprintf(stderr, "history bench: could not build the history\n");
            std::exit(1);
        }
        std::printf("built a history of %lld records (%.0f MiB) in %.1f s\n",
                    static_cast<long long>(kDailyChecks + kOtherAddresses * kChecksPerOther) * kFigures,
                    static_cast<double>(std::filesystem::file_size(file)) / (1 << 20),
                    std::chrono::duration<double>(Clock::now() - t0).count());
        std::fflush(stdout);
        return file;
    }();
    return path;
}

// A history of one address's three years, and nothing else.
const std::string& SmallHistory() {
    static const std::string path = [] {
        const std::string file = (WorkDir() / "small.sqlite").string();
        HistoryOpen opened = HistoryDb::Open(file, {});
        std::vector<HistoryRowCheck> rows;
        for (int check = 0; check < kDailyChecks; ++check) {
            rows.push_back(Row(kTarget, kStart + check * kDay, check));
        }
        if (!opened.db || !opened.db->Append(rows).ok) {
            std::fprintf(stderr, "history bench: could not build the small history\n");
            std::exit(1);
        }
        return file;
    }();
    return path;
}

HistoryDb OpenForWriting(const std::string& path) {
    HistoryOpen opened = HistoryDb::Open(path, {});
    if (!opened.db) {
        std::fprintf(stderr, "history bench: %s\n", opened.error.c_str());
        std::exit(1);
    }
    return std::move(*opened.db);
}

// Open and read one address, as the history dialog does; the number of records read.
std::size_t LoadTarget(const std::string& path) {
    HistoryOpen opened = HistoryDb::Open(path, {HistoryDb::Access::Read});
    std::vector<HistoryRecord> records;
    if (opened.db) {
        (void)opened.db->ForAddress(kTarget, 0, [&](const HistoryRecord& r) {
            records.push_back(r);
            return true;
        });
    }
    return records.size();
}

// User and system CPU time of the whole process so far.
double ProcessCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Appends rows of addresses spread over the history, each in its own transaction, timing each one (in ms).
std::vector<double> TimeAppends(const std::string& path, int rows, HistoryTime from) {
    HistoryDb db = OpenForWriting(path);
    std::vector<double> times;
    for (int i = 0; i < rows; ++i) {
        // Addresses spread over the file; never the one whose three years LoadGoal reads.
        const HistoryRowCheck row = Row(OtherAddress(i * 7919 % kOtherAddresses), from + i * 1000, i);
        const auto t0 = Clock::now();
        if (!db.Append(row).ok) {
            std::fprintf(stderr, "history bench: an append failed\n");
            std::exit(1);
        }
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return times;
}

void AppendGoal() {
    constexpr int kRows = 3000;
    const HistoryTime later = kStart + 4 * 365 * kDay;
    const Spread small = SpreadOf(TimeAppends(SmallHistory(), kRows, later));
    const Spread big = SpreadOf(TimeAppends(BigHistory(), kRows, later));
    std::printf("append one row's ten figures, ms: 10M records mean %.3f, median %.3f, p90 %.3f, worst %.3f; "
                "small history mean %.3f, median %.3f, p90 %.3f, worst %.3f\n",
                big.mean, big.median, big.p90, big.highest, small.mean, small.median, small.p90,
                small.highest);
    std::printf("append at 10M records / small history (mean): %.2f\n", big.mean / small.mean);
    bench::ReportRatio("append one row's ten figures at 10M records, mean ms / 1 ms", big.mean,
                       bench::Goal::AtMost, 1.0);
}

void LoadGoal() {
    constexpr int kReps = 40;
    const auto time = [](const std::string& path) {
        std::vector<double> samples;
        for (int i = 0; i < kReps; ++i) {
            const auto t0 = Clock::now();
            const std::size_t records = LoadTarget(path);
            samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            if (records != static_cast<std::size_t>(kDailyChecks) * kFigures) {
                std::fprintf(stderr, "history bench: read %zu records of the address\n", records);
                std::exit(1);
            }
        }
        return SpreadOf(samples);
    };
    const Spread small = time(SmallHistory());
    const Spread big = time(BigHistory());
    std::printf("load one address's 3 years of daily checks (%d records), ms: 10M records best %.2f, median "
                "%.2f, worst %.2f; small history best %.2f, median %.2f, worst %.2f\n",
                kDailyChecks * kFigures, big.lowest, big.median, big.highest, small.lowest, small.median,
                small.highest);
    std::printf("load at 10M records / small history (median): %.2f\n", big.median / small.median);
    bench::ReportRatio("load 3 years of one address at 10M records, median ms / 10 ms", big.median / 10.0,
                       bench::Goal::AtMost, 1.0);
}

void RunGoal() {
    ServiceSimulator sim(ServiceSimulator::Options{});
    if (!sim.Start()) {
        std::printf("simulator did not start\n");
        bench::ReportRatio("1,000-row run, history on / off", 99, bench::Goal::AtMost, 1.05);
        return;
    }
    constexpr int kRows = 1000;
    // Two sessions as ranq-cli and the window make them, each with its own store; one keeps the history.
    struct Session {
        bench::SilentUi ui;
        std::unique_ptr<RunWorkflow> workflow;
        std::unique_ptr<RunHistory> history;
    };
    const auto makeSession = [&](bool keep) {
        auto session = std::make_unique<Session>();
        const std::filesystem::path dir = WorkDir() / (keep ? "on" : "off");
        std::filesystem::create_directories(dir);
        RunWorkflow::Options options;
        options.storePath = (dir / "RANQ.ini").string();
        options.makeEngine = [&sim] { return std::make_unique<CCheckUrl>(sim.Hosts()); };
        session->workflow = std::make_unique<RunWorkflow>(session->ui, options);
        HistoryWriter::Options history;
        history.path = (dir / "RANQ-history.sqlite").string();
        session->history = std::make_unique<RunHistory>(*session->workflow, keep, history);
        for (int i = 0; i < kRows; ++i) {
            session->workflow->AddAddressRow("site" + std::to_string(i) + ".example");
        }
        return session;
    };
    const auto on = makeSession(true);
    const auto off = makeSession(false);
    // The whole run as the user sees it: start, 10,000 queries, the end-of-run save, the worker gone, the
    // run's history kept.
    // Beside the time, the CPU time of this whole process (worker, simulator, history writer): other work
    // on the machine moves it far less than the time, so it shows what the history itself costs.
    double cpu = 0;
    const auto run = [&cpu](Session& session) {
        const double cpu0 = ProcessCpuSeconds();
        const auto t0 = Clock::now();
        session.workflow->OnRescan();
        session.workflow->WaitForWorker(std::chrono::minutes(10));
        session.history->EndRun();
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        cpu = ProcessCpuSeconds() - cpu0;
        return seconds;
    };
    // One of each first (connections, caches, the files), then repetitions in alternating order so that
    // both sides see the same machine load.
    (void)run(*on);
    (void)run(*off);
    constexpr int kReps = 21;
    std::vector<double> onTimes;
    std::vector<double> offTimes;
    std::vector<double> ratios;
    std::vector<double> cpuRatios;
    for (int rep = 0; rep < kReps; ++rep) {
        double a = 0;
        double b = 0;
        double cpuOn = 0;
        double cpuOff = 0;
        if (rep % 2 == 0) {
            a = run(*on);
            cpuOn = cpu;
            b = run(*off);
            cpuOff = cpu;
        } else {
            b = run(*off);
            cpuOff = cpu;
            a = run(*on);
            cpuOn = cpu;
        }
        onTimes.push_back(a);
        offTimes.push_back(b);
        ratios.push_back(a / b);
        cpuRatios.push_back(cpuOn / cpuOff);
    }
    if (const std::string problem = on->history->TakeProblem(); !problem.empty()) {
        std::printf("history bench: %s\n", problem.c_str());
        bench::ReportRatio("1,000-row run, history on / off", 99, bench::Goal::AtMost, 1.05);
        return;
    }
    const Spread onSpread = SpreadOf(onTimes);
    const Spread offSpread = SpreadOf(offTimes);
    const Spread ratioSpread = SpreadOf(ratios);
    std::printf("1,000-row run against the simulator, s: history on best %.3f, median %.3f; off best %.3f, "
                "median %.3f (%d repetitions each, interleaved)\n",
                onSpread.lowest, onSpread.median, offSpread.lowest, offSpread.median, kReps);
    std::printf("on/off per repetition: lowest %.3f, median %.3f, highest %.3f\n", ratioSpread.lowest,
                ratioSpread.median, ratioSpread.highest);
    std::printf("best on / best off: %.3f\n", onSpread.lowest / offSpread.lowest);
    const Spread cpuSpread = SpreadOf(cpuRatios);
    std::printf("process CPU time on/off per repetition: lowest %.3f, median %.3f, highest %.3f\n",
                cpuSpread.lowest, cpuSpread.median, cpuSpread.highest);
    // A run here takes a second or two, and a single one is easily moved by a tenth either way by other
    // work on the machine (see the spread above). Each pair was measured back to back under the same
    // load, so the median of the pairs' ratios is the figure least moved by it.
    bench::ReportRatio("1,000-row run time, history on / off (median of interleaved pairs)",
                       ratioSpread.median, bench::Goal::AtMost, 1.05);
}

void BM_AppendRowAt10M(benchmark::State& state) {
    HistoryDb db = OpenForWriting(BigHistory());
    HistoryTime time = kStart + 5 * 365 * kDay;
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(db.Append(Row(OtherAddress(i * 7919 % kOtherAddresses), time, i)).ok);
        time += 1000;
        ++i;
    }
}
BENCHMARK(BM_AppendRowAt10M)->Unit(benchmark::kMicrosecond);

void BM_LoadAddressAt10M(benchmark::State& state) {
    const std::string& path = BigHistory();
    for (auto _ : state) {
        benchmark::DoNotOptimize(LoadTarget(path));
    }
}
BENCHMARK(BM_LoadAddressAt10M)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace ranq

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The run first, before the big history is built: that file being flushed to disk in the background
    // would weigh on one side of the comparison only.
    ranq::RunGoal();
    benchmark::RunSpecifiedBenchmarks();
    ranq::AppendGoal();
    ranq::LoadGoal();
    std::filesystem::remove_all(ranq::WorkDir());
    return ranq::bench::FinishReport();
}
