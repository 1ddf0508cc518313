// The on-disk index of a rank list: lookups, repeats, hash collisions, and files that are not whole.
#include "checks/sources/rank_index.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <unordered_map>

namespace ranq {
namespace {

using Figures = std::array<std::uint32_t, kMaxListFields>;

// The facts written into the header; FindsWhatWasAdded expects Write to change only entries and
// skippedLines.
RankListInfo SomeInfo() {
    RankListInfo info;
    info.source = "majestic";
    info.listDate = "2024-01-01";
    info.indexedAt = 1704096000;
    info.origin = "https://example.net/list.csv";
    info.skippedLines = 3;
    return info;
}

TEST(RankIndexTest, FindsWhatWasAddedAndKeepsItsFacts) {
    const test::TempDir dir;
    RankIndexBuilder builder(2);
    // A builder of width 2 takes two figures per domain; kNoFigure marks a figure the list does
    // not give.
    ASSERT_TRUE(builder.Add("google.com", std::array<std::uint32_t, 2>{1, 488001}));
    ASSERT_TRUE(builder.Add("example.com", std::array<std::uint32_t, 2>{8, kNoFigure}));
    // A domain given again keeps its first (better) figures; the repeat counts as a skipped line.
    ASSERT_TRUE(builder.Add("google.com", std::array<std::uint32_t, 2>{500, 1}));
    RankListInfo info = SomeInfo();
    std::string error;
    ASSERT_TRUE(builder.Write(dir.File("list.idx"), info, error)) << error;
    // Write fills entries with the count of distinct domains and adds one skipped line for the
    // repeat: 3 + 1 = 4.
    EXPECT_EQ(info.entries, 2U);
    EXPECT_EQ(info.skippedLines, 4U);

    // Open is told the expected width, and the file must match it (see "another list" below).
    const std::optional<RankIndex> index = RankIndex::Open(dir.File("list.idx"), 2, error);
    ASSERT_TRUE(index) << error;
    EXPECT_EQ(index->Info(), info);
    EXPECT_EQ(index->size(), 2U);
    EXPECT_EQ(index->Find("google.com"), (Figures{1, 488001}));
    EXPECT_EQ(index->Find("example.com"), (Figures{8, kNoFigure}));
    for (const std::string& absent :
         std::vector<std::string>{"", "google.co", "oogle.com", "GOOGLE.COM", std::string(300, 'a')}) {
        EXPECT_EQ(index->Find(absent), std::nullopt) << absent;
    }
}

// Two names of the same hash each find their own figures; a third of that hash finds nothing.
TEST(RankIndexTest, HashCollisionsNeverMixDomains) {
    std::unordered_map<std::uint32_t, std::string> seen;
    std::vector<std::string> same;
    // A birthday search over n<i>.com names ends at the first pair with an equal 32-bit
    // DomainHash.
    for (int i = 0; same.empty(); ++i) {
        const std::string name = std::string("n").append(std::to_string(i)).append(".com");
        const auto [at, added] = seen.try_emplace(DomainHash(name), name);
        if (!added) {
            same = {at->second, name};
        }
    }
    std::string third;
    // About one name in 65,536 shares the top 16 bits, so this loop ends long before its cap.
    for (int i = 0; third.empty() && i < 100'000'000; ++i) {
        const std::string name = std::string("m").append(std::to_string(i)).append(".net");
        // Only the bucket (the top 16 bits) must match for the scan to pass over this name.
        if ((DomainHash(name) >> 16) == (DomainHash(same[0]) >> 16)) {
            third = name;
        }
    }
    const test::TempDir dir;
    RankIndexBuilder builder(1);
    ASSERT_TRUE(builder.Add(same[0], std::array<std::uint32_t, 1>{10}));
    ASSERT_TRUE(builder.Add(same[1], std::array<std::uint32_t, 1>{20}));
    RankListInfo info;
    std::string error;
    ASSERT_TRUE(builder.Write(dir.File("list.idx"), info, error));
    EXPECT_EQ(info.entries, 2U);
    const std::optional<RankIndex> index = RankIndex::Open(dir.File("list.idx"), 1, error);
    ASSERT_TRUE(index);
    // Width 1 stores one figure, and the second slot of the found array reads as kNoFigure.
    EXPECT_EQ(index->Find(same[0]), (Figures{10, kNoFigure}));
    EXPECT_EQ(index->Find(same[1]), (Figures{20, kNoFigure}));
    // Sharing the bucket makes the scan reach entries of the colliding pair; the name itself must
    // still be compared.
    EXPECT_EQ(index->Find(third), std::nullopt);
}

TEST(RankIndexTest, AnEmptyListIndexesToAnEmptyIndex) {
    const test::TempDir dir;
    RankIndexBuilder builder(1);
    RankListInfo info;
    std::string error;
    // A builder with nothing added still writes an index Open accepts, and every lookup then
    // misses.
    ASSERT_TRUE(builder.Write(dir.File("list.idx"), info, error));
    const std::optional<RankIndex> index = RankIndex::Open(dir.File("list.idx"), 1, error);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->Find("a.com"), std::nullopt);
}

TEST(RankIndexTest, FilesThatAreNotWholeIndexesAreRefused) {
    const test::TempDir dir;
    RankIndexBuilder builder(1);
    // A thousand entries make a file large enough for the offsets poked below to land past the
    // header.
    for (std::uint32_t i = 1; i <= 1000; ++i) {
        ASSERT_TRUE(builder.Add(std::string("d").append(std::to_string(i)).append(".com"),
                                std::array<std::uint32_t, 1>{i}));
    }
    RankListInfo info;
    std::string error;
    ASSERT_TRUE(builder.Write(dir.File("list.idx"), info, error));
    const std::string whole = test::ReadFileBytes(dir.File("list.idx"));

    std::string badDirectory = whole;
    // The directory follows the header, so this byte lies inside it. 0x7F makes the stored start
    // larger than the thousand entries allow.
    badDirectory[RankIndex::kHeaderSize + 4 * 100] = '\x7F'; // a bucket start past the entries
    std::string badVersion = whole;
    // The expected reason "another version" shows the byte at offset 12 is read as the format
    // version.
    badVersion[12] = 9;
    // Each case gives a reason fragment the error must contain. The file size must be exact: one
    // byte short or one byte over is refused, and so is the bare header.
    const std::pair<std::string, std::string> cases[] = {
        {"", "not an index file"},
        {"RANQ", "not an index file"},
        {std::string(4096, 'x'), "not an index file"},
        {whole.substr(0, whole.size() - 1), "cut short"},
        {whole + "x", "cut short or too long"},
        {whole.substr(0, RankIndex::kHeaderSize), "cut short"},
        {badDirectory, "bad directory"},
        {badVersion, "another version"},
    };
    for (const auto& [bytes, why] : cases) {
        SCOPED_TRACE(why + " (" + std::to_string(bytes.size()) + " bytes)");
        test::WriteFileBytes(dir.File("bad.idx"), bytes);
        std::string reason;
        EXPECT_FALSE(RankIndex::Open(dir.File("bad.idx"), 1, reason));
        EXPECT_NE(reason.find(why), std::string::npos) << reason;
    }
    std::string reason;
    // The file was written with one field per domain; asking for two is refused as another list.
    EXPECT_FALSE(RankIndex::Open(dir.File("list.idx"), 2, reason));
    EXPECT_NE(reason.find("another list"), std::string::npos);
    EXPECT_FALSE(RankIndex::Open(dir.File("none.idx"), 1, reason));
    // A missing file and a directory are both refused.
    EXPECT_FALSE(RankIndex::Open(dir.path().string(), 1, reason));
}

// An index already opened keeps answering from the first file after Write replaces that path,
// while a new Open sees the new figure.
TEST(RankIndexTest, AReaderKeepsItsIndexWhileTheFileIsReplaced) {
    const test::TempDir dir;
    const auto write = [&dir](std::uint32_t rank) {
        RankIndexBuilder builder(1);
        EXPECT_TRUE(builder.Add("a.com", std::array<std::uint32_t, 1>{rank}));
        RankListInfo info;
        std::string error;
        EXPECT_TRUE(builder.Write(dir.File("list.idx"), info, error));
    };
    write(1);
    std::string error;
    const std::optional<RankIndex> old = RankIndex::Open(dir.File("list.idx"), 1, error);
    write(2);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->Find("a.com"), (Figures{1, kNoFigure}));
    EXPECT_EQ(RankIndex::Open(dir.File("list.idx"), 1, error)->Find("a.com"), (Figures{2, kNoFigure}));
}

} // namespace
} // namespace ranq
