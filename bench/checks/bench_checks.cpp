// Goals of the check engine: (1) ExtractValue with the Google pattern on a 1 MiB page costs at most
// twice a plain search for the same pieces; (2) a full row of ten queries against the in-process
// simulator costs at most 1.3 times ten plain libcurl GETs of the same URLs.
#include "bench/support/bench_report.h"
#include "checks/check_url.h"
#include "checks/extraction_pattern.h"
#include "checks/query_patterns.h"
#include "checks/toolbar_checksum.h"
#include "tools/simulator/service_simulator.h"
#include "util/md5_checksum.h"
#include "util/url_encoding.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using ranq::CCheckUrl;

// The fixed clock reading. The engine is built with a clock that returns it, and RowUrls turns the
// same value into its timestamp token, so the engine and the plain libcurl side request the same
// URLs.
constexpr std::int64_t kSeconds = 1262304000;
// The one address that every query in QueryRow is asked about; RowUrls builds it into the
// reference URLs the same way.
const std::string kAddress = "http://www.example.com/dir/page.html?x=1";

// Repeats a result-like filler until just under 1 MiB, then ends with the count line. Both
// extractors must scan almost the whole page before they reach "Results".
std::string MakePage() {
    std::string page;
    page.reserve((1U << 20) + 256);
    const std::string filler = "<div class=\"r\"><a href=\"/url?q=http://site.example/path\">A result title "
                               "about something</a><span>cached - similar pages</span></div>\n";
    // The loop stops before one more filler would pass 1,048,576 bytes. The 256 spare bytes
    // reserved above hold the closing line, so the string is never reallocated.
    while (page.size() + filler.size() < (1U << 20)) {
        page += filler;
    }
    // Both extractors must read "2,340,000" from this line, and main checks that they do before it
    // times anything.
    page += "<p>Results <b>1</b> - <b>10</b> of about <b>2,340,000</b> for <b>x</b></p>";
    return page;
}

// The same three pieces and the end marker, found with std::string::find, the value copied out.
std::string PlainFind(const std::string& page) {
    // Trace on the closing line: "Results" is 7 characters long, so the search for "of" starts
    // after it and finds "of about". "<b>" is then searched for 2 past that. The value starts 3
    // past "<b>" and runs up to the next "</b>", which gives "2,340,000".
    std::size_t at = page.find("Results");
    at = page.find("of", at + 7);
    at = page.find("<b>", at + 2);
    const std::size_t end = page.find("</b>", at + 3);
    return page.substr(at + 3, end - at - 3);
}

std::string Extract(const std::string& page) {
    std::string value;
    // Only the out-parameter is used; main compares it with the expected figure.
    ranq::ExtractValue(page, ranq::kGoogleCountPattern, value, 0, false);
    return value;
}

// The text is taken by value, so the in-place UrlEncode works on this copy, which is then
// returned.
std::string Encoded(std::string text) {
    ranq::UrlEncode(text, ranq::kQueryEncodeSet);
    return text;
}

// The URLs that the ten queries of one row request, composed independently of the engine.
std::vector<std::string> RowUrls(const std::string& hostPort) {
    // The MD5 digest of the decimal text of kSeconds. Every URL carries it as its timestamp.
    const std::string token = ranq::CMD5Checksum::DigestOfBuffer(std::to_string(kSeconds));
    const std::string base = "http://" + hostPort;
    const std::string site = "http://www.example.com";
    const std::string host = "www.example.com";
    const std::string tail = "&aq=f&aqi=&aql=&oq=&gs_rfai=&timestamp=" + token;
    // Ten URLs, one for each call in QueryRow. The first carries the toolbar checksum of the site;
    // the others carry the encoded host, the address, or the quoted address.
    return {
        base + "/search?client=navclient-auto&ch=" + ranq::ToolbarChecksum(site) +
            "&ie=UTF-8&oe=UTF-8&features=Rank&q=info:" + Encoded(site) + "&timestamp=" + token,
        base +
            "/data/"
            "+rJ583ko2716pB?cli=10&dat=snba&ver=7.0&cdt=alx_vw=20&wid=12206&act=00000000000&ss=1680x1050"
            "&bw=964&t=0&ttl=35371&vis=1&rq=4&url=" +
            Encoded(host),
        base + "/search?hl=en&newwindow=1&q=" + Encoded("site:" + host) + tail,
        base + "/search?hl=en&newwindow=1&q=" + Encoded("link:" + kAddress) + tail,
        base + "/search?hl=en&newwindow=1&safe=strict&q=" + Encoded(kAddress) +
            "&meta=&aq=f&aqi=g-c1g1&aql=&oq=&gs_rfai=&timestamp=" + token,
        base + "/search?hl=en&source=hp&q=" + Encoded("\"" + kAddress + "\"") +
            "&meta=&aq=f&aqi=g1&aql=&oq=&gs_rfai=&timestamp=" + token,
        base + "/s?wd=" + Encoded("site:" + host) + "&timestamp=" + token,
        base + "/s?wd=" + Encoded("link:" + kAddress) + "&timestamp=" + token,
        base + "/s?wd=" + Encoded(kAddress) + "&timestamp=" + token,
        base + "/s?wd=" + Encoded("\"" + kAddress + "\"") + "&timestamp=" + token,
    };
}

