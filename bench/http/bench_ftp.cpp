// A 256 MiB FTP download through W3Client::FtpDownloadToFile against the curl program, same server.
#include "bench/support/bench_report.h"
#include "http/w3_client.h"
#include "tests/http/ftp_server.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// 256u << 20 is 268,435,456 bytes. It is the size given to the sparse file and the byte count
// credited per iteration.
constexpr std::uintmax_t kFileSize = 256u << 20;

// Members initialise in declaration order: the temporary directory first, then root inside it,
// then a server serving root. The server must stay after root.
struct Setup {
    ranq::test::TempDir dir;
    std::string root = (dir.path() / "root").string();
    ranq::test::FtpServer server{root};
    std::string oursFile = dir.File("ours");
    std::string curlFile = dir.File("curl");
};
// Lets the argument-less download functions used by Seconds and the benchmarks reach main's Setup.
Setup* g_setup = nullptr;

// A fresh client per download. It returns false if either the connection or the transfer of "big"
// into oursFile fails.
bool OursDownload() {
    ranq::W3Client client;
    const std::string url = "ftp://127.0.0.1:" + std::to_string(g_setup->server.port()) + "/";
    if (!client.Connect(url.c_str(), nullptr, nullptr, "bench")) {
        return false;
    }
    const bool ok = client.FtpDownloadToFile("big", g_setup->oursFile.c_str());
    client.Close();
    return ok;
}

// Runs the curl program through the shell with the output path quoted; only exit status 0 counts
// as success.
bool CurlDownload() {
    const std::string command = "curl -s -o '" + g_setup->curlFile +
                                "' ftp://127.0.0.1:" + std::to_string(g_setup->server.port()) + "/big";
    return std::system(command.c_str()) == 0;
}

// A failed download counts as 1e9 seconds, so it never wins the minimum taken in main.
template <typename F> double Seconds(F f) {
    const auto start = std::chrono::steady_clock::now();
    if (!f()) {
        std::fprintf(stderr, "download failed\n");
        return 1e9;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FtpDownloadToFile(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(OursDownload());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}
void BM_CurlProgram(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(CurlDownload());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}
// A single iteration of a 256 MiB transfer. Real time is used because the curl side runs in a
// child process, whose work the CPU counters of this process would not include.
BENCHMARK(BM_FtpDownloadToFile)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CurlProgram)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    Setup setup;
    g_setup = &setup;
    std::filesystem::create_directory(setup.root);
    // A sparse file: created at once, read as zeros.
    const std::filesystem::path big = std::filesystem::path(setup.root) / "big";
    // Creating an empty file and then resizing it leaves a sparse file of the full size.
    ranq::test::WriteFileBytes(big, "");
    std::filesystem::resize_file(big, kFileSize);
    if (!setup.server.Start()) {
        std::fprintf(stderr, "cannot start the FTP server (python3-pyftpdlib)\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    // Best of four each, alternating, so that a busy moment hurts both sides alike.
    double ours = 1e9;
    double reference = 1e9;
    // Each pass runs curl first and then ours, and keeps the lowest time of each.
    for (int i = 0; i < 4; ++i) {
        reference = std::min(reference, Seconds(CurlDownload));
        ours = std::min(ours, Seconds(OursDownload));
    }
    std::filesystem::remove(setup.curlFile);
    const bool sameSize = std::filesystem::file_size(setup.oursFile) == kFileSize;
    // If our file is short, the ratio is reported as 0 so the goal fails. For example, curl 2.0 s
    // against ours 2.5 s gives 0.8.
    ranq::bench::ReportRatio("ftp 256 MiB download throughput vs curl", sameSize ? reference / ours : 0.0,
                             ranq::bench::Goal::AtLeast, 0.8);

    std::filesystem::remove(setup.oursFile);
    // Peak resident growth over one further download. A peak below the baseline counts as 0 MiB.
    const std::size_t baseline = ranq::bench::CurrentResidentBytes();
    ranq::bench::ResetPeakResident();
    OursDownload();
    const std::size_t peak = ranq::bench::PeakResidentBytes();
    const double grownMiB = peak > baseline ? static_cast<double>(peak - baseline) / (1024.0 * 1024.0) : 0.0;
    ranq::bench::ReportMemory("ftp 256 MiB download peak above baseline", grownMiB, 16.0);

    benchmark::Shutdown();
    // The server is stopped only after every download, including the memory pass, has finished.
    setup.server.Stop();
    return ranq::bench::FinishReport();
}
