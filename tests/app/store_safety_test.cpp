// A store the workflow cannot use is never overwritten: whatever stands at the store path (an unreadable
// file, a directory, a device, a FIFO, a file over the size limit, a symbolic-link loop, a user's own
// file, a store another process holds), loading refuses it with a reason and every save of that session
// (the front end's and the worker's after a run) is refused too, leaving the path exactly as it was.
#include "app/result_store.h"
#include "app/run_workflow.h"
#include "app/store_lock.h"

#include "checks/check_url.h"
#include "tests/app/fake_ui.h"
#include "tests/support/enforced_permissions.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/service_simulator.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ranq {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeUi;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

const std::string kStoreText = "[RESULT]\r\nCOUNT=1\r\n[1]\r\nURL=kept.example\r\nGPR=7\r\n";

// What stands at a path, enough to see that nothing replaced, rewrote or removed it.
struct Snapshot {
    bool exists = false;
    mode_t mode = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modifiedNs = 0;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return {};
    }
    return Snapshot{true, info.st_mode, info.st_ino, info.st_size,
                    info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec};
}

// The names in a directory, to see that no lock or temporary file was left beside a device.
std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class StoreSafety : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim_.Start()); }

    std::unique_ptr<RunWorkflow> MakeWorkflow(FakeUi& ui, const std::string& path,
                                              bool replaceNonStoreFile = false) {
        RunWorkflow::Options options;
        options.storePath = path;
        options.makeEngine = [this] { return std::make_unique<CCheckUrl>(sim_.Hosts()); };
        options.replaceNonStoreFile = replaceNonStoreFile;
        options.storeLockWait = 200ms;
        return std::make_unique<RunWorkflow>(ui, std::move(options));
    }

    // A read-only session: a run's own save and the front end's save are both refused with a reason.
    static void ExpectNoSave(RunWorkflow& workflow, FakeUi& ui) {
        ui.SetAddress("new.example");
        workflow.OnAddScan();
        ASSERT_TRUE(workflow.WaitForWorker(60s));
        EXPECT_EQ(workflow.RowCount(), 1); // the session itself works
        EXPECT_NE(workflow.LastStoreError().find("not saved"), std::string::npos)
            << workflow.LastStoreError();
        EXPECT_FALSE(workflow.SaveResults());
        EXPECT_NE(workflow.LastStoreError().find(workflow.StoreProblem()), std::string::npos);
    }

    ServiceSimulator sim_{ServiceSimulator::Options{}};
    TempDir dir_;
};

struct UnusableStore {
    const char* name;
    // Puts the thing at the store path and returns the path; empty skips the case here.
    std::function<std::string(const TempDir&)> make;
    StoreLoad status;
    const char* reason; // a part of the problem text
    bool enforcePermissions = false;
};

class UnusableStoreTest : public StoreSafety, public ::testing::WithParamInterface<UnusableStore> {};

TEST_P(UnusableStoreTest, IsRefusedWithItsReasonAndNeverOverwritten) {
    const UnusableStore& c = GetParam();
    const std::string path = c.make(dir_);
    if (path.empty()) {
        GTEST_SKIP() << "cannot be made here";
    }
    const Snapshot before = Take(path);
    const bool outsideTheTemporaryDirectory = !path.starts_with(dir_.path().string());
    const fs::path parent = fs::path(path).parent_path();
    const std::vector<std::string> namesBefore = Names(parent);

    FakeUi ui;
    auto workflow = MakeWorkflow(ui, path);
    workflow->AddAddressRow("listed.example"); // a refused load leaves the list as it is
    StoreLoad status{};
    {
        test::EnforcedPermissions permissions;
        if (c.enforcePermissions && !permissions.Effective()) {
            GTEST_SKIP() << "file permissions cannot be enforced here";
        }
        status = workflow->LoadResults();
    }
    EXPECT_EQ(status, c.status);
    EXPECT_TRUE(workflow->StoreReadOnly());
    const std::string problem = workflow->StoreProblem();
    EXPECT_NE(problem.find(path), std::string::npos) << problem;
    EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
    ASSERT_EQ(workflow->RowCount(), 1);

    workflow->OnClearResults();
    ExpectNoSave(*workflow, ui);
    workflow.reset();
    EXPECT_EQ(Take(path), before);
    if (outsideTheTemporaryDirectory) {
        EXPECT_EQ(Names(parent), namesBefore); // no lock file or temporary file beside a device
    }
}

std::string MakeFifo(const TempDir& dir) {
    const std::string path = dir.File("RANQ.ini");
    return ::mkfifo(path.c_str(), 0644) == 0 ? path : std::string();
}

