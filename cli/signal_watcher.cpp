#include "cli/signal_watcher.h"

#include "cli/exit_status.h"

#include <ctime>
#include <pthread.h>
#include <utility>

namespace ranq::cli {

SignalWatcher::SignalWatcher() {
    sigemptyset(&set_);
    for (const int watched : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored from the start stays ignored, as nohup and the shell's background jobs expect:
        // Linux would queue it while blocked, and the command would stop after all.
        struct sigaction current {};
        if (sigaction(watched, nullptr, &current) != 0 || current.sa_handler != SIG_IGN) {
            sigaddset(&set_, watched);
        }
    }
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
}

SignalWatcher::~SignalWatcher() {
    Stop();
}

void SignalWatcher::Watch(std::function<void()> stop) {
    thread_ = std::thread([this, stop = std::move(stop)] {
        const timespec tick{0, 100'000'000};
        while (!done_) {
            const int received = sigtimedwait(&set_, nullptr, &tick);
            if (received <= 0) {
                continue;
            }
            if (received == SIGHUP) {
                // The terminal has gone, and readers of our pipes may have gone with it: the last
                // messages must not end the program before it reports how it ended.
                std::signal(SIGPIPE, SIG_IGN);
            }
            int none = 0;
            first_.compare_exchange_strong(none, received);
            stop();
        }
    });
}

void SignalWatcher::Stop() {
    done_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

int SignalWatcher::InterruptedStatus() const {
    return first_ == SIGHUP ? kExitHangUp : kExitInterrupted;
}

} // namespace ranq::cli
