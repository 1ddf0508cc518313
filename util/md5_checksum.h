// The MD5 message digest (RFC 1321), rendered as 32 lowercase hexadecimal digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <string>
#include <string_view>

namespace ranq {

class CMD5Checksum {
public:
    CMD5Checksum();
    virtual ~CMD5Checksum() = default;
    CMD5Checksum(const CMD5Checksum&) = default;
    CMD5Checksum& operator=(const CMD5Checksum&) = default;

    // Digest of exactly `count` bytes at `data` (count 0: the empty message).
    [[nodiscard]] static std::string DigestOfBuffer(const void* data, std::size_t count);
    [[nodiscard]] static std::string DigestOfBuffer(std::string_view bytes) {
        return DigestOfBuffer(bytes.data(), bytes.size());
    }
    // Digest of everything from the stream's position to its end; empty on a read error or null stream.
    [[nodiscard]] static std::string DigestOfStream(std::FILE* stream);
    [[nodiscard]] static std::string DigestOfStream(std::istream& stream);
    // Digest of a file's contents; empty when it cannot be opened (or a null path).
    [[nodiscard]] static std::string DigestOfFile(const char* path);
    [[nodiscard]] static std::string DigestOfFile(const std::string& path) {
        return DigestOfFile(path.c_str());
    }

    // Appends bytes to the message.
    void Update(const void* data, std::size_t count);
    // Pads, appends the length and returns the digest. The object is spent afterwards.
    [[nodiscard]] std::string Final();
    // One compression of a 64-byte block into the chaining words.
    void Transform(const unsigned char* block);

private:
    unsigned char lpszBuffer_[64];
    std::uint32_t nCount_[2]; // bit count: low word, high word
    std::uint32_t lMD5_[4];   // chaining words A, B, C, D
};

} // namespace ranq
