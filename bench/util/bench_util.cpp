// Speed and memory goals of the text, digest and body-decoding utilities.
#include "bench/support/bench_report.h"
#include "checks/check_url.h"
#include "util/compressed_body.h"
#include "util/html_entities.h"
#include "util/md5_checksum.h"
#include "util/text_utils.h"
#include "util/url_encoding.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace {

using ranq::bench::Goal;

constexpr std::size_t kMiB = 1024 * 1024;

// Best of several runs, in seconds: the least disturbed figure on a shared machine.
double BestSeconds(const std::function<void()>& run, int repetitions) {
    double best = 1e30;
    for (int i = 0; i < repetitions; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

// `size` bytes of filler with `matches` evenly spread copies of `token`.
std::string TextWithMatches(std::size_t size, std::size_t matches, const std::string& token) {
    std::string text;
    text.reserve(size);
    const std::size_t gap = size / matches - token.size();
    for (std::size_t i = 0; i < matches; ++i) {
        text.append(gap, 'w');
        text.append(token);
    }
    text.resize(size, 'w');
    return text;
}

struct LinearCase {
    const char* name;
    std::string token;
    std::function<void(std::string&)> run;
};

void ReportLinearity() {
    const LinearCase cases[] = {
        {"ReplaceAll", "ab", [](std::string& text) { ranq::ReplaceAll(text, "ab", "xyz"); }},
        {"HtmlUnescape", "&amp;",
         [](std::string& text) {
             std::string out;
             ranq::HtmlUnescape(text, out);
             benchmark::DoNotOptimize(out.data());
         }},
        {"UrlEncode", " ", [](std::string& text) { ranq::UrlEncode(text, ranq::kQueryEncodeSet); }},
    };
    for (const auto& c : cases) {
        double seconds[2] = {};
        for (int k = 0; k < 2; ++k) {
            const std::string original = TextWithMatches((k + 1) * kMiB, (k + 1) * 100000, c.token);
            seconds[k] = BestSeconds(
                [&] {
                    std::string text = original;
                    c.run(text);
                    benchmark::DoNotOptimize(text.data());
                },
                7);
        }
        std::printf("%s: 1 MiB %.2f ms, 2 MiB %.2f ms\n", c.name, seconds[0] * 1e3, seconds[1] * 1e3);
        ranq::bench::ReportRatio(std::string(c.name) + " time 2 MiB / 1 MiB (linear)",
                                 seconds[1] / seconds[0], Goal::AtMost, 2.5);
    }
}

std::string Pseudorandom(std::size_t size) {
    std::string data(size, '\0');
    std::uint32_t state = 2463534242u;
    for (char& c : data) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state);
    }
    return data;
}

void ReportDigest() {
    const std::string data = Pseudorandom(kMiB);
    const double ours =
        BestSeconds([&] { benchmark::DoNotOptimize(ranq::CMD5Checksum::DigestOfBuffer(data)); }, 15);
    const double reference = BestSeconds(
        [&] {
            unsigned char md[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            EVP_Digest(data.data(), data.size(), md, &length, EVP_md5(), nullptr);
            benchmark::DoNotOptimize(md);
        },
        15);
    std::printf("MD5 of 1 MiB: ours %.2f ms, OpenSSL %.2f ms\n", ours * 1e3, reference * 1e3);
    ranq::bench::ReportRatio("MD5 throughput ours / OpenSSL", reference / ours, Goal::AtLeast, 0.75);
}

// Compresses one piece into out, with the flush given (Z_FINISH for the last piece).
void DeflatePiece(z_stream& stream, std::string_view piece, int flush, std::string& out) {
    char chunk[65536];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    stream.avail_in = static_cast<uInt>(piece.size());
    do {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        deflate(&stream, flush);
        out.append(chunk, sizeof chunk - stream.avail_out);
    } while (stream.avail_out == 0);
}

// A gzip body of `size` bytes of log-like text, compressed piece by piece so that the plain text never
// sits in memory whole (the memory reading below should see the decoder only).
std::string GzipBody(std::size_t size) {
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out;
    std::string piece;
    std::uint32_t state = 7;
    std::size_t produced = 0;
    while (produced < size) {
        piece.clear();
        while (piece.size() < 65536) {
            state = state * 1103515245u + 12345u;
            piece += "GET /item/" + std::to_string(state >> 8) + " 200 " + std::to_string(state % 977) + "\n";
        }
        piece.resize(std::min<std::size_t>(65536, size - produced));
        produced += piece.size();
        DeflatePiece(stream, piece, produced == size ? Z_FINISH : Z_NO_FLUSH, out);
    }
    deflateEnd(&stream);
    return out;
}

// The plain zlib loop the decoder is measured against: same chunk size, same appending.
std::size_t BareInflate(const std::string& body, std::string& output) {
    output.clear();
    z_stream stream{};
    inflateInit2(&stream, 47);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    stream.avail_in = static_cast<uInt>(body.size());
    static char chunk[65536];
    int rc = Z_OK;
    while (rc == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        rc = inflate(&stream, Z_NO_FLUSH);
        output.append(chunk, sizeof chunk - stream.avail_out);
    }
    inflateEnd(&stream);
    return output.size();
}

// A gzip stream of `size` zero bytes, made piece by piece: a body that unpacks a thousandfold.
std::string GzipBomb(std::size_t size) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    const std::string zeros(kMiB, '\0');
    std::string out;
    for (std::size_t fed = 0; fed < size; fed += zeros.size()) {
        DeflatePiece(stream, zeros, fed + zeros.size() >= size ? Z_FINISH : Z_NO_FLUSH, out);
    }
    deflateEnd(&stream);
    return out;
}

