// DecompressBody, the page fetcher's inflater, on arbitrary bodies and on bodies this target compresses
// itself, which must come back byte for byte or fail as too large when they exceed the output limit.
// Option byte: bit 0 selects gzip mode for the arbitrary body; bits 1-3 pick the output limit.
#include "fuzz/fuzz_support.h"
#include "util/compressed_body.h"

#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Limits around the chunk size and the empty output; the first is none at all.
constexpr std::array<std::size_t, 8> kLimits = {
    ranq::kMaxDecompressedBody, 0, 1, 1000, 65535, 65536, 65537, std::size_t{1} << 20,
};

// windowBits 15: zlib wrapper; 31: gzip wrapper.
std::string Compress(std::string_view plain, int windowBits) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return {};
    }
    std::string packed(deflateBound(&stream, static_cast<uLong>(plain.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    const int status = deflate(&stream, Z_FINISH);
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    return status == Z_STREAM_END ? packed : std::string{};
}

void CheckDecodedShape(std::int32_t result, const std::string& output, std::size_t inputSize,
                       std::size_t limit) {
    if (result > 0) {
        RANQ_FUZZ_CHECK(output.size() == static_cast<std::size_t>(result));
    } else {
        RANQ_FUZZ_CHECK(output.empty());
    }
    RANQ_FUZZ_CHECK(output.size() <= limit);
    // Deflate cannot expand by more than about 1032:1; more would mean output from nowhere.
    RANQ_FUZZ_CHECK(output.size() <= inputSize * 1100 + 65536);
}

void CheckRoundTrip(std::string_view plain, int windowBits, bool gzip, std::size_t limit) {
    const std::string packed = Compress(plain, windowBits);
    RANQ_FUZZ_CHECK(!packed.empty());
    std::string output;
    const std::int32_t result = ranq::DecompressBody(packed, output, gzip, limit);
    if (plain.size() > limit) {
        RANQ_FUZZ_CHECK(result == Z_MEM_ERROR);
        RANQ_FUZZ_CHECK(output.empty());
        return;
    }
    RANQ_FUZZ_CHECK(result == static_cast<std::int32_t>(plain.size()));
    RANQ_FUZZ_CHECK(output == plain);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = ranq::fuzz::AsView(data, size);
    const std::uint8_t options = ranq::fuzz::TakeOptionByte(input);
    const bool gzip = (options & 1) != 0;
    const std::size_t limit = kLimits[(options >> 1) & 7];

    std::string unlimited;
    const std::int32_t whole = ranq::DecompressBody(input, unlimited, gzip);
    CheckDecodedShape(whole, unlimited, input.size(), ranq::kMaxDecompressedBody);
    // A limit changes nothing but whether the output fits.
    std::string output;
    const std::int32_t result = ranq::DecompressBody(input, output, gzip, limit);
    CheckDecodedShape(result, output, input.size(), limit);
    if (whole > 0 && static_cast<std::size_t>(whole) > limit) {
        RANQ_FUZZ_CHECK(result == Z_MEM_ERROR);
    } else {
        RANQ_FUZZ_CHECK(result == whole);
        RANQ_FUZZ_CHECK(output == unlimited);
    }

    CheckRoundTrip(input, 15, false, limit);
    CheckRoundTrip(input, 15, true, limit);
    CheckRoundTrip(input, 31, true, limit);
    return 0;
}
