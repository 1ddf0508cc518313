// The import reader against the import rules written the plainest way. The bytes are a file; its lines
// are read in pieces of at most 8,190 bytes up to and including each LF, every piece cut at its first
// CR, LF or NUL, empty ones dropped. A file with a UTF-8 byte-order mark, or one that is UTF-8 with some
// non-ASCII byte, is UTF-8: its pieces never end inside a character, and each address is converted to
// GBK or refused. Anything else is GBK, taken byte for byte. An address longer than the store's 4,094
// bytes is refused. Line numbers count LFs.
#include "app/address_limits.h"
#include "app/import_reader.h"
#include "fuzz/fuzz_support.h"

#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// "line:address", "line:!long" or "line:!gbk".
using Entries = std::vector<std::string>;

// iconv's own strict conversion, a fresh descriptor each time; false on any error.
bool IconvStrict(const char* to, std::string_view in, std::string& out) {
    const iconv_t cd = iconv_open(to, "UTF-8");
    RANQ_FUZZ_CHECK(cd != reinterpret_cast<iconv_t>(-1));
    out.assign(in.size() * 4 + 16, '\0');
    auto* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return rc != static_cast<std::size_t>(-1) && inLeft == 0;
}

bool IsUtf8(std::string_view text) {
    std::string ignored;
    return IconvStrict("UTF-32LE", text, ignored);
}

Entries Reference(std::string_view text) {
    bool utf8 = false;
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (text.starts_with(kBom)) {
        utf8 = true;
        text.remove_prefix(kBom.size());
    } else {
        bool nonAscii = false;
        for (const char c : text) {
            nonAscii = nonAscii || (static_cast<unsigned char>(c) & 0x80) != 0;
        }
        utf8 = nonAscii && IsUtf8(text);
    }
    Entries entries;
    std::size_t line = 1;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t number = line;
        std::string piece;
        while (pos < text.size() && piece.size() < ranq::kImportPieceLimit) {
            piece += text[pos++];
            if (piece.back() == '\n') {
                ++line;
                break;
            }
        }
        if (utf8 && piece.back() != '\n' && piece.size() == ranq::kImportPieceLimit) {
            // Give back the bytes of a character that did not fit whole.
            std::size_t lead = piece.size();
            while (lead > 0 && piece.size() - lead < 4 &&
                   (static_cast<unsigned char>(piece[lead - 1]) & 0xC0) == 0x80) {
                --lead;
            }
            if (lead > 0) {
                const auto c = static_cast<unsigned char>(piece[lead - 1]);
                const std::size_t need = c >= 0xF0 && c <= 0xF4   ? 4
                                         : c >= 0xE0 && c <= 0xEF ? 3
                                         : c >= 0xC2 && c <= 0xDF ? 2
                                                                  : 1;
                if (need > 1 && lead - 1 + need > piece.size()) {
                    pos -= piece.size() - (lead - 1);
                    piece.resize(lead - 1);
                }
            }
        }
        piece.resize(std::min(piece.find_first_of(std::string_view("\r\n\0", 3)), piece.size()));
        if (piece.empty()) {
            continue;
        }
        std::string address = piece;
        bool nonAscii = false;
        for (const char c : piece) {
            nonAscii = nonAscii || (static_cast<unsigned char>(c) & 0x80) != 0;
        }
        if (utf8 && nonAscii && !IconvStrict("GBK", piece, address)) {
            entries.push_back(std::to_string(number) + ":!gbk");
            continue;
        }
        entries.push_back(std::to_string(number) + ":" +
                          (address.size() > ranq::kMaxAddressBytes ? std::string("!long") : address));
    }
    return entries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ranq::fuzz::ScratchFile file("import");
    const std::string_view input = ranq::fuzz::AsView(data, size);
    file.Write(input);

    ranq::ImportReport report;
    ranq::ImportReader reader;
    RANQ_FUZZ_CHECK(reader.Open(file.path(), report));
    Entries entries;
    ranq::ImportEntry entry;
    while (reader.Next(entry)) {
        const std::string number = std::to_string(entry.line) + ":";
        switch (entry.kind) {
        case ranq::ImportEntry::Kind::Address:
            RANQ_FUZZ_CHECK(!entry.address.empty() && entry.address.size() <= ranq::kMaxAddressBytes);
            RANQ_FUZZ_CHECK(entry.address.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
            entries.push_back(number + entry.address);
            break;
        case ranq::ImportEntry::Kind::TooLong:
            entries.push_back(number + "!long");
            break;
        case ranq::ImportEntry::Kind::Unconvertible:
            entries.push_back(number + "!gbk");
            break;
        }
    }
    reader.Finish(report);
    RANQ_FUZZ_CHECK(report.failure == ranq::ImportFailure::None && !report.stopped);
    RANQ_FUZZ_CHECK(entries == Reference(input));
    return 0;
}
