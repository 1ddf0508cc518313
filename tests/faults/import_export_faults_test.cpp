// The CSV export when the disk is full or the target is a device or a pipe: a failed export is reported
// and leaves the previous CSV whole; a device or a pipe is written in place, never replaced.
//
// A full disk is a tiny tmpfs in a child's private mount namespace, or, for any user and any kernel, the
// file-size limit (past RLIMIT_FSIZE a write fails with EFBIG just as it does with ENOSPC).
#include "app/list_io.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace ranq {
namespace {

namespace fs = std::filesystem;
using test::FillDisk;
using test::kChildUnsupported;
using test::LimitFileSize;
using test::MountSmallDisk;
using test::RunInChild;

using Row = std::array<std::string, kColumnCount>;

std::vector<Row> MakeRows(std::size_t count, const std::string& tag) {
    std::vector<Row> rows(count);
    for (std::size_t r = 0; r < count; ++r) {
        rows[r][0] = std::to_string(r + 1);
        rows[r][1] = "http://www." + tag + std::to_string(r) + ".example.com/";
        for (std::size_t c = 2; c < rows[r].size(); ++c) {
            rows[r][c] = std::to_string(r * 1000 + c) + ",0";
        }
    }
    return rows;
}

CsvWriteResult Export(const std::string& path, const std::vector<Row>& rows) {
    return WriteCsvFile(path, rows.size(), [&rows](std::size_t row) { return rows[row]; });
}

// The exact CSV the rows make.
std::string CsvOf(const std::vector<Row>& rows) {
    std::string text(CsvHeaderLine());
    for (const Row& row : rows) {
        text += FormatCsvRow(row);
    }
    return text;
}

const std::vector<Row>& OldRows() {
    static const std::vector<Row> rows = MakeRows(3, "old");
    return rows;
}

const std::vector<Row>& BigRows() {
    static const std::vector<Row> rows = MakeRows(20000, "new"); // about 2 MB of CSV
    return rows;
}

enum ChildExit : int {
    kChildPassed = 0,
    kChildSetupFailed = 10,
    kChildWriteSucceeded = 11, // the export that had to fail did not
    kChildCsvDamaged = 12,     // the previous CSV is not what it was
    kChildLeftovers = 13,      // a temporary file stayed behind
    kChildNoError = 14,        // failed without saying why
};

// Once the directory of path cannot take the big CSV: the export fails, says why, and leaves the old one.
int ExpectRefusedExport(const std::string& path, const std::string& keep = {}) {
    const CsvWriteResult result = Export(path, BigRows());
    if (result.ok) {
        return kChildWriteSucceeded;
    }
    if (result.error.empty()) {
        return kChildNoError;
    }
    if (test::ReadFileBytes(path) != CsvOf(OldRows())) {
        return kChildCsvDamaged;
    }
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name != fs::path(path).filename() && name != keep) {
            return kChildLeftovers;
        }
    }
    return kChildPassed;
}

TEST(CsvExportFaults, FullTmpfsKeepsThePreviousCsvWhole) {
    const test::TempDir temp;
    const fs::path mountPoint = temp.path() / "small";
    fs::create_directory(mountPoint);
    const int code = RunInChild([&mountPoint] {
        if (!MountSmallDisk(mountPoint)) {
            return kChildUnsupported;
        }
        const std::string path = (mountPoint / "RANQ.csv").string();
        if (!Export(path, OldRows()).ok) {
            return static_cast<int>(kChildSetupFailed);
        }
        FillDisk(mountPoint / "filler");
        return ExpectRefusedExport(path, "filler");
    });
    if (code == kChildUnsupported) {
        GTEST_SKIP() << "no private mount namespace; BeyondTheFileSizeLimit covers the failing write";
    }
    EXPECT_EQ(code, kChildPassed);
}

TEST(CsvExportFaults, BeyondTheFileSizeLimitKeepsThePreviousCsvWhole) {
    const test::TempDir temp;
    const std::string path = temp.File("RANQ.csv");
    ASSERT_TRUE(Export(path, OldRows()).ok);
    const int code = RunInChild([&path] {
        if (!LimitFileSize()) {
            return static_cast<int>(kChildSetupFailed);
        }
        return ExpectRefusedExport(path);
    });
    EXPECT_EQ(code, kChildPassed);
    EXPECT_TRUE(test::ReadFileBytes(path) == CsvOf(OldRows())); // not printed: 2 MB on a failure
}

// A device cannot be replaced: /dev/full is written in place, its failure reported, and it stays the
// device it was (an export renamed over it would have replaced the node).
TEST(CsvExportFaults, DevFullReportsTheFailureAndStaysADevice) {
    struct stat before {};
    if (::stat("/dev/full", &before) != 0 || !S_ISCHR(before.st_mode)) {
        GTEST_SKIP() << "no /dev/full";
    }
    const CsvWriteResult result = Export("/dev/full", BigRows());
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error, "");
    struct stat after {};
    ASSERT_EQ(::stat("/dev/full", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, before.st_rdev);
}

// A pipe (a FIFO, or /dev/stdout on a pipe) takes the CSV as it is written and stays a pipe.
TEST(CsvExportFaults, APipeIsWrittenInPlace) {
    const test::TempDir temp;
    const std::string fifo = temp.File("out.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto received = std::async(std::launch::async, [&fifo] { return test::ReadFileBytes(fifo); });
    const std::vector<Row> rows = MakeRows(500, "pipe");
    EXPECT_TRUE(Export(fifo, rows).ok);
    EXPECT_EQ(received.get(), CsvOf(rows));
    struct stat info {};
    ASSERT_EQ(::stat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(fs::directory_iterator(temp.path())->path().filename(), "out.fifo"); // nothing beside it
}

// A directory is neither replaced nor written into.
TEST(CsvExportFaults, ADirectoryIsRefused) {
    const test::TempDir temp;
    const CsvWriteResult result = Export(temp.path().string(), OldRows());
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error, "");
    EXPECT_TRUE(fs::is_directory(temp.path()));
}

} // namespace
} // namespace ranq
