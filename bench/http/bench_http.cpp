// Throughput and per-request cost of W3Client against plain libcurl on loopback.
#include "bench/support/bench_report.h"
#include "http/w3_client.h"
#include "tests/support/loopback_server.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kBigBody = 64u << 20;
constexpr int kSmallRequests = 1000;
constexpr int kBigRounds = 15;
constexpr int kSmallRounds = 20;

ranq::test::LoopbackServer* g_server = nullptr;

void StartServer(ranq::test::LoopbackServer& server) {
    server.server().Get("/big", [](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(kBigBody, "application/octet-stream",
                                      [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                          static const std::string block(64 * 1024, 'x');
                                          const std::size_t n = std::min(length, block.size());
                                          sink.write(block.data(), n);
                                          (void)offset;
                                          return true;
                                      });
    });
    server.server().Get("/small", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("small body", "text/plain");
    });
    server.Start();
}

// One fresh client per fetch, as the check engine uses it; the body is read in 8,191-byte pieces.
std::size_t OursFetch(const std::string& path) {
    ranq::W3Client client;
    const std::string url = g_server->Url(path);
    client.Connect(url.c_str(), nullptr, nullptr, "bench");
    client.Request(path.c_str(), ranq::RequestKind::Get, nullptr);
    char buffer[8192];
    std::size_t total = 0;
    while (const std::uint32_t n = client.Response(buffer, 8191)) {
        total += n;
    }
    client.Close();
    return total;
}

std::size_t OursBig() {
    return OursFetch("/big");
}

// The reference consumer does what a reader of 8,191-byte pieces does with the data: copies it into
// its own buffer piece by piece. A callback that only counted bytes would time a body nobody reads.
struct PieceSink {
    char buffer[8191];
    std::size_t total = 0;
};

std::size_t Count(char* data, std::size_t size, std::size_t count, void* sinkPointer) {
    auto* sink = static_cast<PieceSink*>(sinkPointer);
    const std::size_t bytes = size * count;
    for (std::size_t done = 0; done < bytes;) {
        const std::size_t piece = std::min(bytes - done, sizeof sink->buffer);
        std::memcpy(sink->buffer, data + done, piece);
        benchmark::DoNotOptimize(sink->buffer);
        done += piece;
    }
    sink->total += bytes;
    return bytes;
}

std::size_t CurlBig(const std::string& path) {
    CURL* easy = curl_easy_init();
    PieceSink sink;
    const std::string url = g_server->Url(path);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Count);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    return sink.total;
}

std::size_t OursSmall() {
    return OursFetch("/small");
}

void BM_W3ClientBigBody(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(OursBig());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBigBody));
}
void BM_CurlBigBody(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(CurlBig("/big"));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBigBody));
}
BENCHMARK(BM_W3ClientBigBody)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CurlBigBody)->Unit(benchmark::kMillisecond)->Iterations(2);

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Sample {
    double wall = 0;
    double cpu = 0;
};

template <typename F> Sample Measure(F f, int repeat) {
    const double cpuStart = ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeat; ++i) {
        f();
    }
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            ThreadCpuSeconds() - cpuStart};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}
double Min(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

// Times of reference and ours from alternating rounds: wall time (the goals) and the calling thread's
// CPU time (printed for reading the wall figures: on a shared machine wall time also counts waits for
// the server thread and for other processes).
struct Rounds {
    std::vector<double> referenceWall, ourWall, referenceCpu, ourCpu;
    void Add(bool reference, Sample s) {
        (reference ? referenceWall : ourWall).push_back(s.wall);
        (reference ? referenceCpu : ourCpu).push_back(s.cpu);
    }
};

// The order flips every round, so neither side always runs on a warmer cache or in a quieter moment;
// the goals compare medians, so one disturbed round does not decide the ratio.
template <typename Reference, typename Ours>
Rounds Interleaved(const char* name, Reference reference, Ours ours, int rounds, int repeat) {
    Rounds r;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            r.Add(true, Measure(reference, repeat));
            r.Add(false, Measure(ours, repeat));
        } else {
            r.Add(false, Measure(ours, repeat));
            r.Add(true, Measure(reference, repeat));
        }
    }
    std::printf(
        "info: %s medians of %d rounds: libcurl %.2f ms wall %.2f ms cpu, ours %.2f ms wall %.2f ms cpu; "
        "minimum wall ratio %.3f\n",
        name, rounds, Median(r.referenceWall) * 1e3, Median(r.referenceCpu) * 1e3, Median(r.ourWall) * 1e3,
        Median(r.ourCpu) * 1e3, Min(r.referenceWall) / Min(r.ourWall));
    return r;
}

} // namespace

int main(int argc, char** argv) {
    ranq::test::LoopbackServer server;
    StartServer(server);
    g_server = &server;
    curl_global_init(CURL_GLOBAL_DEFAULT);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    // (1) Large body: throughput against plain libcurl, medians of interleaved rounds, and peak memory.
    const Rounds big = Interleaved(
        "64 MiB body", [] { CurlBig("/big"); }, [] { OursBig(); }, kBigRounds, 1);
    const double referenceBig = Median(big.referenceWall), oursBig = Median(big.ourWall);
    // A transfer cut short would look fast: both sides must deliver the whole body for the ratio to count.
    const bool complete = OursBig() == kBigBody && CurlBig("/big") == kBigBody;
    if (!complete) {
        std::printf("error: a 64 MiB transfer ended early\n");
    }
    ranq::bench::ReportRatio("http 64 MiB body throughput vs libcurl",
                             complete ? referenceBig / oursBig : 0.0, ranq::bench::Goal::AtLeast, 0.9);
    const std::size_t baseline = ranq::bench::CurrentResidentBytes();
    ranq::bench::ResetPeakResident();
    OursBig();
    const std::size_t peak = ranq::bench::PeakResidentBytes();
    const double grownMiB = peak > baseline ? static_cast<double>(peak - baseline) / (1024.0 * 1024.0) : 0.0;
    ranq::bench::ReportMemory("http 64 MiB body peak above baseline", grownMiB, 16.0);

    // (2) 1,000 small GETs, each with a fresh client vs a fresh easy handle, timed in interleaved
    // batches so that both sides see the same machine load.
    const Rounds small = Interleaved(
        "small GETs", [] { CurlBig("/small"); }, [] { OursSmall(); }, kSmallRounds,
        kSmallRequests / kSmallRounds);
    const double curlSmall = Median(small.referenceWall), oursSmall = Median(small.ourWall);
    ranq::bench::ReportRatio("http 1000 small GETs time vs libcurl", oursSmall / curlSmall,
                             ranq::bench::Goal::AtMost, 1.2);

    benchmark::Shutdown();
    server.Stop();
    return ranq::bench::FinishReport();
}
