// Goals of the figure sources, each against its limit and beside a plain reference in the same run:
// (1) indexing a 1,000,000-line list takes under 3 s and under 200 MiB peak, beside only reading its lines;
// (2) the index on disk is under 40 MiB;
// (3) a lookup takes under 5 us median, in the index alone and from an address (suffix list included),
//     beside a lookup in an in-memory hash map;
// (4) the list figures of a run of 10,000 addresses take under 1 s;
// (5) Open PageRank is asked for 1,000 addresses in at most 10 requests.
#include "bench/support/bench_report.h"
#include "checks/sources/list_file.h"
#include "checks/sources/list_source.h"
#include "checks/sources/list_update.h"
#include "checks/sources/open_pagerank.h"
#include "checks/sources/rank_index.h"
#include "checks/sources/run_sources.h"
#include "checks/sources/source_cache.h"
#include "tools/simulator/rank_sources.h"
#include "tools/simulator/service_simulator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ranq::bench::Spread;
using ranq::bench::SpreadOf;
using Clock = std::chrono::steady_clock;

// The line count of each generated list, and also the rank range used for the hash map and for the
// random names. The indexing check expects exactly this many entries.
constexpr int kListLines = 1'000'000;
// How many of the generated addresses the run goal uses. It must not exceed the 100,000 addresses
// built below, because the span over them is built from their data pointer.
constexpr int kRunAddresses = 10'000;

// A made-up domain for a rank: a word-like label of 5 to 16 letters and digits under a common suffix.
std::string DomainOf(int rank) {
    // The suffix is picked by rank mod 8, so ranks 1 and 9 both get "net". Two-part suffixes such
    // as co.uk and com.br appear among the names.
    static constexpr std::array<const char*, 8> kSuffixes = {"com", "net",    "org", "co.uk",
                                                             "de",  "com.br", "io",  "jp"};
    // The state depends only on the rank, so every call for a rank gives the same name. The
    // Majestic file, the Tranco file, the hash map and the looked-up names all call this
    // separately and must agree. The multiplications wrap modulo 2^64.
    std::uint64_t h = 0x9E3779B97F4A7C15ULL * static_cast<std::uint64_t>(rank + 1);
    std::string label;
    // h % 12 is 0 to 11, so the label has 5 to 16 characters.
    const std::size_t length = 5 + h % 12;
    for (std::size_t i = 0; i < length; ++i) {
        // Each character advances the state by a fixed multiply-add, and bits from 33 upward
        // choose one of the 36 letters and digits.
        h = h * 6364136223846793005ULL + 1442695040888963407ULL;
        label += "abcdefghijklmnopqrstuvwxyz0123456789"[(h >> 33) % 36];
    }
    // Rank 100 gives the label followed by "3.de": 100 mod 97 is 3 and 100 mod 8 is 4.
    return label + std::to_string(rank % 97) + "." +
           kSuffixes[static_cast<std::size_t>(rank) % kSuffixes.size()];
}

// Writes one header and kListLines rows of 12 columns, in the header's order. The rank fills both
// rank columns and the domain is repeated as its IDN form.
void WriteMajesticList(const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    out << "GlobalRank,TldRank,Domain,TLD,RefSubNets,RefIPs,IDN_Domain,IDN_TLD,PrevGlobalRank,PrevTldRank,"
           "PrevRefSubNets,PrevRefIPs\n";
    for (int rank = 1; rank <= kListLines; ++rank) {
        const std::string domain = DomainOf(rank);
        // The TLD is the text after the last dot, so "co.uk" gives "uk".
        const std::string tld = domain.substr(domain.rfind('.') + 1);
        // Falls with rank: rank 1 gives 500017 and rank 1,000,000 gives 17. RefIPs is written as
        // 1.5 times this, rounded down.
        const long subnets = 500000L / rank + 17;
        out << rank << ',' << rank << ',' << domain << ',' << tld << ',' << subnets << ',' << subnets * 3 / 2
            << ',' << domain << ',' << tld << ',' << rank << ',' << rank << ',' << subnets << ','
            << subnets * 3 / 2 << '\n';
    }
}

