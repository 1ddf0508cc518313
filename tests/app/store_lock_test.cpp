// The store's advisory lock between two open file descriptions of one lock file, as two processes have.
#include "app/store_lock.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace ranq {
namespace {

using namespace std::chrono_literals;
using test::ReadFileBytes;
using test::TempDir;

TEST(StoreLock, ASecondDescriptionWaitsThenSeesTheHolderUntilTheFirstLetsGo) {
    TempDir dir;
    // The lock file is the store path with ".lock" added.
    const std::string path = StoreLockPath(dir.File("RANQ.ini"));
    EXPECT_EQ(path, dir.File("RANQ.ini.lock"));

    // With a zero wait the lock is tried only once; once held, the file holds the holder's PID and
    // a newline.
    StoreLock first = StoreLock::Acquire(path, 0ms);
    ASSERT_EQ(first.GetState(), StoreLock::State::Held) << first.Error();
    EXPECT_EQ(ReadFileBytes(path), std::to_string(::getpid()) + "\n");

    const auto before = std::chrono::steady_clock::now();
    // A second open of the same file in this process must wait the whole 200 ms, then report Busy
    // and give the holder's PID as read from the file.
    const StoreLock second = StoreLock::Acquire(path, 200ms);
    EXPECT_GE(std::chrono::steady_clock::now() - before, 200ms); // it waited before giving up
    EXPECT_EQ(second.GetState(), StoreLock::State::Busy);
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(second.Holder(), ::getpid());

    // Moving keeps the one lock; destroying its owner releases it.
    StoreLock moved = std::move(first);
    EXPECT_TRUE(moved.Held());
    EXPECT_FALSE(first.Held()); // NOLINT(bugprone-use-after-move): a moved-from lock holds nothing
    EXPECT_EQ(StoreLock::Acquire(path, 0ms).GetState(), StoreLock::State::Busy);
    // Assigning an empty lock destroys the held one, so the next attempt holds at once.
    moved = StoreLock();
    const StoreLock third = StoreLock::Acquire(path, 0ms);
    EXPECT_EQ(third.GetState(), StoreLock::State::Held);
}

TEST(StoreLock, AWaiterTakesTheLockWhenTheHolderLetsGoDuringItsWait) {
    TempDir dir;
    const std::string path = dir.File("RANQ.ini.lock");
    // The holder lives in a unique_ptr so that another thread can destroy it while the main thread
    // is still waiting.
    auto holder = std::make_unique<StoreLock>(StoreLock::Acquire(path, 0ms));
    ASSERT_TRUE(holder->Held());
    std::thread release([&holder] {
        std::this_thread::sleep_for(100ms);
        holder.reset();
    });
    // The holder lets go after about 100 ms, well within the 5 s wait, so the waiter must end up
    // holding the lock rather than report Busy.
    const StoreLock waiter = StoreLock::Acquire(path, 5s);
    release.join();
    EXPECT_TRUE(waiter.Held());
}

TEST(StoreLock, ALockFileThatCannotBeMadeIsUnavailableWithItsReason) {
    TempDir dir;
    // The parent directories do not exist, so the lock file cannot be made: the state is
    // Unavailable, not Busy, and the error gives the reason.
    const StoreLock lock = StoreLock::Acquire(dir.File("no/such/dir/RANQ.ini.lock"), 0ms);
    EXPECT_EQ(lock.GetState(), StoreLock::State::Unavailable);
    EXPECT_FALSE(lock.Error().empty());
}

} // namespace
} // namespace ranq
