// The worker's path to the front end: forwards each call until the front end detaches, then drops it. A
// call holds the path while it runs, so once Detach() has returned no call of the worker is inside the
// front end and none will enter it. The front end's calls never wait for its UI thread (see check_ui.h),
// so Detach() waits at most for one short call.
#pragma once

#include "app/check_ui.h"

#include <mutex>

namespace ranq {

class WorkerUi {
public:
    explicit WorkerUi(CheckUi& target) : target_(target) {}
    WorkerUi(const WorkerUi&) = delete;
    WorkerUi& operator=(const WorkerUi&) = delete;

    // Runs call(front end) unless detached; false when it was dropped. A call may detach from inside
    // (a test's front end stopping the run from a status change, say).
    template <typename Call> bool Run(Call&& call) {
        const std::lock_guard lock(mutex_);
        if (detached_) {
            return false;
        }
        call(target_);
        return true;
    }

    void Detach() {
        const std::lock_guard lock(mutex_);
        detached_ = true;
    }
    [[nodiscard]] bool Detached() const {
        const std::lock_guard lock(mutex_);
        return detached_;
    }

private:
    CheckUi& target_;
    // Recursive: a front-end call made by the worker may itself detach, on the worker's thread.
    mutable std::recursive_mutex mutex_;
    bool detached_ = false;
};

} // namespace ranq
