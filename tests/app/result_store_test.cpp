/*
 * Checks the result store's text format and its file handling through three small adapters. Load
 * gathers the rows that ReadResultStore reports, along with its status. Cells fills the URL and
 * GPR slots. Save feeds WriteResultStore from a vector by turning its 1-based column into a
 * 0-based cell index. FormatResultStore is held to an exact CRLF layout, and a save followed by a
 * load must keep every value and resave to the same bytes. The reader is probed with loosely
 * written files, COUNT values, binary input, oversized input and bad paths, and the writer with
 * failed saves, file modes, leftover files, links and paths that are not regular files.
 */
#include "app/result_store.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ranq {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// One row as the reader reports it: the section's number as text, plus its cells.
struct LoadedRow {
    std::string number;
    StoredCells cells;
};

// Rows are kept in the order the callback hands them over, and they are returned even when the
// status is not Loaded.
std::pair<StoreLoad, std::vector<LoadedRow>> Load(const std::string& path) {
    std::vector<LoadedRow> rows;
    const StoreLoad status = ReadResultStore(path, [&](std::string_view number, const StoredCells& cells) {
        rows.push_back({std::string(number), cells});
    });
    return {status, rows};
}

// URL goes in cell 0 and GPR in cell 1; every other cell stays empty.
StoredCells Cells(const std::string& url, const std::string& gpr = "") {
    StoredCells cells;
    cells[0] = url;
    cells[1] = gpr;
    return cells;
}

// WriteResultStore asks for cells by row and by a column counted from 1, so column 1 (URL) reads
// index 0.
FileWriteResult Save(const std::string& path, const std::vector<StoredCells>& rows) {
    return WriteResultStore(path, rows.size(), [&](std::size_t row, int column) {
        return rows[row][static_cast<std::size_t>(column) - 1];
    });
}

// Each line ends in CRLF, and sections are numbered from 1. Every key is written even when its
// value is empty, in the fixed order URL, GPR, APR, then the G and B keys.
TEST(ResultStore, SavesTheExactLayout) {
    StoredCells first = Cells("a.com", "3");
    first[2] = "12,345";
    // Row 0 takes its values from first; row 1 has only a URL, so its other ten keys come out
    // empty.
    const std::string text = FormatResultStore(2, [&](std::size_t row, int column) {
        return row == 0 ? first[static_cast<std::size_t>(column) - 1]
                        : std::string(column == 1 ? "b.org" : "");
    });
    EXPECT_EQ(text, "[RESULT]\r\nCOUNT=2\r\n"
                    "[1]\r\nURL=a.com\r\nGPR=3\r\nAPR=12,345\r\nGSite=\r\nGLink=\r\nGS1=\r\nGS2=\r\n"
                    "BSite=\r\nBLink=\r\nBS1=\r\nBS2=\r\n"
                    "[2]\r\nURL=b.org\r\nGPR=\r\nAPR=\r\nGSite=\r\nGLink=\r\nGS1=\r\nGS2=\r\n"
                    "BSite=\r\nBLink=\r\nBS1=\r\nBS2=\r\n");
    // With zero rows the callback is never called, so an empty one is enough, and only the header
    // is written.
    EXPECT_EQ(FormatResultStore(0, {}), "[RESULT]\r\nCOUNT=0\r\n");
}

TEST(ResultStore, RoundTripKeepsEveryValue) {
    TempDir dir;
    const std::string path = dir.File("RANQ.ini");
    // The values have blanks at both ends, quotes, '=' and non-ASCII bytes, so the round trip
    // proves the reader neither trims, unquotes nor splits them at a later '='.
    std::vector<StoredCells> rows = {Cells(" padded ", "1,234"), Cells("\"q\"uoted\""), Cells("a=b"),
                                     Cells("\xD6\xD0\xCE\xC4.cn")};
    // Every cell of row 2 differs from the others. Cell 0 becomes "a=b0" first, and the later
    // cells build on that: cell 1 is "a=b01" and cell 10 is "a=b010".
    for (std::size_t i = 0; i < 11; ++i) {
        rows[2][i] = rows[2][0] + std::to_string(i);
    }
    ASSERT_TRUE(Save(path, rows).ok);
    const auto [status, loaded] = Load(path);
    ASSERT_EQ(status, StoreLoad::Loaded);
    ASSERT_EQ(loaded.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Section numbers are the 1-based row positions, so row 0 is reported as "1".
        EXPECT_EQ(loaded[i].number, std::to_string(i + 1));
        EXPECT_EQ(loaded[i].cells, rows[i]);
    }
    // Saving what was loaded gives the same bytes.
    const std::string before = ReadFileBytes(path);
    std::vector<StoredCells> again;
    for (const auto& r : loaded) {
        again.push_back(r.cells);
    }
    // Writing the loaded cells back must reproduce the file byte for byte.
    ASSERT_TRUE(Save(path, again).ok);
    EXPECT_EQ(ReadFileBytes(path), before);
}

