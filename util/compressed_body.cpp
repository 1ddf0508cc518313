#include "util/compressed_body.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <memory>
#include <new>

namespace ranq {
namespace {

constexpr std::size_t kChunkSize = 65536;
// Windows bits 15 + 32: zlib detects a zlib or a gzip header by itself.
constexpr int kAutoHeaderWindowBits = 47;

// Owns an initialised inflate stream.
class InflateStream {
public:
    InflateStream() = default;
    ~InflateStream() {
        if (initialised_) {
            inflateEnd(&stream_);
        }
    }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    [[nodiscard]] bool Init(bool gzip) {
        const int rc = gzip ? inflateInit2(&stream_, kAutoHeaderWindowBits) : inflateInit(&stream_);
        initialised_ = rc == Z_OK;
        return initialised_;
    }
    [[nodiscard]] z_stream& get() { return stream_; }

private:
    z_stream stream_{};
    bool initialised_ = false;
};

} // namespace

std::int32_t DecompressBody(const char* data, std::size_t length, std::string& output, bool gzip,
                            std::size_t limit) {
    output.clear();
    if (data == nullptr || length == 0) {
        return 0;
    }
    InflateStream inflater;
    if (!inflater.Init(gzip)) {
        return 0;
    }
    z_stream& stream = inflater.get();
    // zlib takes at most UINT_MAX input bytes per call; bodies larger than that are fed in pieces.
    auto next_in = reinterpret_cast<const Bytef*>(data);
    std::size_t remaining = length;
    const auto feed = [&] {
        const std::size_t piece = remaining < UINT_MAX ? remaining : UINT_MAX;
        stream.next_in = const_cast<Bytef*>(next_in);
        stream.avail_in = static_cast<uInt>(piece);
        next_in += piece;
        remaining -= piece;
    };

    const std::size_t maxOutput = std::min(limit, kMaxDecompressedBody);
    std::size_t total = 0;
    try {
        // One chunk, appended to the output after every call: the string grows only by what was decoded,
        // so the last call, which finds the stream's end, costs no growth.
        const auto chunk = std::make_unique_for_overwrite<Bytef[]>(kChunkSize);
        for (;;) {
            if (stream.avail_in == 0 && remaining > 0) {
                feed();
            }
            stream.next_out = chunk.get();
            stream.avail_out = static_cast<uInt>(kChunkSize);
            int rc = inflate(&stream, Z_NO_FLUSH);
            if (rc == Z_NEED_DICT) {
                rc = Z_DATA_ERROR;
            }
            if (rc == Z_STREAM_ERROR || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR) {
                output.clear();
                return rc;
            }
            const std::size_t produced = kChunkSize - stream.avail_out;
            if (total + produced > maxOutput) {
                output.clear();
                output.shrink_to_fit();
                return Z_MEM_ERROR;
            }
            output.append(reinterpret_cast<const char*>(chunk.get()), produced);
            total += produced;
            // The stream's end; or no progress possible, which with room left means the input ran out.
            if (rc == Z_STREAM_END || rc == Z_BUF_ERROR) {
                break;
            }
            // zlib left room in the chunk and took all the input: a cut-off stream, keep what it gave.
            if (produced < kChunkSize && stream.avail_in == 0 && remaining == 0) {
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        output.clear();
        output.shrink_to_fit();
        return Z_MEM_ERROR;
    }
    return static_cast<std::int32_t>(total);
}

std::string CompressBody(std::string_view data, int windowBits, int level) {
    z_stream stream{};
    if (data.size() > std::numeric_limits<uInt>::max() ||
        deflateInit2(&stream, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return {};
    }
    // deflateBound() is enough for one Z_FINISH call; the margin covers the gzip header and trailer.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(status == Z_STREAM_END ? stream.total_out : 0);
    deflateEnd(&stream);
    return out;
}

} // namespace ranq
