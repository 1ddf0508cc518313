/*
 * Tests the MD5 checksum class against the RFC 1321 test vectors and against digests for lengths
 * around the 64-byte block. It also checks that feeding data in pieces through Update followed by
 * Final gives the one-shot digest. Every digest must be 32 lowercase hex characters. File and
 * stream input must match the buffer digest, and a file or stream that cannot be read gives an
 * empty string.
 */
#include "util/md5_checksum.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>

namespace ranq {
namespace {

struct DigestCase {
    std::string input;
    std::string digest;
};

TEST(Md5Checksum, Rfc1321TestSuite) {
    const DigestCase cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(CMD5Checksum::DigestOfBuffer(c.input.data(), c.input.size()), c.digest);
    }
}

// Digests from an independent implementation (coreutils md5sum) of n bytes of 'a'.
TEST(Md5Checksum, PaddingBoundaries) {
    // MD5 appends one 0x80 byte and an 8-byte length to each message. So 55 bytes plus 9 fill
    // exactly one 64-byte block, while 56 spill into a second one; 63, 64 and 65 test the next
    // boundary.
    const std::pair<std::size_t, std::string> cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"}, {56, "3b0c8ac703f828b04c6c197006d17218"},
        {63, "b06521f39153d618550606be297466d5"}, {64, "014842d480b571495a4a0363793f7367"},
        {65, "c743a45e0d2e6a95cb859adae0248435"},
    };
    for (const auto& [length, digest] : cases) {
        SCOPED_TRACE(length);
        EXPECT_EQ(CMD5Checksum::DigestOfBuffer(std::string(length, 'a')), digest);
    }
}

TEST(Md5Checksum, PiecewiseFeedingEqualsOneShot) {
    std::string message;
    for (int i = 0; i < 1000; ++i) {
        // The pattern (i * 131 + 7) & 0xFF spreads over many byte values, so a byte-order or sign
        // mistake changes the digest.
        message.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
    }
    const std::string expected = CMD5Checksum::DigestOfBuffer(message);
    // Piece sizes around 64 make the buffered tail start empty, hold one byte, or hold nearly a
    // whole block.
    for (const std::size_t piece : {1u, 3u, 55u, 63u, 64u, 65u, 127u, 999u}) {
        SCOPED_TRACE(piece);
        CMD5Checksum md5;
        for (std::size_t pos = 0; pos < message.size(); pos += piece) {
            md5.Update(message.data() + pos, std::min(piece, message.size() - pos));
        }
        // An empty update with a null pointer must leave the state unchanged.
        md5.Update(nullptr, 0);
        EXPECT_EQ(md5.Final(), expected);
    }
}

TEST(Md5Checksum, DigestIsAlways32LowercaseHexDigits) {
    for (int i = 0; i < 300; ++i) {
        const std::string digest = CMD5Checksum::DigestOfBuffer(std::to_string(i));
        ASSERT_EQ(digest.size(), 32u);
        EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos) << digest;
    }
    // Bytes 0x00 and 0x01-0x0f keep their leading zero.
    EXPECT_EQ(CMD5Checksum::DigestOfBuffer("610"), "00ac8ed3b4327bdd4ebbebcb2ba10a00");
}

TEST(Md5Checksum, StreamsAndFiles) {
    test::TempDir dir;
    const std::string content(5000, 'x');
    const std::string expected = CMD5Checksum::DigestOfBuffer(content);
    test::WriteFileBytes(dir.File("data.bin"), content);

    EXPECT_EQ(CMD5Checksum::DigestOfFile(dir.File("data.bin")), expected);
    // Every failure below, whether a missing file, a directory or a null argument, must give an
    // empty string rather than a digest.
    EXPECT_EQ(CMD5Checksum::DigestOfFile(dir.File("missing.bin")), "");
    EXPECT_EQ(CMD5Checksum::DigestOfFile(dir.path().string()), ""); // a directory cannot be read
    EXPECT_EQ(CMD5Checksum::DigestOfFile(nullptr), "");
    EXPECT_EQ(CMD5Checksum::DigestOfStream(static_cast<std::FILE*>(nullptr)), "");

    std::istringstream stream(content);
    EXPECT_EQ(CMD5Checksum::DigestOfStream(stream), expected);
    std::istringstream rest("abc");
    // The stream is hashed from its current position, so after 'a' is consumed only "bc" is
    // digested.
    rest.get();
    EXPECT_EQ(CMD5Checksum::DigestOfStream(rest), CMD5Checksum::DigestOfBuffer("bc"));
}

} // namespace
} // namespace ranq