std::string MakeDevice(const char* device) {
    struct stat info {};
    const bool usable =
        ::stat(device, &info) == 0 && S_ISCHR(info.st_mode) && !fs::exists(std::string(device) + ".lock");
    return usable ? device : std::string();
}

const UnusableStore kUnusableStores[] = {
    {"UnreadableFile",
     [](const TempDir& dir) {
         const std::string path = dir.File("RANQ.ini");
         WriteFileBytes(path, kStoreText);
         ::chmod(path.c_str(), 0);
         return path;
     },
     StoreLoad::ReadFailed, "Permission denied", true},
    {"Directory",
     [](const TempDir& dir) {
         fs::create_directory(dir.File("RANQ.ini"));
         return dir.File("RANQ.ini");
     },
     StoreLoad::ReadFailed, "it is a directory"},
    {"Fifo", MakeFifo, StoreLoad::ReadFailed, "FIFO"},
    {"DevZero", [](const TempDir&) { return MakeDevice("/dev/zero"); }, StoreLoad::ReadFailed,
     "character device"},
    {"DevFull", [](const TempDir&) { return MakeDevice("/dev/full"); }, StoreLoad::ReadFailed,
     "character device"},
    {"OverTheSizeLimit",
     [](const TempDir& dir) {
         // Sparse: the size is there, the disk space is not.
         const std::string path = dir.File("RANQ.ini");
         WriteFileBytes(path, kStoreText);
         return ::truncate(path.c_str(), static_cast<off_t>(kStoreSizeLimit) + 1) == 0 ? path : std::string();
     },
     StoreLoad::ReadFailed, "larger than 1 GiB"},
    {"SymbolicLinkLoop",
     [](const TempDir& dir) {
         fs::create_symlink("loop-b", dir.File("RANQ.ini"));
         fs::create_symlink("RANQ.ini", dir.File("loop-b"));
         return dir.File("RANQ.ini");
     },
     StoreLoad::ReadFailed, "Too many levels of symbolic links"},
    {"LinkIntoALoop",
     [](const TempDir& dir) {
         fs::create_symlink("self", dir.File("self"));
         fs::create_symlink("self/RANQ.ini", dir.File("RANQ.ini"));
         return dir.File("RANQ.ini");
     },
     StoreLoad::ReadFailed, "Too many levels of symbolic links"},
    {"SomeoneElsesTextFile",
     [](const TempDir& dir) {
         WriteFileBytes(dir.File("notes.txt"), "shopping: milk, eggs\n[not a result section]\n");
         return dir.File("notes.txt");
     },
     StoreLoad::NotAStore, "no [RESULT] section"},
};

INSTANTIATE_TEST_SUITE_P(Cases, UnusableStoreTest, ::testing::ValuesIn(kUnusableStores),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreSafety, ASecondSessionOnAStoreInUseIsReadOnlyAndNamesTheHolder) {
    const std::string path = dir_.File("RANQ.ini");
    WriteFileBytes(path, kStoreText);
    FakeUi holderUi;
    auto holder = MakeWorkflow(holderUi, path);
    ASSERT_EQ(holder->LoadResults(), StoreLoad::Loaded);
    EXPECT_FALSE(holder->StoreReadOnly());

    FakeUi ui;
    auto second = MakeWorkflow(ui, path);
    EXPECT_EQ(second->LoadResults(), StoreLoad::InUse);
    EXPECT_EQ(second->RowCount(), 0);
    const std::string problem = second->StoreProblem();
    EXPECT_NE(problem.find("in use by process " + std::to_string(::getpid())), std::string::npos) << problem;
    const Snapshot before = Take(path);
    ExpectNoSave(*second, ui);
    EXPECT_EQ(Take(path), before);

    // The holder keeps saving; once it is gone the store is free again.
    holder->AddAddressRow("more.example");
    EXPECT_TRUE(holder->SaveResults());
    holder.reset();
    FakeUi thirdUi;
    auto third = MakeWorkflow(thirdUi, path);
    EXPECT_EQ(third->LoadResults(), StoreLoad::Loaded);
    EXPECT_EQ(third->RowCount(), 2);
}

