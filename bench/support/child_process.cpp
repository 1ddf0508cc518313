/*
 * Starts a benchmark's child program with posix_spawn, discards its stdout, sends its stderr to a
 * file, and waits for it with wait4 to collect wall time, CPU time, peak resident size and exit
 * status into a ChildRun. Callers build the environment with ProcessEnvironment, then pass it and
 * the arguments to RunChild. MakeWorkDir gives each benchmark its own temporary directory.
 */
#include "bench/support/child_process.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace ranq::bench {
namespace {

// The pointers point into the strings' buffers and end with the null that argv and envp need, so
// they stay valid only while the strings live unchanged.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

double Seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

} // namespace

ChildRun RunChild(std::vector<std::string> args, std::vector<std::string> environment,
                  const std::string& errFile) {
    ChildRun run;
    if (args.empty()) {
        return run;
    }
    const std::vector<char*> argv = Pointers(args);
    const std::vector<char*> envp = Pointers(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.empty() ? "/dev/null" : errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const auto began = std::chrono::steady_clock::now();
    // The clock starts before the spawn, so seconds includes the spawn itself; argv[0] is used as
    // a path, not looked up in PATH.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return run;
    }
    int status = 0;
    rusage usage{};
    // On failure, run is returned with status -1 and zero figures.
    if (::wait4(pid, &status, 0, &usage) != pid) {
        return run;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    run.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    // For example, 204800 KiB gives 200 MiB.
    run.peakMib = static_cast<double>(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB
    // A child ended by a signal counts as -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::vector<std::string> ProcessEnvironment(std::string_view leaveOut) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // This is a plain prefix test: leaveOut "FOO" drops both FOO=1 and FOOBAR=2.
        if (leaveOut.empty() || !std::string_view(*entry).starts_with(leaveOut)) {
            environment.emplace_back(*entry);
        }
    }
    return environment;
}

std::filesystem::path MakeWorkDir(const std::string& name) {
    std::string pattern = "/tmp/ranq-bench-" + name + "-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so pattern then names the new directory; any failure
    // ends the process.
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "cannot make a directory for the benchmark's files: %s\n", pattern.c_str());
        std::exit(1);
    }
    return pattern;
}

} // namespace ranq::bench
