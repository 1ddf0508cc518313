#include "util/file_descriptor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace ranq {
namespace {

// Whether fd names an open descriptor of this process.
bool IsOpenDescriptor(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

struct Pipe {
    Pipe() {
        int fds[2] = {-1, -1};
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read.Reset(fds[0]);
        write.Reset(fds[1]);
    }
    FileDescriptor read;
    FileDescriptor write;
};

TEST(FileDescriptor, ClosesWhenItsOwnerGoes) {
    int raw = -1;
    {
        Pipe pipe;
        raw = pipe.read.get();
        EXPECT_TRUE(pipe.read.IsOpen());
        EXPECT_TRUE(IsOpenDescriptor(raw));
    }
    EXPECT_FALSE(IsOpenDescriptor(raw));
    const FileDescriptor none;
    EXPECT_FALSE(none.IsOpen());
    EXPECT_EQ(none.get(), -1);
}

TEST(FileDescriptor, MovesHandOverTheOneDescriptor) {
    Pipe pipe;
    const int raw = pipe.read.get();
    FileDescriptor moved(std::move(pipe.read));
    EXPECT_EQ(moved.get(), raw);
    EXPECT_FALSE(pipe.read.IsOpen()); // NOLINT(bugprone-use-after-move): the moved-from state is defined

    // Assigning closes what the target held before.
    const int other = pipe.write.get();
    moved = std::move(pipe.write);
    EXPECT_FALSE(IsOpenDescriptor(raw));
    EXPECT_EQ(moved.get(), other);
    moved = std::move(moved); // NOLINT: a self-move keeps the descriptor
    EXPECT_TRUE(IsOpenDescriptor(other));

    // Release gives it up unclosed; Reset and Close close it.
    const int released = moved.Release();
    EXPECT_FALSE(moved.IsOpen());
    EXPECT_TRUE(IsOpenDescriptor(released));
    moved.Reset(released);
    EXPECT_TRUE(moved.Close());
    EXPECT_FALSE(IsOpenDescriptor(released));
    EXPECT_TRUE(moved.Close()); // nothing held
}

TEST(FileDescriptor, WritesWholeAndReadsInPieces) {
    Pipe pipe;
    const std::string text(3000, 'r');
    ASSERT_TRUE(pipe.write.WriteAll(text.data(), text.size()));
    pipe.write.Reset();
    std::string got;
    char buffer[1024];
    for (ssize_t n = 0; (n = pipe.read.ReadSome(buffer, sizeof buffer)) > 0;) {
        got.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, text);
    EXPECT_EQ(pipe.read.ReadSome(buffer, sizeof buffer), 0);

    // A failed write and a failed read say so.
    const FileDescriptor closed;
    EXPECT_FALSE(closed.WriteAll("x", 1));
    EXPECT_EQ(closed.ReadSome(buffer, sizeof buffer), -1);
}

} // namespace
} // namespace ranq