// The libcurl write callback. It appends size * count bytes to the std::string given through
// CURLOPT_WRITEDATA and returns that same count, because libcurl aborts the transfer on any other
// return value.
std::size_t Append(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Makes a fresh easy handle per URL and returns the total body bytes; main treats a total of zero
// as the simulator not answering.
std::size_t CurlRow(const std::vector<std::string>& urls) {
    std::size_t bytes = 0;
    for (const std::string& url : urls) {
        CURL* curl = curl_easy_init();
        std::string body;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        bytes += body.size();
    }
    return bytes;
}

// Sums the lengths of the ten answers, both to give DoNotOptimize a value and for main's zero
// check.
std::size_t QueryRow(const CCheckUrl& check) {
    std::size_t bytes = 0;
    bytes += check.GooglePageRank(kAddress).size();
    bytes += check.AlexaTrafficRank(kAddress).size();
    bytes += check.GoogleSiteCount(kAddress).size();
    bytes += check.GoogleLinkCount(kAddress).size();
    bytes += check.GoogleFuzzyCount(kAddress).size();
    bytes += check.GoogleExactCount(kAddress).size();
    bytes += check.BaiduSiteCount(kAddress).size();
    bytes += check.BaiduLinkCount(kAddress).size();
    bytes += check.BaiduFuzzyCount(kAddress).size();
    bytes += check.BaiduExactCount(kAddress).size();
    return bytes;
}

// Median seconds per call of each of two functions, measured in alternating rounds.
std::pair<double, double> MedianPair(const std::function<void()>& ours,
                                     const std::function<void()>& reference, int rounds, int callsPerRound) {
    // Each round times ours and then the reference back to back, so both see much the same machine
    // load. Each round's time is divided by callsPerRound, e.g. 20 calls in 0.01 s gives 0.0005 s
    // per call.
    std::vector<double> a;
    std::vector<double> b;
    for (int r = 0; r < rounds; ++r) {
        for (int which = 0; which < 2; ++which) {
            const auto& f = which == 0 ? ours : reference;
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < callsPerRound; ++i) {
                f();
            }
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            (which == 0 ? a : b).push_back(took.count() / callsPerRound);
        }
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    // The middle element after sorting: index 7 of 15 rounds. rounds must be at least 1, or the
    // vectors are empty.
    return {a[a.size() / 2], b[b.size() / 2]};
}

} // namespace

int main(int argc, char** argv) {
    // Must run before any easy handle is made; it is paired with curl_global_cleanup at the end.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::string page = MakePage();
    // If either extractor misses the figure, the two would be doing different work, so the run
    // stops here.
    if (Extract(page) != "2,340,000" || PlainFind(page) != "2,340,000") {
        std::fprintf(stderr, "bench_checks: the page does not give its figure\n");
        return 1;
    }
    ranq::ServiceSimulator simulator(ranq::ServiceSimulator::Options{});
    if (!simulator.Start()) {
        std::fprintf(stderr, "bench_checks: cannot start the simulator\n");
        return 1;
    }
    // The clock lambda always returns kSeconds, which keeps the engine's timestamps equal to
    // RowUrls'.
    const CCheckUrl check(simulator.Hosts(), [] { return kSeconds; });
    const std::vector<std::string> urls = RowUrls(simulator.HostPort());
    // One untimed row from each side, which also proves that the simulator answers both.
    if (QueryRow(check) == 0 || CurlRow(urls) == 0) {
        std::fprintf(stderr, "bench_checks: the simulator gives no answers\n");
        return 1;
    }

    // These registrations print per-operation times only; the goals are computed afterwards with
    // MedianPair.
    benchmark::RegisterBenchmark("ExtractValue/google_1MiB", [&](benchmark::State& state) {
        for (auto _ : state) {
            benchmark::DoNotOptimize(Extract(page));
        }
    });
    benchmark::RegisterBenchmark("PlainFind/google_1MiB", [&](benchmark::State& state) {
        for (auto _ : state) {
            benchmark::DoNotOptimize(PlainFind(page));
        }
    });
    // A row is ten exchanges with the simulator, so milliseconds are the readable unit.
    benchmark::RegisterBenchmark("QueryRow/simulator", [&](benchmark::State& state) {
        for (auto _ : state) {
            benchmark::DoNotOptimize(QueryRow(check));
        }
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("CurlRow/simulator", [&](benchmark::State& state) {
        for (auto _ : state) {
            benchmark::DoNotOptimize(CurlRow(urls));
        }
    })->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // 15 alternating rounds of 20 calls each. For example, 3 ms against 2 ms per call gives a
    // ratio of 1.5.
    const auto [extract, find] = MedianPair([&] { benchmark::DoNotOptimize(Extract(page)); },
                                            [&] { benchmark::DoNotOptimize(PlainFind(page)); }, 15, 20);
    ranq::bench::ReportRatio("checks.extract_value_vs_find", extract / find, ranq::bench::Goal::AtMost, 2.0);

    // Only 10 calls per round, since each call is a whole row. For example, 12 ms against 10 ms
    // gives 1.2.
    const auto [row, curlRow] = MedianPair([&] { benchmark::DoNotOptimize(QueryRow(check)); },
                                           [&] { benchmark::DoNotOptimize(CurlRow(urls)); }, 15, 10);
    ranq::bench::ReportRatio("checks.query_row_vs_curl", row / curlRow, ranq::bench::Goal::AtMost, 1.3);

    simulator.Stop();
    curl_global_cleanup();
    // The exit status comes from FinishReport.
    return ranq::bench::FinishReport();
}
