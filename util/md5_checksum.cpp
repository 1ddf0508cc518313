/*
 * Computes an MD5 digest incrementally. Update counts the message length in bits across two 32-bit
 * words. It gathers bytes in a 64-byte buffer and calls Transform for each full block, which mixes
 * the block into the four chaining words. Final adds the padding and the length through Update,
 * then prints the chaining words as hex. The static DigestOf helpers each create one object, feed
 * it a buffer, a stdio stream, an istream or a file, and call Final once.
 */
#include "util/md5_checksum.h"

#include <bit>
#include <cstring>
#include <exception>
#include <memory>

namespace ranq {
namespace {

constexpr std::size_t kBlockSize = 64;
constexpr std::size_t kStreamReadSize = 1024;

// A block may start at any address inside the caller's data, so the word is copied rather than
// read through a cast pointer; a big-endian host assembles the bytes by hand.
[[nodiscard]] inline std::uint32_t LoadLittleEndian(const unsigned char* p) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t word;
        std::memcpy(&word, p, sizeof word);
        return word;
    } else {
        return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
               (std::uint32_t{p[3]} << 24);
    }
}

inline void StoreLittleEndian(std::uint32_t word, unsigned char* p) {
    p[0] = static_cast<unsigned char>(word);
    p[1] = static_cast<unsigned char>(word >> 8);
    p[2] = static_cast<unsigned char>(word >> 16);
    p[3] = static_cast<unsigned char>(word >> 24);
}

// Every shift the round steps use lies between 4 and 23, so neither shift here reaches 32.
[[nodiscard]] constexpr std::uint32_t RotateLeft(std::uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// The four round steps; F and G use the forms that need one operation fewer.
inline void FF(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, int s,
               std::uint32_t t) {
    a = b + RotateLeft(a + (d ^ (b & (c ^ d))) + x + t, s);
}
inline void GG(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, int s,
               std::uint32_t t) {
    a = b + RotateLeft(a + (c ^ (d & (b ^ c))) + x + t, s);
}
inline void HH(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, int s,
               std::uint32_t t) {
    a = b + RotateLeft(a + (b ^ c ^ d) + x + t, s);
}
inline void II(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, int s,
               std::uint32_t t) {
    a = b + RotateLeft(a + (c ^ (b | ~d)) + x + t, s);
}

constexpr unsigned char kPadding[kBlockSize] = {0x80};

} // namespace

CMD5Checksum::CMD5Checksum()
    : lpszBuffer_{}, nCount_{0, 0}, lMD5_{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u} {}

