// What ranq-cli's commands exit with, and how they name a failure on stderr. A run whose figures are
// missing exits with RunExitCode's 3; a hang-up with 128 + SIGHUP.
#pragma once

#include <cstdio>
#include <string>

namespace ranq::cli {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1; // a file, list or history could not be read, written or fetched
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

// "ranq-cli: text" on stderr.
inline void Error(const std::string& text) {
    std::fprintf(stderr, "ranq-cli: %s\n", text.c_str());
}

} // namespace ranq::cli
