// DecompressBody on arbitrary bodies, and on bodies this target compresses itself, which must come back
// byte for byte. Option byte: bit 0 selects gzip mode for the arbitrary body.
#include "fuzz/fuzz_support.h"
#include "util/compressed_body.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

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

void CheckDecodedShape(std::int32_t result, const std::string& output, std::size_t inputSize) {
    if (result > 0) {
        RANQ_FUZZ_CHECK(output.size() == static_cast<std::size_t>(result));
    } else {
        RANQ_FUZZ_CHECK(output.empty());
    }
    // Deflate cannot expand by more than about 1032:1; more would mean output from nowhere.
    RANQ_FUZZ_CHECK(output.size() <= inputSize * 1100 + 65536);
}

void CheckRoundTrip(std::string_view plain, int windowBits, bool gzip) {
    const std::string packed = Compress(plain, windowBits);
    RANQ_FUZZ_CHECK(!packed.empty());
    std::string output;
    const std::int32_t result = ranq::DecompressBody(packed, output, gzip);
    RANQ_FUZZ_CHECK(result == static_cast<std::int32_t>(plain.size()));
    RANQ_FUZZ_CHECK(output == plain);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = ranq::fuzz::AsView(data, size);
    const bool gzip = (ranq::fuzz::TakeOptionByte(input) & 1) != 0;

    std::string output;
    const std::int32_t result = ranq::DecompressBody(input, output, gzip);
    CheckDecodedShape(result, output, input.size());

    CheckRoundTrip(input, 15, false);
    CheckRoundTrip(input, 15, true);
    CheckRoundTrip(input, 31, true);
    return 0;
}
