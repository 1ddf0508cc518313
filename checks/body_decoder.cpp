/*
 * Inflates a compressed response body into a string through zlib, and fails as soon as the output
 * would pass a byte limit. InflateStream ties the stream's init and end to one object, so every
 * return path releases it. DecodeBodyBounded feeds the input in pieces and drains the output
 * through a 64 KiB buffer.
 */
#include "checks/body_decoder.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>

namespace ranq {

namespace {

// 15 window bits with 32 added: the zlib or gzip header is detected.
constexpr int kGzipOrZlibWindow = 15 + 32;

// Owns an initialised inflate stream.
class InflateStream {
public:
    // m_ready is true only when init returned Z_OK. Passing true lets zlib detect either header
    // through the added 32; passing false uses plain inflateInit, which accepts a zlib header
    // only.
    explicit InflateStream(bool gzip)
        : m_ready((gzip ? inflateInit2(&m_stream, kGzipOrZlibWindow) : inflateInit(&m_stream)) == Z_OK) {}
    // inflateEnd runs only on a stream whose init succeeded.
    ~InflateStream() {
        if (m_ready) {
            inflateEnd(&m_stream);
        }
    }
    // A copy would end the same stream twice.
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    [[nodiscard]] bool ready() const { return m_ready; }
    z_stream* operator->() { return &m_stream; }
    z_stream* get() { return &m_stream; }

private:
    z_stream m_stream{};
    bool m_ready;
};

} // namespace

bool DecodeBodyBounded(std::string_view data, bool gzip, std::size_t limit, std::string& output) {
    output.clear();
    if (data.empty()) {
        return false;
    }
    InflateStream stream(gzip);
    if (!stream.ready()) {
        return false;
    }

    std::array<unsigned char, 64 * 1024> chunk{};
    std::size_t offset = 0;
    for (;;) {
        // avail_in is a uInt, so input larger than UINT_MAX goes in pieces of at most UINT_MAX
        // bytes. The next piece is loaded only after zlib has used up the previous one.
        if (stream->avail_in == 0 && offset < data.size()) {
            const std::size_t piece = std::min<std::size_t>(data.size() - offset, UINT_MAX);
            stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + offset));
            stream->avail_in = static_cast<uInt>(piece);
            offset += piece;
        }
        stream->next_out = chunk.data();
        stream->avail_out = static_cast<uInt>(chunk.size());
        const int status = inflate(stream.get(), Z_NO_FLUSH);
        const std::size_t produced = chunk.size() - stream->avail_out;
        // The limit is checked before appending, so output never passes it. For example, with
        // limit 100000 and 65536 bytes held, a second chunk of 40000 gives 105536, which clears
        // the output and returns false.
        if (output.size() + produced > limit) {
            output.clear();
            return false;
        }
        output.append(reinterpret_cast<const char*>(chunk.data()), produced);
        if (status == Z_STREAM_END) {
            return true;
        }
        // Z_BUF_ERROR with no input left to feed means the stream was cut off.
        if (status == Z_BUF_ERROR && stream->avail_in == 0 && offset >= data.size()) {
            // The input ran out before the stream ended: keep what it held.
            return true;
        }
        if (status != Z_OK) {
            output.clear();
            return false;
        }
    }
}

} // namespace ranq
