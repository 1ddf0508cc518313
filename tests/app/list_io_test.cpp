/*
 * Checks the CSV export and the double-byte text helpers. Header and rows are compared against
 * exact bytes, and whole files are written to a new path, an empty list, an unreachable directory
 * and a symbolic link. Comparison and prefix cutting must respect two-byte characters. Files live
 * in a temporary directory per test and are read back byte for byte.
 */
#include "app/list_io.h"

#include "app/ansi_text.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

namespace ranq {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

TEST(Csv, HeaderIsGbk) {
    EXPECT_EQ(CsvHeaderLine(), "Id \xD0\xF2\xBA\xC5,Url \xCD\xF8\xD6\xB7,Google \xC6\xC0\xBC\xB6,Alexa "
                               "\xC5\xC5\xC3\xFB,Google \xCA\xD5\xC2\xBC,Google \xC1\xB4\xBD\xD3,Google "
                               "\xC4\xA3\xBA\xFD,Google \xBE\xAB\xC8\xB7,Baidu \xCA\xD5\xC2\xBC,Baidu "
                               "\xC1\xB4\xBD\xD3,Baidu \xC4\xA3\xBA\xFD,Baidu \xBE\xAB\xC8\xB7\r\n");
}

// Cells past those given become empty fields, so every row has the header's field count. Unquoted
// cells lose their commas, as "12,345" becomes 12345. A cell with a quote or line break is quoted
// with its quotes doubled, and the second cell is quoted in every case.
TEST(Csv, RowsKeepOneRecordEach) {
    struct Case {
        std::array<std::string, kColumnCount> cells;
        std::string expected;
    };
    const Case cases[] = {
        {{"1", "abc", "3", "12,345"}, "1,\"abc\",3,12345,,,,,,,,\r\n"},
        {{"2", "a,b", "1,2,3"}, "2,\"a,b\",123,,,,,,,,,\r\n"},
        {{"3", "say \"hi\""}, "3,\"say \"\"hi\"\"\",,,,,,,,,,\r\n"},
        {{"4", "x", "li\"ne\r\nbreak"}, "4,\"x\",\"li\"\"ne\r\nbreak\",,,,,,,,,\r\n"},
        {{"5", "\xD6\xD0\xCE\xC4"}, "5,\"\xD6\xD0\xCE\xC4\",,,,,,,,,,\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(FormatCsvRow(c.cells), c.expected);
    }
}

TEST(Csv, WriteReportsFilesThatCannotBeCreated) {
    TempDir dir;
    // The row callback ignores its index; with a count of 0 the file holds the header alone.
    const auto row = [](std::size_t) { return std::array<std::string, kColumnCount>{"1", "a"}; };
    EXPECT_TRUE(WriteCsvFile(dir.File("out.csv"), 1, row).ok);
    EXPECT_EQ(ReadFileBytes(dir.File("out.csv")), std::string(CsvHeaderLine()) + "1,\"a\",,,,,,,,,,\r\n");
    EXPECT_TRUE(WriteCsvFile(dir.File("empty.csv"), 0, row).ok);
    EXPECT_EQ(ReadFileBytes(dir.File("empty.csv")), std::string(CsvHeaderLine()));
    // Only the failure and a non-empty message are checked, not their wording.
    const CsvWriteResult missing = WriteCsvFile(dir.File("no/such/dir/out.csv"), 1, row);
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.error.empty());
}

// A CSV reached through a symbolic link is replaced where the link points; the link stays a link.
TEST(Csv, ReplacesTheFileBehindALink) {
    TempDir dir;
    const auto row = [](std::size_t) { return std::array<std::string, kColumnCount>{"1", "a"}; };
    WriteFileBytes(dir.File("real.csv"), "old contents");
    std::filesystem::create_symlink("real.csv", dir.File("link.csv"));
    EXPECT_TRUE(WriteCsvFile(dir.File("link.csv"), 1, row).ok);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.csv")));
    EXPECT_EQ(ReadFileBytes(dir.File("real.csv")), std::string(CsvHeaderLine()) + "1,\"a\",,,,,,,,,,\r\n");
}

TEST(AnsiText, CaseFoldingLeavesTrailBytesAlone) {
    EXPECT_TRUE(EqualsIgnoringAnsiCase("Example.COM", "example.com"));
    EXPECT_TRUE(EqualsIgnoringAnsiCase("\xA3\xC1", "\xA3\xE1")); // full-width A / a
    // 0x81 0x41 and 0x81 0x61 are two different characters whose trail bytes look like 'A' and 'a'.
    EXPECT_FALSE(EqualsIgnoringAnsiCase("\x81\x41", "\x81\x61"));
    // A limit of 3 would cut the two-byte character after "ab", so the prefix stops at 2; a limit
    // of 4 holds it whole.
    EXPECT_EQ(AnsiPrefixLength("ab\xD6\xD0", 3), 2u);
    EXPECT_EQ(AnsiPrefixLength("ab\xD6\xD0", 4), 4u);
}

} // namespace
} // namespace ranq
