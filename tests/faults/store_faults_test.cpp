// The result store and the CSV export when the disk is full, the directory is read-only, or the
// process is killed in the middle of a save: a failed write is reported and the previous store stays
// whole.
//
// Tests run as root here, where permission bits do not stop writes. A read-only directory is then made
// for real in a child process with a private mount namespace (a read-only bind mount of the directory
// onto itself), and a full disk with a tiny private tmpfs; where namespaces are not permitted, the
// read-only case falls back on a directory of /proc and the full-disk case on the file-size limit. Both
// mounts live only as long as the child, so nothing outside the test ever sees them.
#include "app/list_io.h"
#include "app/result_store.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "util/file_descriptor.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace ranq {
namespace {

namespace fs = std::filesystem;
using Table = std::vector<StoredCells>;

// A store of `rows` rows whose cells all carry `tag`, so two tables never share a row.
Table MakeTable(std::size_t rows, const std::string& tag) {
    Table table(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        table[r][0] = "http://www." + tag + std::to_string(r) + ".example.com/";
        for (std::size_t c = 1; c < table[r].size(); ++c) {
            table[r][c] = std::to_string(r * 1000 + c) + ",0" + tag;
        }
    }
    return table;
}

FileWriteResult Save(const std::string& path, const Table& table) {
    return WriteResultStore(path, table.size(), [&table](std::size_t row, int column) {
        return table[row][static_cast<std::size_t>(column - 1)];
    });
}

Table Load(const std::string& path) {
    Table table;
    ReadResultStore(path, [&table](std::string_view, const StoredCells& cells) { table.push_back(cells); });
    return table;
}

// Names in the directory other than the store itself (a temporary file left behind, for instance).
std::vector<std::string> OtherEntries(const fs::path& dir, const std::string& keep) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name != "RANQ.ini" && name != keep) {
            names.push_back(name);
        }
    }
    return names;
}

using test::FillDisk;
using test::kChildUnsupported;
using test::LimitFileSize;
using test::MountSmallDisk;
using test::PrivateMountNamespace;
using test::RunInChild;

// Exit codes of the child processes below, besides kChildUnsupported.
enum ChildExit : int {
    kChildPassed = 0,
    kChildSetupFailed = 10,
    kChildWriteSucceeded = 11, // the write that had to fail did not
    kChildStoreDamaged = 12,   // the previous store did not load whole
    kChildLeftovers = 13,      // a temporary file stayed behind
    kChildNoError = 14,        // failed without saying why
};

// The common check once the directory of `path` can no longer take the store `next`.
int ExpectRefusedSave(const std::string& path, const Table& previous, const Table& next,
                      const std::string& keep = {}) {
    const FileWriteResult result = Save(path, next);
    if (result.ok) {
        return kChildWriteSucceeded;
    }
    if (result.error.empty()) {
        return kChildNoError;
    }
    if (Load(path) != previous) {
        return kChildStoreDamaged;
    }
    if (!OtherEntries(fs::path(path).parent_path(), keep).empty()) {
        return kChildLeftovers;
    }
    return kChildPassed;
}

const Table& SmallTable() {
    static const Table table = MakeTable(3, "old");
    return table;
}

const Table& BigTable() {
    static const Table table = MakeTable(20000, "new"); // a few MB of store text
    return table;
}

// ---- full disk -----------------------------------------------------------------------------------------

TEST(FullDisk, CsvExportToDevFullReportsTheFailure) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    const Table table = MakeTable(2000, "csv");
    const CsvWriteResult result = WriteCsvFile("/dev/full", table.size(), [&table](std::size_t row) {
        std::array<std::string, kColumnCount> cells;
        cells[0] = std::to_string(row + 1);
        std::copy(table[row].begin(), table[row].end(), cells.begin() + 1);
        return cells;
    });
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error, "");
}

// The store itself is never pointed at /dev/full: an atomic save renames its new file over the target,
// which for a device node would replace the node. A disk that is really full is a tiny tmpfs instead.
TEST(FullDisk, StoreSaveOnFullTmpfsFailsAndKeepsThePreviousStore) {
    const test::TempDir temp;
    const fs::path mountPoint = temp.path() / "small";
    fs::create_directory(mountPoint);
    const int code = RunInChild([&mountPoint] {
        if (!MountSmallDisk(mountPoint)) {
            return kChildUnsupported;
        }
        const std::string path = (mountPoint / "RANQ.ini").string();
        if (!Save(path, SmallTable()).ok) {
            return static_cast<int>(kChildSetupFailed);
        }
        // Fill what is left, so that not even a small store would fit.
        FillDisk(mountPoint / "filler");
        return ExpectRefusedSave(path, SmallTable(), BigTable(), "filler");
    });
    if (code == kChildUnsupported) {
        GTEST_SKIP() << "no private mount namespace; FileSizeLimit covers the failing write";
    }
    EXPECT_EQ(code, kChildPassed);
}

