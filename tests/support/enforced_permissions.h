// Makes file mode bits bind the calling thread even when the tests run as root, so that a file of mode 000
// really cannot be opened: while an EnforcedPermissions lives, the thread's effective capabilities lack
// CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH. Capabilities belong to each thread, so other threads keep
// theirs; the destructor restores the previous set. For a user other than root it changes nothing.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ranq::test {

class EnforcedPermissions {
public:
    EnforcedPermissions() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0; // the calling thread
        if (::syscall(SYS_capget, &header_, saved_) != 0) {
            return;
        }
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
        active_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~EnforcedPermissions() {
        if (active_) {
            ::syscall(SYS_capset, &header_, saved_);
        }
    }
    EnforcedPermissions(const EnforcedPermissions&) = delete;
    EnforcedPermissions& operator=(const EnforcedPermissions&) = delete;

    // Whether mode bits now stop this thread: always for other users, for root once the capabilities
    // were dropped.
    [[nodiscard]] bool Effective() const { return ::geteuid() != 0 || active_; }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};

} // namespace ranq::test
