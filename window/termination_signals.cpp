#include "window/termination_signals.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace ranq {
namespace {

// Logging out or shutting down (SIGTERM), Ctrl+C in the starting terminal (SIGINT) and closing that
// terminal or ssh session (SIGHUP) all end the program the way Exit does.
constexpr std::array<int, 3> kTerminationSignals = {SIGTERM, SIGINT, SIGHUP};

// The signal handler can reach nothing but plain globals: the write end of the pipe, and the handlers
// to put back. Only one CTerminationSignals owns them at a time.
std::atomic<int> g_writeFd{-1};
int g_readFd = -1;
std::array<struct sigaction, kTerminationSignals.size()> g_previous{};
std::atomic<bool> g_taken{false};

extern "C" void OnTerminationSignal(int signalNumber) {
    const int savedErrno = errno;
    const int fd = g_writeFd.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signalNumber);
        // A full pipe already holds a pending request; losing this byte loses nothing.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

bool MakePipe(std::array<int, 2>& fds) {
    if (::pipe(fds.data()) != 0) {
        return false;
    }
    for (const int fd : fds) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return true;
}

} // namespace

CTerminationSignals::CTerminationSignals(QObject* parent) : QObject(parent) {}

CTerminationSignals::~CTerminationSignals() {
    if (!installed_) {
        return;
    }
    for (std::size_t i = 0; i < kTerminationSignals.size(); ++i) {
        ::sigaction(kTerminationSignals[i], &g_previous[i], nullptr);
    }
    notifier_.reset();
    const int writeFd = g_writeFd.exchange(-1);
    ::close(writeFd);
    ::close(g_readFd);
    g_readFd = -1;
    g_taken = false;
}

bool CTerminationSignals::Install() {
    if (installed_ || g_taken.exchange(true)) {
        return false;
    }
    std::array<int, 2> fds{-1, -1};
    if (!MakePipe(fds)) {
        g_taken = false;
        return false;
    }
    g_readFd = fds[0];
    g_writeFd = fds[1];

    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kTerminationSignals.size(); ++i) {
        // A signal ignored from the start stays ignored, as nohup and the shell's background jobs expect.
        ::sigaction(kTerminationSignals[i], nullptr, &g_previous[i]);
        if (g_previous[i].sa_handler != SIG_IGN) {
            ::sigaction(kTerminationSignals[i], &action, nullptr);
        }
    }

    notifier_ = std::make_unique<QSocketNotifier>(g_readFd, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { OnPipeReadable(); });
    installed_ = true;
    return true;
}

void CTerminationSignals::OnPipeReadable() {
    unsigned char byte = 0;
    int last = 0;
    while (::read(g_readFd, &byte, 1) == 1) {
        last = byte;
    }
    if (last != 0) {
        emit terminationRequested(last);
    }
}

} // namespace ranq