void CMD5Checksum::Transform(const unsigned char* block) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = LoadLittleEndian(block + 4 * i);
    }
    // The calls rotate which working word plays a, so each group of four updates all four words
    // once.
    std::uint32_t a = lMD5_[0], b = lMD5_[1], c = lMD5_[2], d = lMD5_[3];

    FF(a, b, c, d, x[0], 7, 0xd76aa478);
    FF(d, a, b, c, x[1], 12, 0xe8c7b756);
    FF(c, d, a, b, x[2], 17, 0x242070db);
    FF(b, c, d, a, x[3], 22, 0xc1bdceee);
    FF(a, b, c, d, x[4], 7, 0xf57c0faf);
    FF(d, a, b, c, x[5], 12, 0x4787c62a);
    FF(c, d, a, b, x[6], 17, 0xa8304613);
    FF(b, c, d, a, x[7], 22, 0xfd469501);
    FF(a, b, c, d, x[8], 7, 0x698098d8);
    FF(d, a, b, c, x[9], 12, 0x8b44f7af);
    FF(c, d, a, b, x[10], 17, 0xffff5bb1);
    FF(b, c, d, a, x[11], 22, 0x895cd7be);
    FF(a, b, c, d, x[12], 7, 0x6b901122);
    FF(d, a, b, c, x[13], 12, 0xfd987193);
    FF(c, d, a, b, x[14], 17, 0xa679438e);
    FF(b, c, d, a, x[15], 22, 0x49b40821);

    GG(a, b, c, d, x[1], 5, 0xf61e2562);
    GG(d, a, b, c, x[6], 9, 0xc040b340);
    GG(c, d, a, b, x[11], 14, 0x265e5a51);
    GG(b, c, d, a, x[0], 20, 0xe9b6c7aa);
    GG(a, b, c, d, x[5], 5, 0xd62f105d);
    GG(d, a, b, c, x[10], 9, 0x02441453);
    GG(c, d, a, b, x[15], 14, 0xd8a1e681);
    GG(b, c, d, a, x[4], 20, 0xe7d3fbc8);
    GG(a, b, c, d, x[9], 5, 0x21e1cde6);
    GG(d, a, b, c, x[14], 9, 0xc33707d6);
    GG(c, d, a, b, x[3], 14, 0xf4d50d87);
    GG(b, c, d, a, x[8], 20, 0x455a14ed);
    GG(a, b, c, d, x[13], 5, 0xa9e3e905);
    GG(d, a, b, c, x[2], 9, 0xfcefa3f8);
    GG(c, d, a, b, x[7], 14, 0x676f02d9);
    GG(b, c, d, a, x[12], 20, 0x8d2a4c8a);

    HH(a, b, c, d, x[5], 4, 0xfffa3942);
    HH(d, a, b, c, x[8], 11, 0x8771f681);
    HH(c, d, a, b, x[11], 16, 0x6d9d6122);
    HH(b, c, d, a, x[14], 23, 0xfde5380c);
    HH(a, b, c, d, x[1], 4, 0xa4beea44);
    HH(d, a, b, c, x[4], 11, 0x4bdecfa9);
    HH(c, d, a, b, x[7], 16, 0xf6bb4b60);
    HH(b, c, d, a, x[10], 23, 0xbebfbc70);
    HH(a, b, c, d, x[13], 4, 0x289b7ec6);
    HH(d, a, b, c, x[0], 11, 0xeaa127fa);
    HH(c, d, a, b, x[3], 16, 0xd4ef3085);
    HH(b, c, d, a, x[6], 23, 0x04881d05);
    HH(a, b, c, d, x[9], 4, 0xd9d4d039);
    HH(d, a, b, c, x[12], 11, 0xe6db99e5);
    HH(c, d, a, b, x[15], 16, 0x1fa27cf8);
    HH(b, c, d, a, x[2], 23, 0xc4ac5665);

    II(a, b, c, d, x[0], 6, 0xf4292244);
    II(d, a, b, c, x[7], 10, 0x432aff97);
    II(c, d, a, b, x[14], 15, 0xab9423a7);
    II(b, c, d, a, x[5], 21, 0xfc93a039);
    II(a, b, c, d, x[12], 6, 0x655b59c3);
    II(d, a, b, c, x[3], 10, 0x8f0ccc92);
    II(c, d, a, b, x[10], 15, 0xffeff47d);
    II(b, c, d, a, x[1], 21, 0x85845dd1);
    II(a, b, c, d, x[8], 6, 0x6fa87e4f);
    II(d, a, b, c, x[15], 10, 0xfe2ce6e0);
    II(c, d, a, b, x[6], 15, 0xa3014314);
    II(b, c, d, a, x[13], 21, 0x4e0811a1);
    II(a, b, c, d, x[4], 6, 0xf7537e82);
    II(d, a, b, c, x[11], 10, 0xbd3af235);
    II(c, d, a, b, x[2], 15, 0x2ad7d2bb);
    II(b, c, d, a, x[9], 21, 0xeb86d391);

    // The block's result is added to the earlier chaining words, wrapping modulo 2^32.
    lMD5_[0] += a;
    lMD5_[1] += b;
    lMD5_[2] += c;
    lMD5_[3] += d;
}

