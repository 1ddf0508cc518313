// Reading a list's lines from a CSV file or the zip it comes in, whatever the file holds.
#include "checks/sources/list_file.h"
#include "checks/sources/list_lines.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/rank_sources.h"
#include "util/abort_signal.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace ranq {
namespace {

// Gathers what one read produced: the summary the reader returns and each line handed to the sink,
// in the order the reader gave them, with its complete flag.
struct Read {
    ListFileRead result;
    std::vector<std::pair<std::string, bool>> lines; // text, complete
};

// Reads a whole file with a sink that never asks to stop and passes no progress callback or abort,
// so every line the reader finds ends up in `lines`.
Read ReadAll(const std::string& path) {
    Read read;
    read.result = ReadListLines(path, [&read](std::string_view line, bool complete) {
        read.lines.emplace_back(std::string(line), complete);
        return true;
    });
    return read;
}

using Lines = std::vector<std::pair<std::string, bool>>;

TEST(ListFileTest, LineEndsOfEveryKindInCsvAndZip) {
    const test::TempDir dir;
    // Mixes CR LF, LF, a lone CR and a last line with no end; the empty line between the two LFs
    // comes out as a line of its own, and the unended last line still counts as complete.
    const std::string text = "1,a.com\r\n2,b.com\n\n3,c.com\r4,d.com";
    const Lines expected = {
        {"1,a.com", true}, {"2,b.com", true}, {"", true}, {"3,c.com", true}, {"4,d.com", true}};
    test::WriteFileBytes(dir.File("list.csv"), text);
    // The same bytes packed in a zip must give the same lines, so the zip's member is unpacked
    // before the lines are split.
    test::WriteFileBytes(dir.File("list.zip"), sim::ZipArchive("top-1m.csv", text));
    for (const std::string name : {"list.csv", "list.zip"}) {
        SCOPED_TRACE(name);
        const Read read = ReadAll(dir.File(name));
        EXPECT_TRUE(read.result.ok) << read.result.error;
        EXPECT_EQ(read.lines, expected);
        // For the zip this is the unpacked text's size, not the archive's size on disk.
        EXPECT_EQ(read.result.bytes, text.size());
    }
    // The member's name is the one passed to ZipArchive.
    EXPECT_EQ(ReadAll(dir.File("list.zip")).result.zipMember, "top-1m.csv");
}

// The reader takes the file in pieces of 256 KiB: a CR LF split by a piece's end is one line end, and a
// line longer than a list line may be comes cut, once, as not complete.
TEST(ListFileTest, LinesAcrossPieceBoundariesAndOverlongLines) {
    const test::TempDir dir;
    constexpr std::size_t kPiece = 256 * 1024;
    std::string text;
    Lines expected;
    const auto add = [&](const std::string& line, const std::string& end) {
        text += line + end;
        // A line longer than kMaxListLine is expected once, cut to that length and not complete;
        // nothing of its rest shows up as a further line.
        expected.emplace_back(line.substr(0, kMaxListLine), line.size() <= kMaxListLine);
    };
    // Exactly kMaxListLine bytes is still complete; the next line, one byte longer, is the first
    // one cut.
    add(std::string(kMaxListLine, 'm'), "\n");
    add(std::string(kMaxListLine + 1, 'o'), "\n");
    add(std::string(3 * kMaxListLine, 'o'), "\r\n");
    // Short filler lines bring the text to within 40 bytes of the piece's end, leaving room to
    // place the next CR exactly.
    while (text.size() < kPiece - 40) {
        add(std::to_string(expected.size() + 1) + ",x.com", "\r\n");
    }
    // The CR as the last byte of the first piece, its LF the first byte of the next.
    add("9," + std::string(kPiece - 1 - text.size() - 2, 'f'), "\r\n");
    // The CR LF just added ends at byte kPiece + 1, so its CR is the first piece's last byte; this
    // guards that layout if the lines above change.
    ASSERT_EQ(text.size(), kPiece + 1);
    // A line right after the split shows the LF that starts the second piece was not taken as an
    // empty line.
    add("10,after.com", "\r\n");
    // This overlong line has no line end at all, so it is cut where the file ends.
    add(std::string(kMaxListLine + 5, 'e'), "");
    test::WriteFileBytes(dir.File("list.csv"), text);
    const Read read = ReadAll(dir.File("list.csv"));
    EXPECT_TRUE(read.result.ok);
    EXPECT_EQ(read.lines, expected);
}

TEST(ListFileTest, ZipMembersAreChosenByName) {
    const test::TempDir dir;
    // The archive's only member is not a CSV file, yet it is the member read and reported.
    test::WriteFileBytes(dir.File("one.zip"), sim::ZipArchive("notes.txt", "1,a.com\n"));
    const Read one = ReadAll(dir.File("one.zip"));
    EXPECT_TRUE(one.result.ok);
    EXPECT_EQ(one.result.zipMember, "notes.txt");
    EXPECT_EQ(one.lines, (Lines{{"1,a.com", true}}));
}

TEST(ListFileTest, UnreadableFilesSayWhy) {
    const test::TempDir dir;
    // Half of a real archive starts like a zip but cannot be unpacked.
    const std::string zip = sim::ZipArchive("top-1m.csv", std::string(100000, 'x'));
    test::WriteFileBytes(dir.File("cut.zip"), zip.substr(0, zip.size() / 2));
    // The four bytes that start a zip's first local header, then junk, so the file looks like a
    // zip and still fails to open.
    test::WriteFileBytes(dir.File("garbage.zip"), std::string("PK\x03\x04", 4) + std::string(100, 'g'));
    test::WriteFileBytes(dir.File("empty.csv"), "");
    // Each case pairs a path with a piece its error must contain; a directory is turned away
    // before any reading.
    const std::pair<std::string, std::string> cases[] = {
        {dir.File("missing.csv"), "No such file or directory"},
        {dir.path().string(), "not a regular file"},
        {dir.File("cut.zip"), "not a readable zip"},
        {dir.File("garbage.zip"), "not a readable zip"},
    };
    for (const auto& [path, error] : cases) {
        SCOPED_TRACE(path);
        const Read read = ReadAll(path);
        EXPECT_FALSE(read.result.ok);
        EXPECT_NE(read.result.error.find(error), std::string::npos) << read.result.error;
    }
    // An empty file is no error: it reads fine and gives no line.
    const Read empty = ReadAll(dir.File("empty.csv"));
    EXPECT_TRUE(empty.result.ok);
    EXPECT_TRUE(empty.lines.empty());
}

TEST(ListFileTest, TheSinkAndAnAbortStopTheReading) {
    const test::TempDir dir;
    test::WriteFileBytes(dir.File("list.csv"), "1,a.com\n2,b.com\n3,c.com\n");
    int seen = 0;
    // The sink returns false on its second call, so the read ends after two lines with stopped set
    // and ok false.
    const ListFileRead stopped =
        ReadListLines(dir.File("list.csv"), [&seen](std::string_view, bool) { return ++seen < 2; });
    EXPECT_FALSE(stopped.ok);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(seen, 2);

    // The signal is raised before the call, so the read ends with the bare error "stopped".
    AbortSignal abort;
    abort.Abort();
    const ListFileRead aborted = ReadListLines(
        dir.File("list.csv"), [](std::string_view, bool) { return true; }, {}, &abort);
    EXPECT_FALSE(aborted.ok);
    EXPECT_EQ(aborted.error, "stopped");
}

TEST(ListFileTest, ProgressCountsTheUnpackedBytes) {
    const test::TempDir dir;
    const std::string csv = sim::TrancoCsv();
    test::WriteFileBytes(dir.File("list.zip"), sim::ZipArchive("top-1m.csv", csv));
    std::uint64_t lastDone = 0;
    std::uint64_t lastTotal = 0;
    // Progress counts the unpacked CSV, not the zip: done never falls, and at the end both done
    // and total equal the CSV's size.
    const ListFileRead read = ReadListLines(
        dir.File("list.zip"), [](std::string_view, bool) { return true; },
        [&](std::uint64_t done, std::uint64_t total) {
            EXPECT_GE(done, lastDone);
            lastDone = done;
            lastTotal = total;
        });
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(lastDone, csv.size());
    EXPECT_EQ(lastTotal, csv.size());
}

} // namespace
} // namespace ranq
