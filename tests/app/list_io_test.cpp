#include "app/list_io.h"

#include "app/ansi_text.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ranq {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;
using Lines = std::vector<std::string>;

TEST(ImportText, SplitsLikeTheLineReader) {
    struct Case {
        std::string text;
        Lines expected;
    };
    const Case cases[] = {
        {"a\r\nA\nb\n\n", {"a", "A", "b"}}, // duplicates are the caller's business
        {"  blanks kept\t\r\n", {"  blanks kept\t"}},
        {"cut\rrest of line\nnext", {"cut", "next"}}, // a CR ends the address; no final newline
        {"", {}},
        {"\n\r\n\n", {}},
        {std::string("nul\0after\n", 10), {"nul"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SplitImportText(c.text), c.expected);
    }
}

TEST(ImportText, LongLinesComeInPiecesOfTheLimit) {
    const std::string text =
        std::string(kImportPieceLimit * 2 + 5, 'x') + "\n" + std::string(kImportPieceLimit, 'y') + "\n";
    const Lines lines = SplitImportText(text);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].size(), kImportPieceLimit);
    EXPECT_EQ(lines[1].size(), kImportPieceLimit);
    EXPECT_EQ(lines[2], "xxxxx");
    EXPECT_EQ(lines[3], std::string(kImportPieceLimit, 'y')); // its LF alone is the next, empty piece
}

TEST(ImportFile, ReadsAnsiAndBomMarkedUtf8) {
    TempDir dir;
    WriteFileBytes(dir.File("ansi.txt"), "\xD6\xD0\xCE\xC4.cn\r\n");
    WriteFileBytes(dir.File("utf8.txt"), "\xEF\xBB\xBF\xE4\xB8\xAD\xE6\x96\x87.cn\r\n");
    EXPECT_EQ(ReadImportFile(dir.File("ansi.txt")), Lines{"\xD6\xD0\xCE\xC4.cn"});
    EXPECT_EQ(ReadImportFile(dir.File("utf8.txt")), Lines{"\xD6\xD0\xCE\xC4.cn"});
    EXPECT_EQ(ReadImportFile(dir.File("missing.txt")), std::nullopt);
    EXPECT_EQ(ReadImportFile(dir.path().string()), std::nullopt);
    std::string tenMiB(10 << 20, 'z');
    WriteFileBytes(dir.File("big.txt"), tenMiB);
    const auto big = ReadImportFile(dir.File("big.txt"));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->size(), (tenMiB.size() + kImportPieceLimit - 1) / kImportPieceLimit);
}

TEST(Csv, HeaderIsGbk) {
    EXPECT_EQ(CsvHeaderLine(), "Id \xD0\xF2\xBA\xC5,Url \xCD\xF8\xD6\xB7,Google \xC6\xC0\xBC\xB6,Alexa "
                               "\xC5\xC5\xC3\xFB,Google \xCA\xD5\xC2\xBC,Google \xC1\xB4\xBD\xD3,Google "
                               "\xC4\xA3\xBA\xFD,Google \xBE\xAB\xC8\xB7,Baidu \xCA\xD5\xC2\xBC,Baidu "
                               "\xC1\xB4\xBD\xD3,Baidu \xC4\xA3\xBA\xFD,Baidu \xBE\xAB\xC8\xB7\r\n");
}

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
    const auto row = [](std::size_t) { return std::array<std::string, kColumnCount>{"1", "a"}; };
    EXPECT_TRUE(WriteCsvFile(dir.File("out.csv"), 1, row).ok);
    EXPECT_EQ(ReadFileBytes(dir.File("out.csv")), std::string(CsvHeaderLine()) + "1,\"a\",,,,,,,,,,\r\n");
    EXPECT_TRUE(WriteCsvFile(dir.File("empty.csv"), 0, row).ok);
    EXPECT_EQ(ReadFileBytes(dir.File("empty.csv")), std::string(CsvHeaderLine()));
    const CsvWriteResult missing = WriteCsvFile(dir.File("no/such/dir/out.csv"), 1, row);
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.error.empty());
}

TEST(AnsiText, CaseFoldingLeavesTrailBytesAlone) {
    EXPECT_TRUE(EqualsIgnoringAnsiCase("Example.COM", "example.com"));
    EXPECT_TRUE(EqualsIgnoringAnsiCase("\xA3\xC1", "\xA3\xE1")); // full-width A / a
    // 0x81 0x41 and 0x81 0x61 are two different characters whose trail bytes look like 'A' and 'a'.
    EXPECT_FALSE(EqualsIgnoringAnsiCase("\x81\x41", "\x81\x61"));
    EXPECT_EQ(AnsiPrefixLength("ab\xD6\xD0", 3), 2u);
    EXPECT_EQ(AnsiPrefixLength("ab\xD6\xD0", 4), 4u);
}

} // namespace
} // namespace ranq