void CMD5Checksum::Update(const void* data, std::size_t count) {
    const auto* input = static_cast<const unsigned char*>(data);
    // The bytes already waiting in the buffer, taken from the count before this call adds to it;
    // e.g. 70 bytes so far is 560 bits, giving index 6.
    std::size_t index = (nCount_[0] >> 3) & 0x3F;
    const auto bitsLow = static_cast<std::uint32_t>(count << 3);
    nCount_[0] += bitsLow;
    // A low word that wrapped comes out smaller than what was added, which carries one into the
    // high word.
    if (nCount_[0] < bitsLow) {
        ++nCount_[1];
    }
    // The bits of count * 8 that do not fit the low word; e.g. count 2^30 makes bitsLow 0 and adds
    // 2 here, 2^33 bits in all.
    nCount_[1] += static_cast<std::uint32_t>(count >> 29);

    const std::size_t room = kBlockSize - index;
    if (count < room) {
        if (count > 0) {
            std::memcpy(lpszBuffer_ + index, input, count);
        }
        return;
    }
    std::memcpy(lpszBuffer_ + index, input, room);
    Transform(lpszBuffer_);
    std::size_t pos = room;
    // pos + 63 < count means a whole block remains; e.g. index 10 and count 100 take 54 bytes,
    // leave 46, and keep those in the buffer.
    for (; pos + kBlockSize - 1 < count; pos += kBlockSize) {
        Transform(input + pos);
    }
    std::memcpy(lpszBuffer_, input + pos, count - pos);
}

std::string CMD5Checksum::Final() {
    // The length is captured first because the two Update calls below add to nCount_ too.
    unsigned char bits[8];
    StoreLittleEndian(nCount_[0], bits);
    StoreLittleEndian(nCount_[1], bits + 4);
    const std::size_t index = (nCount_[0] >> 3) & 0x3F;
    // Padding ends 56 bytes past a block boundary so the 8 length bytes complete a block; e.g.
    // index 3 pads 53, while index 60 pads 60 into the next block.
    const std::size_t padLength = index < 56 ? 56 - index : 120 - index;
    // kPadding is 0x80 followed by zeros, the single 1 bit and zero bits the padding rule asks
    // for.
    Update(kPadding, padLength);
    Update(bits, sizeof bits);

    unsigned char digest[16];
    for (int i = 0; i < 4; ++i) {
        StoreLittleEndian(lMD5_[i], digest + 4 * i);
    }
    constexpr char kHex[] = "0123456789abcdef";
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
        // Each byte is written high nibble first, in the order A to D with each word
        // little-endian.
        text[2 * i] = kHex[digest[i] >> 4];
        text[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    return text;
}

std::string CMD5Checksum::DigestOfBuffer(const void* data, std::size_t count) {
    CMD5Checksum md5;
    if (count > 0) {
        md5.Update(data, count);
    }
    return md5.Final();
}

std::string CMD5Checksum::DigestOfStream(std::FILE* stream) {
    if (stream == nullptr) {
        return {};
    }
    CMD5Checksum md5;
    unsigned char buffer[kStreamReadSize];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, stream);
        if (got == 0) {
            break;
        }
        md5.Update(buffer, got);
    }
    // A read error is not the end of the data: the digest of part of a file would be wrong.
    if (std::ferror(stream) != 0) {
        return {};
    }
    return md5.Final();
}

std::string CMD5Checksum::DigestOfStream(std::istream& stream) {
    try {
        CMD5Checksum md5;
        char buffer[kStreamReadSize];
        // A short read sets failbit, but gcount still reports its bytes, so they are hashed before
        // the loop stops.
        while (stream) {
            stream.read(buffer, sizeof buffer);
            const std::streamsize got = stream.gcount();
            if (got <= 0) {
                break;
            }
            md5.Update(buffer, static_cast<std::size_t>(got));
        }
        // End of data sets eofbit and failbit; only badbit marks a failed read.
        if (stream.bad()) {
            return {};
        }
        return md5.Final();
    } catch (const std::exception&) {
        return {};
    }
}

std::string CMD5Checksum::DigestOfFile(const char* path) {
    if (path == nullptr) {
        return {};
    }
    // The deleter closes the file when this scope ends, after the digest has been read.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"), &std::fclose);
    if (!file) {
        return {};
    }
    return DigestOfStream(file.get());
}

} // namespace ranq
