/*
 * Computes a 32-bit hash of bytes and, from it, the toolbar checksum string. Lookup2Hash feeds the
 * input twelve bytes at a time into three words that Mix scrambles. It then folds in the length
 * and the last zero to eleven bytes, and mixes once more. ToolbarChecksum hashes the prefixed
 * address, spreads the result into an 80-byte buffer of twenty descending words, and hashes that
 * buffer again.
 */
#include "checks/toolbar_checksum.h"

#include <array>

namespace ranq {

namespace {

// Each step subtracts two words from the third and xors in a shifted copy of one of them; all
// arithmetic wraps modulo 2^32.
void Mix(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) {
    a -= b;
    a -= c;
    a ^= c >> 13;
    b -= c;
    b -= a;
    b ^= a << 8;
    c -= a;
    c -= b;
    c ^= b >> 13;
    a -= b;
    a -= c;
    a ^= c >> 12;
    b -= c;
    b -= a;
    b ^= a << 16;
    c -= a;
    c -= b;
    c ^= b >> 5;
    a -= b;
    a -= c;
    a ^= c >> 3;
    b -= c;
    b -= a;
    b ^= a << 10;
    c -= a;
    c -= b;
    c ^= b >> 15;
}

// Reads the four bytes low byte first whatever the host's byte order, so the hash is the same on
// every platform; p must point at four readable bytes.
std::uint32_t Word(const unsigned char* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

} // namespace

std::uint32_t Lookup2Hash(const unsigned char* bytes, std::size_t length) {
    std::uint32_t a = 0x9E3779B9U;
    std::uint32_t b = 0x9E3779B9U;
    std::uint32_t c = 0xE6359A60U;
    std::size_t remaining = length;
    const unsigned char* k = bytes;
    // Full twelve-byte blocks only; afterwards remaining is 0 to 11, e.g. 25 bytes give two blocks
    // and a remaining 1.
    while (remaining >= 12) {
        a += Word(k);
        b += Word(k + 4);
        c += Word(k + 8);
        Mix(a, b, c);
        k += 12;
        remaining -= 12;
    }
    // The length enters modulo 2^32, as everything else does.
    c += static_cast<std::uint32_t>(length);
    // The lowest byte of c is taken by the length, so the tail fills c from its second byte on.
    switch (remaining) {
    // Each case falls through into the lower ones, so remaining 7 adds k[6], k[5] and k[4] into b,
    // then k[3] down to k[0] into a.
    case 11:
        c += std::uint32_t{k[10]} << 24;
        [[fallthrough]];
    case 10:
        c += std::uint32_t{k[9]} << 16;
        [[fallthrough]];
    case 9:
        c += std::uint32_t{k[8]} << 8;
        [[fallthrough]];
    case 8:
        b += std::uint32_t{k[7]} << 24;
        [[fallthrough]];
    case 7:
        b += std::uint32_t{k[6]} << 16;
        [[fallthrough]];
    case 6:
        b += std::uint32_t{k[5]} << 8;
        [[fallthrough]];
    case 5:
        b += std::uint32_t{k[4]};
        [[fallthrough]];
    case 4:
        a += std::uint32_t{k[3]} << 24;
        [[fallthrough]];
    case 3:
        a += std::uint32_t{k[2]} << 16;
        [[fallthrough]];
    case 2:
        a += std::uint32_t{k[1]} << 8;
        [[fallthrough]];
    case 1:
        a += std::uint32_t{k[0]};
        break;
    // Remaining 0 adds no tail; c then holds only the length.
    default:
        break;
    }
    // The final mix runs even for empty input.
    Mix(a, b, c);
    return c;
}

std::uint32_t Lookup2Hash(std::string_view bytes) {
    return Lookup2Hash(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string ToolbarChecksum(std::string_view address) {
    std::string input = "info:";
    input.append(address);
    const std::uint32_t h = Lookup2Hash(input);
    // For example h = 100 gives (14 << 2) | (9 & 7) = 56 | 1 = 57; the shift drops h / 7's top two
    // bits.
    std::uint32_t word = ((h / 7U) << 2) | ((h % 13U) & 7U);
    std::array<unsigned char, 80> buffer{};
    // Twenty words, each 9 less than the one before (wrapping below zero), are stored low byte
    // first.
    for (std::size_t i = 0; i < 20; ++i) {
        buffer[i * 4] = static_cast<unsigned char>(word & 0xFFU);
        buffer[i * 4 + 1] = static_cast<unsigned char>((word >> 8) & 0xFFU);
        buffer[i * 4 + 2] = static_cast<unsigned char>((word >> 16) & 0xFFU);
        buffer[i * 4 + 3] = static_cast<unsigned char>((word >> 24) & 0xFFU);
        word -= 9U;
    }
    std::string checksum = "6";
    checksum += std::to_string(Lookup2Hash(buffer.data(), buffer.size()));
    return checksum;
}

} // namespace ranq