void PrintSpread(const char* name, const Spread& spread, const char* unit) {
    std::printf("spread: %s = median %.3f %s (min %.3f, max %.3f)\n", name, spread.median, unit,
                spread.lowest, spread.highest);
}

// Wall time from the steady clock, so changes to the system clock do not affect it.
double Seconds(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    // The process id keeps concurrent runs of this program out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("ranq-bench-sources-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // This one cache directory is given to UpdateList, ListSource and both SourceSettings, so they
    // all read the same indexes.
    const std::string cache = (dir / "RANQ").string();
    const fs::path list = dir / "majestic_million.csv";
    WriteMajesticList(list);

    // (1) Indexing, five times, beside only reading the lines of the same file.
    std::vector<double> indexing;
    std::vector<double> reading;
    double peakMiB = 0;
    ranq::ListUpdateResult updated;
    for (int round = 0; round < 5; ++round) {
        // Each round first times only reading the lines. The callback counts each line and returns
        // true to go on, and DoNotOptimize keeps the count from being optimized away.
        reading.push_back(Seconds([&] {
            std::size_t lines = 0;
            (void)ranq::ReadListLines(list.string(),
                                      [&lines](std::string_view, bool) { return ++lines > 0; });
            benchmark::DoNotOptimize(lines);
        }));
        // The peak is reset right before indexing, so it covers the indexing plus whatever the
        // process already holds.
        ranq::bench::ResetPeakResident();
        ranq::ListUpdateRequest request;
        request.list = ranq::SourceId::Majestic;
        request.cacheDirectory = cache;
        request.fromFile = list.string();
        // Each of the five rounds indexes the same file into the same cache directory.
        indexing.push_back(Seconds([&] { updated = ranq::UpdateList(request); }));
        peakMiB = std::max(peakMiB, static_cast<double>(ranq::bench::PeakResidentBytes()) / (1 << 20));
        // The file has a header and kListLines rows, so the header must not be counted as an
        // entry.
        if (!updated.ok || updated.info.entries != static_cast<std::uint64_t>(kListLines)) {
            std::fprintf(stderr, "bench_sources: indexing failed: %s\n", updated.error.c_str());
            return 1;
        }
    }
    const Spread index = SpreadOf(indexing);
    const Spread read = SpreadOf(reading);
    PrintSpread("sources.index_1m_lines", index, "s");
    PrintSpread("sources.read_1m_lines", read, "s");
    // Printed for information only; it is not a goal.
    std::printf("info: indexing takes %.2f times reading the lines alone\n", index.median / read.median);
    // The median is divided by the 3 s limit and compared with 1.0, so a median of 2.4 s gives
    // 0.8, which passes.
    ranq::bench::ReportRatio("sources.index_1m_seconds_vs_3s", index.median / 3.0, ranq::bench::Goal::AtMost,
                             1.0);
    // The highest peak of the five rounds, against 200 MiB.
    ranq::bench::ReportMemory("sources.index_1m_peak_rss", peakMiB, 200);
    // (2)
    const std::string indexPath = ranq::IndexPathOf(cache, ranq::SourceId::Majestic);
    // Bytes divided by 2^20 give MiB.
    ranq::bench::ReportMemory("sources.index_1m_file_size",
                              static_cast<double>(fs::file_size(indexPath)) / (1 << 20), 40);

    // (3) Lookups of listed and unlisted names, beside an in-memory hash map of the same names.
    std::string error;
    const std::optional<ranq::RankIndex> opened = ranq::RankIndex::Open(indexPath, 2, error);
    if (!opened) {
        std::fprintf(stderr, "bench_sources: %s\n", error.c_str());
        return 1;
    }
    // A fixed seed makes every run look up the same names in the same order.
    std::mt19937 random(20240101U);
    std::vector<std::string> names;
    for (int i = 0; i < 100'000; ++i) {
        const int rank = static_cast<int>(random() % kListLines) + 1;
        // Every fourth name (i % 4 == 3) is absent from the list, for example "unlisted-3.com".
        // The others are generated names of random ranks from 1 to kListLines.
        names.push_back(i % 4 == 3 ? "unlisted-" + std::to_string(i) + ".com" : DomainOf(rank));
    }
    // Holds all generated names with their rank and a 0. If two ranks give the same name, emplace
    // keeps the first.
    std::unordered_map<std::string, std::array<std::uint32_t, 2>> map;
    for (int rank = 1; rank <= kListLines; ++rank) {
        map.emplace(DomainOf(rank), std::array<std::uint32_t, 2>{static_cast<std::uint32_t>(rank), 0});
    }
    const ranq::ListSource source(ranq::SourceId::Majestic, cache);
    std::vector<std::string> addresses;
    for (std::size_t i = 0; i < names.size(); ++i) {
        addresses.push_back((i % 2 == 0 ? "http://www." : "https://blog.") + names[i] + "/page?x=1");
    }
    // Each of the 21 batches runs one lookup per name. The batch time in seconds, times 1e6 and
    // divided by the name count, gives microseconds per lookup. With an odd count, the median is
    // the middle batch, index 10.
    const auto perLookup = [&](const std::function<void(std::size_t)>& one) {
        std::vector<double> batches;
        for (int batch = 0; batch < 21; ++batch) {
            batches.push_back(Seconds([&] {
                                  for (std::size_t i = 0; i < names.size(); ++i) {
                                      one(i);
                                  }
                              }) *
                              1e6 / static_cast<double>(names.size()));
        }
        return SpreadOf(batches);
    };
    // All three measurements use the same names in the same order.
    const Spread find = perLookup([&](std::size_t i) { benchmark::DoNotOptimize(opened->Find(names[i])); });
    const Spread hashMap = perLookup([&](std::size_t i) { benchmark::DoNotOptimize(map.find(names[i])); });
    const Spread fromAddress =
        perLookup([&](std::size_t i) { benchmark::DoNotOptimize(source.Figures(addresses[i])); });
    PrintSpread("sources.index_lookup", find, "us");
    PrintSpread("sources.hash_map_lookup", hashMap, "us");
    PrintSpread("sources.address_lookup", fromAddress, "us");
    std::printf("info: an index lookup takes %.2f times an in-memory hash map lookup\n",
                find.median / hashMap.median);
    // Median microseconds over the 5 us limit, compared with 1.0.
    ranq::bench::ReportRatio("sources.index_lookup_us_vs_5us", find.median / 5.0, ranq::bench::Goal::AtMost,
                             1.0);
    ranq::bench::ReportRatio("sources.address_lookup_us_vs_5us", fromAddress.median / 5.0,
                             ranq::bench::Goal::AtMost, 1.0);

    // (4) A run's list figures: Tranco and Majestic for 10,000 addresses, row by row as the run asks them.
    {
        // The Tranco file holds the same generated names as the Majestic file, one "rank,domain"
        // per line with CRLF endings.
        ranq::ListUpdateRequest tranco;
        tranco.list = ranq::SourceId::Tranco;
        tranco.cacheDirectory = cache;
        tranco.fromFile = (dir / "tranco.csv").string();
        {
            std::ofstream out(*tranco.fromFile, std::ios::binary);
            for (int rank = 1; rank <= kListLines; ++rank) {
                out << rank << ',' << DomainOf(rank) << "\r\n";
            }
        }
        if (!ranq::UpdateList(tranco).ok) {
            std::fprintf(stderr, "bench_sources: the Tranco list could not be indexed\n");
            return 1;
        }
    }
    std::vector<double> runs;
    // RunSources is built inside the timed part, so its setup counts toward each round.
    for (int round = 0; round < 7; ++round) {
        ranq::SourceSettings settings;
        settings.enabled = {ranq::SourceId::Tranco, ranq::SourceId::Majestic};
        settings.cacheDirectory = cache;
        runs.push_back(Seconds([&] {
            ranq::RunSources sources(ranq::MakeSources(settings));
            // The first kRunAddresses addresses, in the same order as the lookup goals.
            const std::span<const std::string> run(addresses.data(), kRunAddresses);
            for (std::size_t i = 0; i < run.size(); ++i) {
                // Each row also gets the addresses after it; at the last row that subspan is
                // empty.
                benchmark::DoNotOptimize(sources.Row(run[i], ranq::RunSources::AheadOf(run.subspan(i + 1))));
            }
        }));
    }
    const Spread run = SpreadOf(runs);
    PrintSpread("sources.run_10k_list_figures", run, "s");
    ranq::bench::ReportRatio("sources.run_10k_seconds_vs_1s", run.median / 1.0, ranq::bench::Goal::AtMost,
                             1.0);

    // (5) Open PageRank for 1,000 addresses of a run, against the simulator.
    ranq::ServiceSimulator simulator({});
    if (!simulator.Start()) {
        std::fprintf(stderr, "bench_sources: cannot start the simulator\n");
        return 1;
    }
    ranq::SourceSettings api;
    api.enabled = {ranq::SourceId::OpenPageRank};
    api.openPageRankKey = std::string(ranq::sim::kSimulatorOpenPageRankKey);
    api.openPageRankEndpoint = ranq::OpenPageRankEndpoint(simulator.Hosts().openPageRank);
    auto made = ranq::MakeSources(api);
    // The pointer is taken before made is moved into apiRun. It is read after the timed run, while
    // apiRun still lives in this scope.
    const auto* client = dynamic_cast<const ranq::OpenPageRankSource*>(made.front().get());
    ranq::RunSources apiRun(std::move(made));
    const std::span<const std::string> thousand(addresses.data(), 1000);
    const double apiSeconds = Seconds([&] {
        for (std::size_t i = 0; i < thousand.size(); ++i) {
            benchmark::DoNotOptimize(
                apiRun.Row(thousand[i], ranq::RunSources::AheadOf(thousand.subspan(i + 1))));
        }
    });
    std::printf("info: Open PageRank for 1,000 addresses: %ld requests in %.3f s\n", client->RequestCount(),
                apiSeconds);
    // The request count over 10, compared with 1.0, so 8 requests give 0.8, which passes.
    ranq::bench::ReportRatio("sources.openpagerank_1000_requests_vs_10",
                             static_cast<double>(client->RequestCount()) / 10.0, ranq::bench::Goal::AtMost,
                             1.0);
    // The simulator is stopped before the library benchmarks below, which need no server.
    simulator.Stop();

    // The goals above run and report whatever flags are given. Initialize then takes the Google
    // Benchmark flags for the registered benchmarks.
    benchmark::Initialize(&argc, argv);
    // These three benchmarks repeat the lookups above, cycling through the names by index modulo
    // their count. They capture locals by reference, which live until RunSpecifiedBenchmarks
    // returns.
    benchmark::RegisterBenchmark("RankIndex/find", [&](benchmark::State& state) {
        std::size_t i = 0;
        for (auto _ : state) {
            benchmark::DoNotOptimize(opened->Find(names[i++ % names.size()]));
        }
    });
    benchmark::RegisterBenchmark("HashMap/find", [&](benchmark::State& state) {
        std::size_t i = 0;
        for (auto _ : state) {
            benchmark::DoNotOptimize(map.find(names[i++ % names.size()]));
        }
    });
    benchmark::RegisterBenchmark("ListSource/address", [&](benchmark::State& state) {
        std::size_t i = 0;
        for (auto _ : state) {
            benchmark::DoNotOptimize(source.Figures(addresses[i++ % addresses.size()]));
        }
    });
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(dir);
    // The exit status is 1 if any reported goal was missed.
    return ranq::bench::FinishReport();
}
