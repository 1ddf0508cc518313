// The command line of ranq-cli.
#pragma once

#include "checks/sources/source_catalog.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ranq::cli {

struct CliOptions {
    std::vector<std::string> addresses; // as given (UTF-8)
    std::optional<std::string> importFile;
    std::optional<std::string> storeFile;
    std::optional<std::string> csvFile;
    std::vector<std::pair<std::string, std::string>> hosts; // NAME, HOST[:PORT] in order given
    bool rescan = false;
    bool force = false; // --store may name a non-empty file that is not a result store, and replace it
    bool simulate = false;
    bool quiet = false;
    // --timeout: how long one query may take, in seconds (1 to 600); unset: the settings file's value.
    std::optional<int> timeoutSeconds;
    bool noSkip = false; // --no-skip: ask a service even after it stopped answering in this run
    bool json = false;   // --json: print the list as JSON instead of the table
    // --jobs: rows checked at once (1 to 64); unset: the settings file's value, else 1.
    std::optional<int> jobs;
    // --per-service: queries to one service host under way at once (1 to 64); unset: the settings file's.
    std::optional<int> perService;
    // --gap: least milliseconds between query starts to one service host (0 to 60000); unset: the
    // settings file's, else the default gap.
    std::optional<int> gapMs;
    // --sources LIST: the figure sources of this run (an empty list or "none": none); unset: the settings
    // file's Sources.
    std::optional<std::vector<SourceId>> sources;
    bool csvExtended = false; // --csv-extended: --csv writes every column, UTF-8
    bool help = false;
    bool version = false;
};

inline constexpr int kMinTimeoutSeconds = 1;
inline constexpr int kMaxTimeoutSeconds = 600;
inline constexpr int kMaxJobs = 64;
inline constexpr int kMaxPerService = 64;
inline constexpr int kMaxGapMs = 60'000;

struct ParseResult {
    std::optional<CliOptions> options; // empty on a usage error
    std::string error;                 // what was wrong
};

[[nodiscard]] ParseResult ParseCommandLine(const std::vector<std::string>& args);
[[nodiscard]] std::string UsageText();

} // namespace ranq::cli
