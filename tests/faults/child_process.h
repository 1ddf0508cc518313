// Fault tests that change the process (a private mount namespace, a file-size limit) run in a forked
// child, so nothing outside it ever sees the change.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace ranq::test {

// Exit code of a child that cannot make the change it needs here (no namespaces, for instance).
inline constexpr int kChildUnsupported = 77;

// Runs body in a forked child and returns its exit code (-1 when it did not exit normally).
inline int RunInChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(body());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// In the child: a mount namespace of its own whose changes no other process sees.
inline bool PrivateMountNamespace() {
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

} // namespace ranq::test
