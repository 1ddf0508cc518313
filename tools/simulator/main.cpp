// ranq-simulator: answers for the outside services and the figure sources on a loopback port until
// interrupted.
#include "tools/simulator/service_simulator.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <pthread.h>

namespace {

// Goes to stdout for --help and to stderr after a bad argument.
void PrintUsage(std::FILE* to) {
    std::fputs(
        "usage: ranq-simulator [--port N] [--gzip | --deflate] [--latency MS] [--fail-rate P] [--redirect]\n"
        "                      [--block SERVICE[:KIND][,...]] [--hang SERVICE[,...]] [--openpagerank-key "
        "KEY]\n"
        "  --port N        port on 127.0.0.1 (0, the default, picks a free one)\n"
        "  --gzip          gzip-encode every answer\n"
        "  --deflate       deflate-encode (zlib) every answer\n"
        "  --latency MS    wait MS milliseconds before every answer (0..60000)\n"
        "  --fail-rate P   answer a share P (0..1) of the requests with 500\n"
        "  --redirect      answer every request first with a redirect\n"
        "  --block LIST    these services refuse automated queries; KIND is redirect, page, 403, 429\n"
        "                  or 503 (default: the service's usual refusal)\n"
        "  --hang LIST     these services accept every query and never answer\n"
        "  --openpagerank-key KEY\n"
        "                  the key the Open PageRank stand-in takes (default: ranq-simulator-key)\n"
        "  SERVICE is google-toolbar, google, baidu, alexa-data or alexa\n",
        to);
}

bool ParseInt(const char* text, long low, long high, int& out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The whole text must be a decimal integer within [low, high], so "12x" and "" fail. An
    // overflowing value comes back clamped by strtol and then fails the range test.
    if (end == text || *end != '\0' || value < low || value > high) {
        return false;
    }
    out = static_cast<int>(value);
    return true;
}

bool ParseRate(const char* text, double& out) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // The negated range test also rejects NaN, since every comparison with NaN is false.
    if (end == text || *end != '\0' || !(value >= 0.0 && value <= 1.0)) {
        return false;
    }
    out = value;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    ranq::ServiceSimulator::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Checked before argv[++i], so a flag given last fails instead of reading past argv.
        const bool hasValue = i + 1 < argc;
        bool ok = true;
        if (arg == "--gzip") {
            options.gzip = true;
        } else if (arg == "--deflate") {
            options.deflate = true;
        } else if (arg == "--redirect") {
            options.redirect = true;
        } else if (arg == "--port") {
            ok = hasValue && ParseInt(argv[++i], 0, 65535, options.port);
        } else if (arg == "--latency") {
            ok = hasValue && ParseInt(argv[++i], 0, 60000, options.latencyMs);
        } else if (arg == "--fail-rate") {
            ok = hasValue && ParseRate(argv[++i], options.failRate);
        } else if (arg == "--block") {
            ok = hasValue && ranq::ParseBlockList(argv[++i], options.block);
        } else if (arg == "--hang") {
            ok = hasValue && ranq::ParseServiceList(argv[++i], options.hang);
        } else if (arg == "--openpagerank-key") {
            // An empty key is refused. i advances only on success, so the error names the flag
            // itself.
            ok = hasValue && *argv[i + 1] != '\0';
            if (ok) {
                options.openPageRankKey = argv[++i];
            }
        } else if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            return 0;
        } else {
            ok = false;
        }
        if (!ok) {
            // For flags that took a value, i has already advanced, so the bad value itself is
            // printed.
            std::fprintf(stderr, "ranq-simulator: bad argument: %s\n", argv[i]);
            PrintUsage(stderr);
            return 2;
        }
    }

    // Signals are taken by sigwait below, not by whichever server thread they happen to hit.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // This must come before Start: threads created afterwards inherit the blocked mask, so none of
    // them receives these signals.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    ranq::ServiceSimulator simulator(options);
    if (!simulator.Start()) {
        // With --port 0 this prints 0, not the port that was tried.
        std::fprintf(stderr, "ranq-simulator: cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }
    // HostPort reports the actual address, including the port picked when 0 was asked for.
    std::printf("listening on %s\n", simulator.HostPort().c_str());
    // Flushed at once so a process reading a pipe sees the line without waiting for exit.
    std::fflush(stdout);

    int received = 0;
    // Blocks until SIGINT, SIGTERM or SIGHUP arrives; which one it was is not used.
    sigwait(&stopSignals, &received);
    simulator.Stop();
    return 0;
}
