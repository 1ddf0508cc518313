// Tests that change the process (a private mount namespace, a file-size limit, another user) run in a
// forked child, so nothing outside it ever sees the change.
#pragma once

#include "util/file_descriptor.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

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

// In the child: a disk of 256 KiB, a tmpfs mounted at directory in a private mount namespace. False where
// namespaces or mounts are not permitted.
inline bool MountSmallDisk(const std::filesystem::path& directory) {
    return PrivateMountNamespace() &&
           ::mount("tmpfs", directory.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") == 0;
}

// Writes the file until its disk takes no more, so that not even a small file fits beside it.
inline void FillDisk(const std::filesystem::path& file) {
    const FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    const std::string block(4096, 'f');
    while (fd.IsOpen() && fd.WriteAll(block.data(), block.size())) {
    }
}

// In the child: past 64 KiB a write fails (EFBIG) just as it does on a full disk (ENOSPC), for any user
// and any kernel. False when the limit cannot be set.
inline bool LimitFileSize() {
    std::signal(SIGXFSZ, SIG_IGN); // the write then fails instead of killing the process
    const rlimit limit{64 << 10, 64 << 10};
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

} // namespace ranq::test