// Section and key names are matched without regard to case, and LF-only line ends are accepted.
TEST(ResultStore, LoadsFilesOfThePlatformWriter) {
    TempDir dir;
    const std::string path = dir.File("RANQ.ini");
    // Blank lines, blanks around '=', lower-case names, LF-only lines, a section without URL, sections
    // out of order and beyond COUNT.
    WriteFileBytes(path, "[result]\r\ncount = 4\r\n\r\n[3]\nurl = c.net\nGPR=5\n\n"
                         "[1]\r\nURL=a.com\r\nGSite=1,234\r\n[2]\r\nGPR=9\r\n[5]\r\nURL=e.com\r\n");
    const auto [status, rows] = Load(path);
    ASSERT_EQ(status, StoreLoad::Loaded);
    // Rows come back in section-number order, not in file order. [2] has no URL and is dropped,
    // and [5] lies beyond COUNT=4 and is ignored.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].number, "1");
    EXPECT_EQ(rows[0].cells[0], "a.com");
    // GSite is the fourth key, so it lands in cell 3.
    EXPECT_EQ(rows[0].cells[3], "1,234");
    EXPECT_EQ(rows[1].number, "3"); // the gap stays in column 0
    EXPECT_EQ(rows[1].cells[0], "c.net");
    EXPECT_EQ(rows[1].cells[1], "5");
}

// COUNT alone decides how many sections are read. Missing, zero, negative or non-numeric values
// all give NoRows, and an empty file gives NoRows too, not NotAStore.
TEST(ResultStore, CountDecidesWhetherAnythingLoads) {
    struct Case {
        const char* text;
        StoreLoad status;
        std::size_t rows;
    };
    // COUNT=2000000000 yields only the three sections present. "[01]" and "[+2]" are not taken as
    // sections 1 and 2. A last line cut off without CRLF still gives its value.
    const Case cases[] = {
        {"[RESULT]\r\nCOUNT=0\r\n[1]\r\nURL=a\r\n", StoreLoad::NoRows, 0},
        {"[RESULT]\r\nCOUNT=-3\r\n[1]\r\nURL=a\r\n", StoreLoad::NoRows, 0},
        {"[RESULT]\r\nCOUNT=abc\r\n[1]\r\nURL=a\r\n", StoreLoad::NoRows, 0},
        {"[1]\r\nURL=a\r\n", StoreLoad::NotAStore, 0}, // no "RESULT" section: not a store at all
        {"[result]\r\n[1]\r\nURL=a\r\n", StoreLoad::NoRows, 0},
        {"[RESULT]\r\nCOUNT=1\r\n[1]\r\nURL=a\r\n[2]\r\nURL=b\r\n", StoreLoad::Loaded, 1},
        {"[RESULT]\r\nCOUNT=2000000000\r\n[1]\r\nURL=a\r\n[2]\r\nURL=b\r\n[1999999999]\r\nURL=z\r\n",
         StoreLoad::Loaded, 3},
        {"[RESULT]\r\nCOUNT=3\r\n[01]\r\nURL=a\r\n[+2]\r\nURL=b\r\n", StoreLoad::Loaded, 0},
        {"[RESULT]\r\nCOUNT=2\r\n[1]\r\nURL=a\r\n[2]\r\nURL=tru", StoreLoad::Loaded, 2}, // truncated
        {"", StoreLoad::NoRows, 0},
    };
    TempDir dir;
    const std::string path = dir.File("RANQ.ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteFileBytes(path, c.text);
        const auto [status, rows] = Load(path);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(rows.size(), c.rows);
    }
}

