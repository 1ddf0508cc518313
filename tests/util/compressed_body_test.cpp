/*
 * Tests DecompressBody on streams built by CompressBody with zlib. The gzip flag decides which
 * headers are accepted. The return value is the decoded length or a negative zlib code, and every
 * failure leaves the output empty. Cases cover sizes around the output chunk, truncated and
 * corrupt input, bytes after the stream, and an optional output limit that turns an oversized
 * result, including a small bomb, into Z_MEM_ERROR.
 */
#include "util/compressed_body.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace ranq {
namespace {

enum class Wrapper { Zlib, Gzip, Raw };

std::string Compress(const std::string& data, Wrapper wrapper) {
    // These are zlib's windowBits values: 15 writes a zlib header, 15 + 16 = 31 a gzip header, and
    // -15 raw deflate with no header.
    const int windowBits = wrapper == Wrapper::Zlib ? 15 : wrapper == Wrapper::Gzip ? 31 : -15;
    std::string out = CompressBody(data, windowBits, Z_BEST_COMPRESSION);
    EXPECT_FALSE(out.empty());
    return out;
}

// Text that compresses, but not into nothing.
std::string Sample(std::size_t size) {
    std::string text;
    text.reserve(size);
    // A fixed seed and a linear congruential step give the same sample on every run, varied enough
    // not to shrink to almost nothing.
    std::uint32_t state = 12345;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        text += "row " + std::to_string(state >> 20) + ";";
    }
    text.resize(size);
    return text;
}

TEST(DecompressBody, WrappersAndFlags) {
    const std::string plain = Sample(3000);
    struct Case {
        Wrapper wrapper;
        bool gzip;
        bool decodes;
    };
    // With gzip set, both gzip and zlib headers decode; without it only zlib does; raw deflate
    // fails either way.
    const Case cases[] = {
        {Wrapper::Gzip, true, true},  {Wrapper::Gzip, false, false}, {Wrapper::Zlib, true, true},
        {Wrapper::Zlib, false, true}, {Wrapper::Raw, true, false},   {Wrapper::Raw, false, false},
    };
    for (const auto& c : cases) {
        // The trace is the wrapper times ten plus the flag, e.g. 11 for a gzip stream with the
        // flag set.
        SCOPED_TRACE(static_cast<int>(c.wrapper) * 10 + c.gzip);
        std::string out = "stale";
        const std::int32_t rc = DecompressBody(Compress(plain, c.wrapper), out, c.gzip);
        if (c.decodes) {
            EXPECT_EQ(rc, static_cast<std::int32_t>(plain.size()));
            EXPECT_EQ(out, plain);
        } else {
            EXPECT_LT(rc, 0);
            EXPECT_EQ(out, "");
        }
    }
}

TEST(DecompressBody, SizesAroundTheChunk) {
    for (const std::size_t size : {1u, 65535u, 65536u, 65537u, 131072u, 1000000u}) {
        SCOPED_TRACE(size);
        const std::string plain = Sample(size);
        std::string out;
        EXPECT_EQ(DecompressBody(Compress(plain, Wrapper::Gzip), out, true), static_cast<std::int32_t>(size));
        EXPECT_TRUE(out == plain);
    }
}

