// An advisory lock on a file beside the result store, so that two processes never use one store at once
// (each would save its own view of the list and the last save would silently drop the other's rows).
// The lock is flock(LOCK_EX) on "<store>.lock", which also holds the holder's PID as text for the message
// a second process gives. The lock goes with the object's open file description: it ends when the object
// is destroyed or the process ends, however it ends. The lock file itself stays: removing it would let a
// waiter lock a file that a third process no longer sees.
#pragma once

#include "util/file_descriptor.h"

#include <chrono>
#include <string>
#include <sys/types.h>

namespace ranq {

class StoreLock {
public:
    enum class State {
        Held,        // this object holds the lock
        Busy,        // another open file description held it for the whole wait
        Unavailable, // the lock file could not be opened or locked at all (see Error())
    };

    // Tries to take the lock on lockPath at once and then every few milliseconds until `wait` has passed.
    [[nodiscard]] static StoreLock Acquire(const std::string& lockPath, std::chrono::milliseconds wait);

    StoreLock() = default;
    ~StoreLock() = default;
    StoreLock(StoreLock&& other) noexcept;
    StoreLock& operator=(StoreLock&& other) noexcept;
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    [[nodiscard]] State GetState() const { return state_; }
    [[nodiscard]] bool Held() const { return state_ == State::Held; }
    // Busy: the PID the holder wrote into the lock file; 0 when it is not known.
    [[nodiscard]] pid_t Holder() const { return holder_; }
    // Unavailable: why, as the system said it.
    [[nodiscard]] const std::string& Error() const { return error_; }

private:
    FileDescriptor fd_; // held only while the lock is; closing it releases the lock
    State state_ = State::Unavailable;
    pid_t holder_ = 0;
    std::string error_;
};

// The lock file of a store: its name with ".lock" appended.
[[nodiscard]] std::string StoreLockPath(const std::string& storePath);

} // namespace ranq