// Any status but ReadFailed is accepted for the binary bytes; only a defined answer is required.
TEST(ResultStore, BinaryAndHugeFilesGiveADefinedResult) {
    TempDir dir;
    const std::string path = dir.File("RANQ.ini");
    std::string binary;
    for (int i = 0; i < 100000; ++i) {
        binary += static_cast<char>((i * 7919) & 0xFF);
    }
    WriteFileBytes(path, binary);
    EXPECT_NE(Load(path).first, StoreLoad::ReadFailed);

    // 10 << 20 is 10,485,760 bytes of 'x' in one value.
    std::string huge = "[RESULT]\r\nCOUNT=1\r\n[1]\r\nURL=" + std::string(10 << 20, 'x') + "\r\n";
    WriteFileBytes(path, huge);
    const auto [status, rows] = Load(path);
    ASSERT_EQ(rows.size(), 1u);
    // The oversized value still loads, but it is cut to kStoreValueLimit bytes.
    EXPECT_EQ(rows[0].cells[0].size(), kStoreValueLimit);
}

// A missing file and a missing directory both count as Missing. Naming a directory itself fails
// the read.
TEST(ResultStore, MissingFileLoadsNothingAndADirectoryIsRefused) {
    TempDir dir;
    EXPECT_EQ(Load(dir.File("absent.ini")).first, StoreLoad::Missing);
    EXPECT_EQ(Load(dir.File("no/such/dir/RANQ.ini")).first, StoreLoad::Missing);
    EXPECT_EQ(Load(dir.path().string()).first, StoreLoad::ReadFailed);
}

// Root ignores the directory's write bit, so the failure could not happen and the test is skipped.
TEST(ResultStore, AFailedSaveKeepsThePreviousFile) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only directories";
    }
    TempDir dir;
    const std::string sub = dir.File("store");
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    const std::string path = sub + "/RANQ.ini";
    ASSERT_TRUE(Save(path, {Cells("kept.com")}).ok);
    const std::string before = ReadFileBytes(path);
    // With 0555 on its directory no entry can be made or replaced there, so the save must fail,
    // report a message and leave the old bytes. The mode is restored right after the save so the
    // directory can be cleaned up.
    ASSERT_EQ(::chmod(sub.c_str(), 0555), 0);
    const FileWriteResult result = Save(path, {Cells("lost.com")});
    ::chmod(sub.c_str(), 0755);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(ReadFileBytes(path), before);
}

// The old contents are longer than the new ones, and the file has a mode that is not the default.
TEST(ResultStore, SaveReplacesWithoutLeavingTemporaryFiles) {
    TempDir dir;
    const std::string path = dir.File("RANQ.ini");
    WriteFileBytes(path, "old and longer contents that must go entirely");
    ::chmod(path.c_str(), 0640);
    ASSERT_TRUE(Save(path, {Cells("a")}).ok);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The replaced file keeps its 0640 mode.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Exactly one directory entry remains, so the save left no temporary file beside the store.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
        1);
}

// The link is relative, so it resolves inside dir.
TEST(ResultStore, SaveThroughALinkReplacesItsTarget) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "data");
    const std::string target = dir.File("data/RANQ.ini");
    const std::string link = dir.File("RANQ.ini");
    WriteFileBytes(target, "old");
    std::filesystem::create_symlink("data/RANQ.ini", link);
    ASSERT_TRUE(Save(link, {Cells("a")}).ok);
    // The link itself survives; it is the target whose contents change.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(Load(link).second.size(), 1u);
    EXPECT_EQ(Load(target).second.size(), 1u);

    // A dangling link names the file to create.
    const std::string dangling = dir.File("dangling.ini");
    std::filesystem::create_symlink("data/new.ini", dangling);
    ASSERT_TRUE(Save(dangling, {Cells("b")}).ok);
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_EQ(Load(dir.File("data/new.ini")).second.size(), 1u);
}

// A directory and a FIFO are both refused, and each is left as the type it was.
TEST(ResultStore, SaveRefusesToReplaceWhatIsNotAFile) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "folder");
    EXPECT_FALSE(Save(dir.File("folder"), {Cells("a")}).ok);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "folder"));
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(Save(fifo, {Cells("a")}).ok);
    EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);
}

} // namespace
} // namespace ranq
