/*
 * Starts ranq-cli as a child process with only the caller's environment, its stdout and stderr
 * truncated into files, and reads back its exit status. With an address-space limit the child is
 * forked so that the limit can be set before exec; otherwise posix_spawn starts it. Each pid that
 * SpawnCli returns is reaped by one WaitForExit call.
 */
#include "tests/cli/cli_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ranq::test {

namespace {

// Pointers to the texts, ended by a null pointer, as exec takes them; valid while texts lives.
std::vector<char*> ExecList(std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (std::string& text : texts) {
        list.push_back(text.data());
    }
    list.push_back(nullptr);
    return list;
}

} // namespace

std::vector<std::string> CliEnvironment(const std::string& store, const std::filesystem::path& home) {
    return {"RANQ_STORE=" + store, "HOME=" + home.string(), "PATH=/usr/bin:/bin"};
}

pid_t SpawnCli(CliRun run) {
    std::vector<std::string> all = {RANQ_CLI_PATH};
    all.insert(all.end(), run.args.begin(), run.args.end());
    // Both lists are built before fork, so the child needs no allocation between fork and exec.
    const std::vector<char*> argv = ExecList(all);
    const std::vector<char*> envp = ExecList(run.environment);
    pid_t pid = -1;
    if (run.addressSpace) {
        // posix_spawn cannot set a resource limit; between fork and exec only async-signal-safe calls.
        pid = ::fork();
        if (pid == 0) {
            // The soft and hard limits are the same, so the program cannot raise the limit again.
            const rlimit limit{*run.addressSpace, *run.addressSpace};
            ::setrlimit(RLIMIT_AS, &limit);
            ::dup2(::open(run.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            ::dup2(::open(run.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        // A failed fork returns -1 here, while a failed exec shows up later as exit status 127,
        // not -1.
        return pid;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, run.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, run.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int WaitForExit(pid_t pid) {
    int raw = 0;
    if (::waitpid(pid, &raw, 0) != pid) {
        return -1;
    }
    // A child killed by a signal gives -1, while one that catches SIGINT and exits with 130 gives
    // 130.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

} // namespace ranq::test