TEST_F(StoreSafety, ATextFileIsTakenAsAnEmptyStoreOnlyWhenAskedTo) {
    const std::string path = dir_.File("notes.txt");
    WriteFileBytes(path, "my notes\n");
    FakeUi ui;
    auto workflow = MakeWorkflow(ui, path, /*replaceNonStoreFile=*/true);
    EXPECT_EQ(workflow->LoadResults(), StoreLoad::NoRows);
    EXPECT_FALSE(workflow->StoreReadOnly());
    workflow->AddAddressRow("a.example");
    ASSERT_TRUE(workflow->SaveResults());
    EXPECT_TRUE(ReadFileBytes(path).starts_with("[RESULT]\r\nCOUNT=1\r\n"));
    workflow.reset(); // lets go of the store

    // Without being asked: an empty file and a store whose section name differs in case are stores.
    for (const std::string text : {"", "[result]\r\nCOUNT=0\r\n", " [ Result ] \r\n"}) {
        SCOPED_TRACE(text);
        WriteFileBytes(path, text);
        FakeUi otherUi;
        auto other = MakeWorkflow(otherUi, path);
        EXPECT_EQ(other->LoadResults(), StoreLoad::NoRows);
        EXPECT_FALSE(other->StoreReadOnly());
    }
}

TEST_F(StoreSafety, LoadingRemovesOnlyTheTemporaryFilesOfDeadWriters) {
    // A PID that surely belongs to no process: a child that has exited and been reaped.
    const pid_t dead = ::fork();
    if (dead == 0) {
        ::_exit(0);
    }
    ASSERT_GT(dead, 0);
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    const std::string d = std::to_string(dead);
    const std::string live = std::to_string(::getpid());

    const std::string path = dir_.File("RANQ.ini");
    WriteFileBytes(path, kStoreText);
    const std::vector<std::string> stale = {"RANQ.ini.tmp-" + d + "-0", "RANQ.ini.tmp-" + d + "-17"};
    const std::vector<std::string> kept = {
        "RANQ.ini.tmp-" + live + "-3", // a live writer may be saving right now
        "RANQ.ini.tmp-" + d,           // not the writer's pattern
        "RANQ.ini.tmp-" + d + "-",     "RANQ.ini.tmp--0",
        "RANQ.ini.tmp-" + d + "-0x",   "RANQ.ini.tmp-0" + d + "-0",
        "RANQ.ini.tmp-+" + d + "-0",   "RANQ.ini.tmp-" + d + "-0.bak",
        "other.ini.tmp-" + d + "-0",   "xRANQ.ini.tmp-" + d + "-0",
        "RANQ.ini.TMP-" + d + "-0",    "RANQ.ini.lock",
    };
    for (const std::string& name : stale) {
        WriteFileBytes(dir_.File(name), "half a save");
    }
    for (const std::string& name : kept) {
        WriteFileBytes(dir_.File(name), "someone's file");
    }
    fs::create_directory(dir_.File("RANQ.ini.tmp-" + d + "-9")); // only regular files go
    fs::create_symlink(path, dir_.File("RANQ.ini.tmp-" + d + "-8"));

    FakeUi ui;
    auto workflow = MakeWorkflow(ui, path);
    ASSERT_EQ(workflow->LoadResults(), StoreLoad::Loaded);
    for (const std::string& name : stale) {
        EXPECT_FALSE(fs::exists(dir_.File(name))) << name;
    }
    for (const std::string& name : kept) {
        EXPECT_TRUE(fs::exists(dir_.File(name))) << name;
    }
    EXPECT_TRUE(fs::is_directory(dir_.File("RANQ.ini.tmp-" + d + "-9")));
    EXPECT_TRUE(fs::is_symlink(dir_.File("RANQ.ini.tmp-" + d + "-8")));
}

TEST_F(StoreSafety, ASaveThroughALinkReplacesItsTargetAndNeverALinkItCannotResolve) {
    const std::string target = dir_.File("real.ini");
    fs::create_symlink("real.ini", dir_.File("RANQ.ini"));
    const FileWriteResult through = WriteFileAtomically(dir_.File("RANQ.ini"), kStoreText);
    ASSERT_TRUE(through.ok) << through.error;
    EXPECT_TRUE(fs::is_symlink(dir_.File("RANQ.ini")));
    EXPECT_EQ(ReadFileBytes(target), kStoreText);

    fs::create_symlink("loop.ini", dir_.File("loop.ini"));
    const FileWriteResult looped = WriteFileAtomically(dir_.File("loop.ini"), kStoreText);
    EXPECT_FALSE(looped.ok);
    EXPECT_NE(looped.error.find("Too many levels of symbolic links"), std::string::npos) << looped.error;
    EXPECT_TRUE(fs::is_symlink(dir_.File("loop.ini")));
    EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"RANQ.ini", "loop.ini", "real.ini"}));
}

} // namespace
} // namespace ranq