// DecompressBody as the page fetcher calls it: with the fetcher's bound on the decoded page.
constexpr std::size_t kFetcherLimit = ranq::CCheckUrl::kMaxDecodedBody;

// A body that unpacks to twice the bound is refused with no more than the bound held.
void ReportBombAtTheLimit() {
    const std::string bomb = GzipBomb(2 * kFetcherLimit);
    const std::size_t before = ranq::bench::CurrentResidentBytes();
    ranq::bench::ResetPeakResident();
    std::string output;
    const auto start = std::chrono::steady_clock::now();
    const std::int32_t result = ranq::DecompressBody(bomb, output, true, kFetcherLimit);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double peak = static_cast<double>(ranq::bench::PeakResidentBytes() - before) / kMiB;
    std::printf("gzip bomb of %zu bytes (%zu MiB unpacked): refused with %d after %.0f ms\n", bomb.size(),
                2 * kFetcherLimit / kMiB, result, elapsed.count() * 1e3);
    ranq::bench::ReportRatio("DecompressBody refuses a bomb beyond the fetcher's limit",
                             result == Z_MEM_ERROR, Goal::AtLeast, 1);
    // The output never grows past the limit; the string's geometric growth may reserve up to twice it
    // for a moment, with the old buffer alive while the new one fills.
    ranq::bench::ReportMemory("DecompressBody bomb peak above baseline", peak,
                              2.0 * static_cast<double>(kFetcherLimit) / kMiB + 1.0);
}

void ReportDecompression() {
    constexpr std::size_t kPlainSize = 16 * kMiB;
    const std::string body = GzipBody(kPlainSize);
    std::printf("gzip body: %zu bytes for %zu plain bytes\n", body.size(), kPlainSize);

    // Memory first, while the heap holds nothing else of size.
    {
        const std::size_t before = ranq::bench::CurrentResidentBytes();
        ranq::bench::ResetPeakResident();
        std::string output;
        const std::int32_t decoded = ranq::DecompressBody(body, output, true, kFetcherLimit);
        const double peak = static_cast<double>(ranq::bench::PeakResidentBytes() - before) / kMiB;
        if (decoded != static_cast<std::int32_t>(kPlainSize)) {
            std::printf("DecompressBody decoded %d bytes, expected %zu\n", decoded, kPlainSize);
            ranq::bench::ReportRatio("DecompressBody decodes the whole body", 0, Goal::AtLeast, 1);
        }
        // The output, one 64 KiB chunk, and the string's geometric growth: while a grown buffer takes
        // the old contents, both are alive, so the peak may reach twice the output (plus slack).
        ranq::bench::ReportMemory("DecompressBody 16 MiB peak above baseline", peak,
                                  2.0 * kPlainSize / kMiB + 1.0);
    }

    std::string output;
    const double ours = BestSeconds(
        [&] { benchmark::DoNotOptimize(ranq::DecompressBody(body, output, true, kFetcherLimit)); }, 5);
    const double reference = BestSeconds([&] { benchmark::DoNotOptimize(BareInflate(body, output)); }, 5);
    std::printf("inflate 16 MiB: ours %.2f ms, bare zlib loop %.2f ms\n", ours * 1e3, reference * 1e3);
    ranq::bench::ReportRatio("DecompressBody throughput ours / bare inflate", reference / ours, Goal::AtLeast,
                             0.9);
}

void BM_DigestOfBuffer1MiB(benchmark::State& state) {
    const std::string data = Pseudorandom(kMiB);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ranq::CMD5Checksum::DigestOfBuffer(data));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_DigestOfBuffer1MiB);

void BM_RequestToken(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(ranq::CMD5Checksum::DigestOfBuffer("1700000000"));
    }
}
BENCHMARK(BM_RequestToken);

void BM_HtmlUnescape1MiB(benchmark::State& state) {
    const std::string text = TextWithMatches(kMiB, 100000, "&amp;");
    std::string out;
    for (auto _ : state) {
        ranq::HtmlUnescape(text, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_HtmlUnescape1MiB);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ReportDecompression();
    ReportBombAtTheLimit();
    ReportLinearity();
    ReportDigest();
    return ranq::bench::FinishReport();
}