TEST(DecompressBody, NothingToDecode) {
    std::string out = "stale";
    EXPECT_EQ(DecompressBody(nullptr, 10, out, true), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(DecompressBody("x", 0, out, true), 0);
    EXPECT_EQ(DecompressBody(Compress("", Wrapper::Gzip), out, true), 0); // an empty stream
    EXPECT_EQ(out, "");
}

TEST(DecompressBody, TruncatedGivesWhatCouldBeDecoded) {
    const std::string plain = Sample(200000);
    const std::string packed = Compress(plain, Wrapper::Gzip);
    // Keeping 12 bytes leaves little past the 10-byte gzip header; every cut must still return a
    // length equal to out.size() whose bytes are a prefix of the plain text.
    for (const std::size_t keep : {packed.size() / 2, packed.size() - 4, std::size_t{12}}) {
        SCOPED_TRACE(keep);
        std::string out;
        const std::int32_t rc = DecompressBody(packed.data(), keep, out, true);
        EXPECT_GE(rc, 0);
        EXPECT_EQ(static_cast<std::size_t>(rc), out.size());
        EXPECT_EQ(plain.compare(0, out.size(), out), 0);
    }
    std::string out;
    EXPECT_GT(DecompressBody(packed.data(), packed.size() / 2, out, true), 0);
}

TEST(DecompressBody, CorruptGivesNegativeAndEmpty) {
    const std::string plain = Sample(100000);
    std::string flipped = Compress(plain, Wrapper::Gzip);
    // The gzip trailer is a 4-byte CRC-32 then a 4-byte size, so size minus 6 lands in the CRC and
    // the check fails after all data decoded.
    flipped[flipped.size() - 6] = static_cast<char>(flipped[flipped.size() - 6] ^ 0x55); // the CRC
    std::string badBlock = Compress(plain, Wrapper::Zlib);
    // Byte 2 follows the two-byte zlib header and starts the first block; 0xFF sets block type 3,
    // which deflate reserves.
    badBlock[2] = static_cast<char>(0xFF); // an invalid block type
    const std::string inputs[] = {"this is not compressed", std::string(1000, '\xFF'), flipped, badBlock};
    for (const auto& input : inputs) {
        for (const bool gzip : {true, false}) {
            std::string out = "stale";
            EXPECT_LT(DecompressBody(input, out, gzip), 0);
            EXPECT_EQ(out, "");
        }
    }
}

TEST(DecompressBody, IgnoresBytesAfterTheStream) {
    const std::string plain = Sample(5000);
    std::string out;
    EXPECT_EQ(DecompressBody(Compress(plain, Wrapper::Gzip) + "trailing junk", out, true), 5000);
    EXPECT_EQ(out, plain);
}

TEST(DecompressBody, OutputBeyondTheLimitFailsAsTooLarge) {
    const std::string plain = Sample(200000);
    const std::string packed = Compress(plain, Wrapper::Gzip);
    // The limit is inclusive: exactly plain.size() passes and one byte less fails.
    struct Case {
        std::size_t limit;
        std::int32_t expected;
    } const cases[] = {
        {plain.size(), static_cast<std::int32_t>(plain.size())},
        {plain.size() + 1, static_cast<std::int32_t>(plain.size())},
        {plain.size() - 1, Z_MEM_ERROR},
        {65536, Z_MEM_ERROR}, // exactly one chunk fits, the next does not
        {0, Z_MEM_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        std::string out = "stale";
        EXPECT_EQ(DecompressBody(packed, out, true, c.limit), c.expected);
        EXPECT_EQ(out, c.expected > 0 ? plain : "");
    }
    // An empty stream fits any limit.
    std::string out;
    EXPECT_EQ(DecompressBody(Compress("", Wrapper::Zlib), out, false, 0), 0);
}

TEST(DecompressBody, ABombStopsAtTheLimitWithoutHoldingMore) {
    // Eight MiB of zeros packs below 1 MiB, and the capacity check shows the output never grew
    // past the 1 MiB limit before failing.
    const std::string packed = Compress(std::string(std::size_t{8} << 20, '\0'), Wrapper::Gzip);
    ASSERT_LT(packed.size(), std::size_t{1} << 20);
    std::string out;
    EXPECT_EQ(DecompressBody(packed, out, true, std::size_t{1} << 20), Z_MEM_ERROR);
    EXPECT_EQ(out, "");
    EXPECT_LE(out.capacity(), std::size_t{1} << 20);
}

TEST(DecompressBody, ACutStreamWithinTheLimitKeepsWhatDecoded) {
    const std::string plain = Sample(300000);
    const std::string packed = Compress(plain, Wrapper::Zlib);
    std::string out;
    // Half a zlib stream returns what it decoded when that fits the limit; the same cut with a
    // limit one below that length gives Z_MEM_ERROR.
    const std::int32_t rc = DecompressBody(packed.data(), packed.size() / 2, out, false, plain.size());
    ASSERT_GT(rc, 0);
    EXPECT_EQ(plain.compare(0, out.size(), out), 0);
    // The same cut with a limit below what it decodes to.
    EXPECT_EQ(DecompressBody(packed.data(), packed.size() / 2, out, false, static_cast<std::size_t>(rc) - 1),
              Z_MEM_ERROR);
}

} // namespace
} // namespace ranq
