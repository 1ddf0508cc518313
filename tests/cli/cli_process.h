// ranq-cli started as a real process by the tests: its output into files, an environment of the test's own.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ranq::test {

struct CliRun {
    std::vector<std::string> args;        // after the program's name
    std::string out;                      // the file stdout goes to
    std::string err;                      // the file stderr goes to
    std::vector<std::string> environment; // the whole environment, "NAME=value"
    std::optional<rlim_t> addressSpace;   // a limit of the address space in bytes, when given
};

// The environment of a test run: RANQ_STORE as given (the store never comes from beside the test
// binary), HOME in the test's directory and a plain PATH.
[[nodiscard]] std::vector<std::string> CliEnvironment(const std::string& store,
                                                      const std::filesystem::path& home);

// Starts ranq-cli; its process id, -1 when it could not start.
[[nodiscard]] pid_t SpawnCli(CliRun run);

// Waits for the process to end; its exit status, -1 when it did not exit normally.
[[nodiscard]] int WaitForExit(pid_t pid);

} // namespace ranq::test
