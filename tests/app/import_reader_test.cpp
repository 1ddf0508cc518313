// The import file reader: the line rules over a real file read in chunks, the encoding decision, the
// refusal of files that are not regular or too large, lines the store cannot keep, and a stop.
#include "app/import_reader.h"
#include "app/utf8_to_gbk.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace ranq {
namespace {

using Kind = ImportEntry::Kind;
using test::TempDir;
using test::WriteFileBytes;

struct Read {
    bool opened = false;
    ImportReport report;
    std::vector<ImportEntry> entries;
};

Read ReadAll(const std::string& path, ImportReader::StopCheck stop = {}) {
    Read read;
    ImportReader reader(std::move(stop));
    read.opened = reader.Open(path, read.report);
    if (read.opened) {
        ImportEntry entry;
        while (reader.Next(entry)) {
            read.entries.push_back(entry);
        }
        reader.Finish(read.report);
    }
    return read;
}

// What a reader must hand out, as text: "line:address" for an address, "line:!long" and "line:!gbk" for
// refusals.
std::vector<std::string> Describe(const std::vector<ImportEntry>& entries) {
    std::vector<std::string> out;
    for (const ImportEntry& e : entries) {
        const std::string line = std::to_string(e.line) + ":";
        out.push_back(line + (e.kind == Kind::Address   ? e.address
                              : e.kind == Kind::TooLong ? std::string("!long")
                                                        : std::string("!gbk")));
    }
    return out;
}

Read ReadText(const std::string& text) {
    static int n = 0;
    static const TempDir dir;
    const std::string path = dir.File("list" + std::to_string(++n) + ".txt");
    WriteFileBytes(path, text);
    return ReadAll(path);
}

using Lines = std::vector<std::string>;

TEST(ImportReader, LinesFollowTheImportRules) {
    struct Case {
        std::string text;
        Lines expected;
    };
    const Case cases[] = {
        {"a\r\nA\nb\n\n", {"1:a", "2:A", "3:b"}}, // duplicates are the caller's business
        {"  blanks kept\t\r\n", {"1:  blanks kept\t"}},
        {"cut\rrest of line\nnext", {"1:cut", "2:next"}}, // a CR ends the address; no final newline
        {"", {}},
        {"\n\r\n\n", {}},
        {std::string("nul\0after\n", 10), {"1:nul"}},
        {std::string(4094, 'k') + "\n" + std::string(4095, 'l') + "\n",
         {"1:" + std::string(4094, 'k'), "2:!long"}},
        // A line longer than a piece comes in pieces that keep its number; its LF alone is an empty piece.
        {std::string(kImportPieceLimit * 2 + 5, 'x') + "\n" + std::string(kImportPieceLimit, 'y') + "\nz",
         {"1:!long", "1:!long", "1:xxxxx", "2:!long", "3:z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        const Read read = ReadText(c.text);
        ASSERT_TRUE(read.opened) << read.report.error;
        EXPECT_EQ(Describe(read.entries), c.expected);
        EXPECT_EQ(read.report.failure, ImportFailure::None);
        EXPECT_FALSE(read.report.stopped);
    }
}

// The same rules written the plainest way, byte by byte over the whole text (GBK: no conversion).
Lines ReferenceLines(const std::string& text) {
    Lines lines;
    std::size_t line = 1;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::string piece;
        const std::size_t number = line;
        while (pos < text.size() && piece.size() < kImportPieceLimit) {
            piece += text[pos++];
            if (piece.back() == '\n') {
                ++line;
                break;
            }
        }
        piece = piece.substr(0, piece.find_first_of(std::string("\r\n\0", 3)));
        if (!piece.empty()) {
            lines.push_back(std::to_string(number) + ":" + (piece.size() > 4094 ? "!long" : piece));
        }
    }
    return lines;
}

// Lines of every length, across many 64 KiB chunks: the streaming reader hands out what the plain
// rule gives for the whole text at once.
TEST(ImportReader, ChunkBoundariesChangeNothing) {
    std::mt19937 random(12345);
    std::string text = "\xFF\n"; // not UTF-8: read byte for byte
    const char alphabet[] = "ab\r\n\n\n \t\x81\xD6";
    while (text.size() < 600'000) {
        const std::size_t length = random() % 8 == 0 ? random() % 20'000 : random() % 40;
        for (std::size_t i = 0; i < length; ++i) {
            text += alphabet[random() % (sizeof alphabet - 1)];
        }
        text += '\n';
    }
    const Read read = ReadText(text);
    ASSERT_TRUE(read.opened);
    EXPECT_EQ(read.report.encoding, ImportEncoding::Gbk);
    EXPECT_EQ(Describe(read.entries), ReferenceLines(text));
}

TEST(ImportReader, TheWholeFileDecidesItsEncoding) {
    const std::string zhongwenUtf8 = "\xE4\xB8\xAD\xE6\x96\x87"; // 中文
    const std::string zhongwenGbk = "\xD6\xD0\xCE\xC4";
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        std::string name;
        std::string text;
        ImportEncoding encoding;
        Lines expected;
    };
    // 1 MiB of lines between the first line and a byte that is not UTF-8.
    std::string lateByte = zhongwenUtf8 + "\n";
    Lines lateByteLines = {"1:" + zhongwenUtf8};
    for (int i = 0; i < 1024; ++i) {
        lateByte += std::string(1024, 'a') + "\n";
        lateByteLines.push_back(std::to_string(i + 2) + ":" + std::string(1024, 'a'));
    }
    lateByte += "\xFF\n";
    lateByteLines.push_back("1026:\xFF");
    const Case cases[] = {
        {"GBK", zhongwenGbk + ".cn\r\n", ImportEncoding::Gbk, {"1:" + zhongwenGbk + ".cn"}},
        {"ASCII", "a.example\r\n", ImportEncoding::Gbk, {"1:a.example"}},
        {"UTF-8 without a mark", zhongwenUtf8 + ".cn\n", ImportEncoding::Utf8, {"1:" + zhongwenGbk + ".cn"}},
        {"UTF-8 with a mark",
         bom + zhongwenUtf8 + ".cn\r\n",
         ImportEncoding::Utf8,
         {"1:" + zhongwenGbk + ".cn"}},
        // A single byte that is not UTF-8, however far into the file, makes the whole file GBK.
        {"UTF-8 until a late byte", lateByte, ImportEncoding::Gbk, lateByteLines},
        // Characters GBK lacks (an emoji, a Thai letter) refuse their line; the others are read.
        {"UTF-8 beyond GBK",
         zhongwenUtf8 + "\n\xF0\x9F\x98\x80.cn\nok\n\xE0\xB8\x81\n\xE2\x82\xAC\n",
         ImportEncoding::Utf8,
         {"1:" + zhongwenGbk, "2:!gbk", "3:ok", "4:!gbk", "5:\x80"}},
        // With a mark, bytes that are not UTF-8 refuse their line instead of becoming '?'.
        {"a mark and bad bytes", bom + "a\n\xFF" + "b\nc", ImportEncoding::Utf8, {"1:a", "2:!gbk", "3:c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = ReadText(c.text);
        ASSERT_TRUE(read.opened);
        EXPECT_EQ(read.report.encoding, c.encoding);
        EXPECT_EQ(Describe(read.entries), c.expected);
    }
}

// A piece of a UTF-8 line ends before a character that does not fit whole; the character starts the
// next piece, and the limit of the store applies to the GBK text.
TEST(ImportReader, Utf8PiecesNeverSplitACharacter) {
    std::string line = "a";
    for (int i = 0; i < 3000; ++i) {
        line += "\xE4\xB8\xAD"; // 中: 3 bytes in UTF-8, 2 in GBK
    }
    const Read read = ReadText(line + "\n");
    ASSERT_TRUE(read.opened);
    EXPECT_EQ(read.report.encoding, ImportEncoding::Utf8);
    // 8,190 bytes hold "a" and 2,729 whole characters (8,188 bytes); the other 271 follow.
    std::string tail;
    for (int i = 0; i < 271; ++i) {
        tail += "\xD6\xD0";
    }
    EXPECT_EQ(Describe(read.entries), (Lines{"1:!long", "1:" + tail}));
}

TEST(ImportReader, RefusesWhatIsNotAFileOfBoundedSize) {
    const TempDir dir;
    const std::string fifo = dir.File("list.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = dir.File("huge.txt");
    WriteFileBytes(huge, "");
    std::filesystem::resize_file(huge, kImportFileLimit + 1); // sparse: nothing is written
    struct Case {
        std::string path;
        ImportFailure failure;
        std::string error;
    };
    const Case cases[] = {
        {"/dev/zero", ImportFailure::NotRegularFile, "not a regular file but a character device"},
        {fifo, ImportFailure::NotRegularFile, "not a regular file but a pipe"}, // no writer: must not wait
        {dir.path().string(), ImportFailure::NotRegularFile, "not a regular file but a directory"},
        {dir.File("missing.txt"), ImportFailure::CannotOpen, "No such file or directory"},
        {huge, ImportFailure::TooLarge, "larger than the import limit of 1 GiB (1073741824 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Read read = ReadAll(c.path);
        EXPECT_FALSE(read.opened);
        EXPECT_EQ(read.report.failure, c.failure);
        EXPECT_EQ(read.report.error, c.error);
    }
}

// The stop check is asked before every chunk: a stop ends the reading there, also while the encoding
// is being decided.
TEST(ImportReader, AStopEndsTheReading) {
    std::string text;
    for (int i = 0; i < 100'000; ++i) {
        text += "site" + std::to_string(i) + ".example\n"; // about 1.7 MB: many chunks
    }
    const TempDir dir;
    const std::string path = dir.File("list.txt");
    WriteFileBytes(path, text);

    int asked = 0;
    const std::size_t chunksToDecide = text.size() / (64 * 1024) + 1;
    Read read = ReadAll(path, [&] { return ++asked > static_cast<int>(chunksToDecide) + 3; });
    ASSERT_TRUE(read.opened);
    EXPECT_TRUE(read.report.stopped);
    EXPECT_EQ(read.report.failure, ImportFailure::None);
    ASSERT_FALSE(read.entries.empty());
    EXPECT_LT(read.entries.size(), 100'000u);
    // What was handed out is the start of the file, in order, with no cut address at its end.
    for (std::size_t i = 0; i < read.entries.size(); ++i) {
        ASSERT_EQ(read.entries[i].address, "site" + std::to_string(i) + ".example");
    }

    asked = 0;
    read = ReadAll(path, [&] { return ++asked > 2; });
    EXPECT_FALSE(read.opened);
    EXPECT_TRUE(read.report.stopped);
    EXPECT_EQ(read.report.failure, ImportFailure::None);
}

TEST(Utf8Text, ValidatorAcceptsExactlyUtf8) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"plain", true},
        {"\xC2\xA9", true},
        {"\xE4\xB8\xAD", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"\xC0\xAF", false},         // overlong
        {"\xE0\x80\xAF", false},     // overlong
        {"\xED\xA0\x80", false},     // a surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xE4\xB8", false},         // unfinished
        {"\x80", false},             // a lone continuation byte
        {"\xFF", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        Utf8Validator whole;
        whole.Feed(c.bytes);
        EXPECT_EQ(whole.Finish(), c.valid);
        // Fed one byte at a time, as chunk boundaries may cut a character anywhere.
        Utf8Validator split;
        for (const char b : c.bytes) {
            split.Feed(std::string_view(&b, 1));
        }
        EXPECT_EQ(split.Finish(), c.valid);
    }
    EXPECT_EQ(Utf8CompletePrefixLength("ab\xE4\xB8"), 2u);
    EXPECT_EQ(Utf8CompletePrefixLength("ab\xE4\xB8\xAD"), 5u);
    EXPECT_EQ(Utf8CompletePrefixLength("ab\xF0\x9F\x98"), 2u);
    EXPECT_EQ(Utf8CompletePrefixLength("abc"), 3u);
}

TEST(Utf8Text, ConversionToGbkFailsInsteadOfGuessing) {
    Utf8ToGbk converter;
    std::string gbk;
    EXPECT_TRUE(converter.Convert("\xE4\xB8\xAD\xE6\x96\x87.cn", gbk));
    EXPECT_EQ(gbk, "\xD6\xD0\xCE\xC4.cn");
    EXPECT_FALSE(converter.Convert("a\xF0\x9F\x98\x80", gbk));
    EXPECT_EQ(gbk, "");
    EXPECT_FALSE(converter.Convert("a\xFF", gbk));
    EXPECT_FALSE(converter.Convert("a\xE4\xB8", gbk)); // cut inside a character
    EXPECT_TRUE(converter.Convert("after failures", gbk));
    EXPECT_EQ(gbk, "after failures");
}

} // namespace
} // namespace ranq
