// The toolbar checksum's known values.
#include "checks/toolbar_checksum.h"

#include <gtest/gtest.h>

namespace ranq {
namespace {

// Known values pin the hash; the empty input hashes to a fixed non-zero value, not zero.
TEST(Lookup2HashTest, KnownValues) {
    EXPECT_EQ(Lookup2Hash("abc"), 0xA92890DFU);
    EXPECT_EQ(Lookup2Hash(""), 0xE730C238U);
    EXPECT_EQ(Lookup2Hash("info:abc"), 2489421539U);
}

// The prefixes run from 1 to 28 bytes, so every tail length 0 to 11 occurs at least twice.
// Prefixes of length 1 and 2 end in the bytes 0x80 and 0xFF.
TEST(Lookup2HashTest, EveryTailLengthAndHighBytesCount) {
    // Each of the 0..11 tail bytes and bytes above 127 must change the hash.
    std::string bytes = "\x80\xFF"
                        "abcdefghijklmnopqrstuvwxyz";
    for (std::size_t n = 1; n <= bytes.size(); ++n) {
        SCOPED_TRACE(n);
        std::string changed = bytes.substr(0, n);
        // Flipping the lowest bit of the prefix's last byte is the smallest change to the byte
        // that the tail handling reads last.
        changed[n - 1] = static_cast<char>(changed[n - 1] ^ 0x01);
        EXPECT_NE(Lookup2Hash(bytes.substr(0, n)), Lookup2Hash(changed));
    }
}

TEST(ToolbarChecksumTest, KnownValue) {
    EXPECT_EQ(ToolbarChecksum("abc"), "655950860");
}

// For example "655950860" for "abc": a leading '6', then only decimal digits, 2 to 11 characters,
// and no zero right after the '6' unless that zero stands alone.
TEST(ToolbarChecksumTest, FormatIsSixAndDecimal) {
    for (const char* address : {"http://host", "https://host", "http://a.b.c:81", ""}) {
        SCOPED_TRACE(address);
        const std::string checksum = ToolbarChecksum(address);
        ASSERT_GE(checksum.size(), 2U);
        ASSERT_LE(checksum.size(), 11U);
        EXPECT_EQ(checksum[0], '6');
        EXPECT_EQ(checksum.find_first_not_of("0123456789"), std::string::npos);
        EXPECT_TRUE(checksum.size() == 2 || checksum[1] != '0');
    }
}

} // namespace
} // namespace ranq
