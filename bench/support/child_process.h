// Programs the benchmarks run as child processes, timed and measured as a whole, and the benchmarks'
// working directories.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ranq::bench {

struct ChildRun {
    int status = -1;    // its exit status; -1 when it could not start or did not exit
    double seconds = 0; // wall time from start to end
    double cpuSeconds = 0;
    double peakMib = 0; // peak resident size
};

// Runs args[0] with args, stdout thrown away, stderr into errFile (thrown away when empty), and waits for
// it to end.
[[nodiscard]] ChildRun RunChild(std::vector<std::string> args, std::vector<std::string> environment,
                                const std::string& errFile = {});

// This process's environment, without the entries that start with leaveOut when it is given.
[[nodiscard]] std::vector<std::string> ProcessEnvironment(std::string_view leaveOut = {});

// A new directory of the benchmark's own, /tmp/ranq-bench-NAME-XXXXXX.
[[nodiscard]] std::filesystem::path MakeWorkDir(const std::string& name);

} // namespace ranq::bench