// The same failing write for any user and any kernel: past RLIMIT_FSIZE a write fails (EFBIG) just
// as it does on a full disk (ENOSPC).
TEST(FullDisk, StoreSaveBeyondTheFileSizeLimitFailsAndKeepsThePreviousStore) {
    const test::TempDir temp;
    const std::string path = temp.File("RANQ.ini");
    ASSERT_TRUE(Save(path, SmallTable()).ok);
    const int code = RunInChild([&path] {
        if (!LimitFileSize()) {
            return static_cast<int>(kChildSetupFailed);
        }
        return ExpectRefusedSave(path, SmallTable(), BigTable());
    });
    EXPECT_EQ(code, kChildPassed);
    EXPECT_EQ(Load(path), SmallTable());
}

// ---- read-only directory ------------------------------------------------------------------------------

TEST(ReadOnlyDirectory, StoreSaveFailsAndKeepsThePreviousStore) {
    const test::TempDir temp;
    const fs::path dir = temp.path() / "store";
    fs::create_directory(dir);
    const std::string path = (dir / "RANQ.ini").string();
    ASSERT_TRUE(Save(path, SmallTable()).ok);

    if (::geteuid() != 0) {
        // Permission bits stop everyone but root.
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(ExpectRefusedSave(path, SmallTable(), BigTable()), kChildPassed);
        fs::permissions(dir, fs::perms::owner_all);
        return;
    }
    const int code = RunInChild([&dir, &path] {
        if (!PrivateMountNamespace() || ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            return kChildUnsupported;
        }
        return ExpectRefusedSave(path, SmallTable(), BigTable());
    });
    if (code != kChildUnsupported) {
        EXPECT_EQ(code, kChildPassed);
        EXPECT_EQ(Load(path), SmallTable());
        return;
    }
    // No namespaces: /proc takes no new files, not even from root. There is no previous store there.
    const FileWriteResult result = Save("/proc/self/RANQ.ini", BigTable());
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error, "");
    EXPECT_TRUE(Load("/proc/self/RANQ.ini").empty());
}

// ---- killed in the middle of a save -------------------------------------------------------------------

// Discards the events queued so far on a non-blocking inotify descriptor.
void DrainEvents(int fd) {
    alignas(inotify_event) char buffer[4096];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
}

// Blocks until the watched directory gets a new entry.
void WaitForCreation(int fd) {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR) {
            return;
        }
        if (::read(fd, buffer, sizeof buffer) > 0) {
            return;
        }
    }
}

TEST(KilledDuringSave, TheStoreLoadsAsOneCompleteSave) {
    const test::TempDir temp;
    const std::string path = temp.File("RANQ.ini");
    const Table first = MakeTable(15000, "a");
    const Table second = MakeTable(15000, "b");
    std::random_device seedSource;
    const unsigned seed = seedSource();
    SCOPED_TRACE("kill moments seeded with " + std::to_string(seed));
    std::mt19937 random(seed);

    // Watches the store's directory for new files (each save creates its temporary file there).
    const FileDescriptor watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_GE(watch.get(), 0);
    ASSERT_GE(::inotify_add_watch(watch.get(), temp.path().c_str(), IN_CREATE), 0);
    int interruptedSaves = 0;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[0]);
            // Saves the two tables in turn until killed; tells the parent once the first is on disk.
            for (unsigned n = 0;; ++n) {
                if (!Save(path, n % 2 == 0 ? first : second).ok) {
                    ::_exit(1);
                }
                if (n == 0) {
                    const char byte = 1;
                    (void)!::write(ready[1], &byte, 1);
                    ::close(ready[1]);
                }
            }
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        // Most of a save is spent building the text; the kill aims at the file work, from the moment the
        // next temporary file appears to a little after its rename.
        DrainEvents(watch.get());
        WaitForCreation(watch.get());
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself: a save failed";

        const Table loaded = Load(path);
        EXPECT_TRUE(loaded == first || loaded == second) << "the store holds " << loaded.size() << " rows";
        // A temporary file left behind means the kill came in the middle of a save.
        for (const std::string& name : OtherEntries(temp.path(), {})) {
            ++interruptedSaves;
            fs::remove(temp.path() / name);
        }
    }
    std::printf("killed in the middle of a save: %d of 8 rounds\n", interruptedSaves);
}

} // namespace
} // namespace ranq
