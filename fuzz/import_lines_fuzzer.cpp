// The import line reader: the addresses of a list file are its lines read in pieces of at most 8,190
// bytes up to and including each LF, every piece cut at its first CR, LF or NUL, empty ones dropped.
// Compared with that rule for the in-memory split and for the same bytes read from a file.
#include "app/list_io.h"
#include "fuzz/fuzz_support.h"
#include "util/code_page.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string> ReferenceLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::string piece;
        while (pos < text.size() && piece.size() < ranq::kImportPieceLimit) {
            piece += text[pos++];
            if (piece.back() == '\n') {
                break;
            }
        }
        for (std::size_t i = 0; i < piece.size(); ++i) {
            if (piece[i] == '\r' || piece[i] == '\n' || piece[i] == '\0') {
                piece.resize(i);
                break;
            }
        }
        if (!piece.empty()) {
            lines.push_back(piece);
        }
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ranq::fuzz::ScratchFile file("import");
    const std::string_view input = ranq::fuzz::AsView(data, size);

    const std::vector<std::string> lines = ranq::SplitImportText(input);
    RANQ_FUZZ_CHECK(lines == ReferenceLines(input));
    for (const std::string& line : lines) {
        RANQ_FUZZ_CHECK(!line.empty() && line.size() <= ranq::kImportPieceLimit);
        RANQ_FUZZ_CHECK(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
    }

    // From a file, a leading UTF-8 byte-order mark makes the rest UTF-8 text, converted first.
    file.Write(input);
    const auto fromFile = ranq::ReadImportFile(file.path());
    RANQ_FUZZ_CHECK(fromFile.has_value());
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (input.starts_with(kBom)) {
        std::string ansi;
        ranq::Utf8ToAnsi(input.substr(kBom.size()), ansi);
        RANQ_FUZZ_CHECK(*fromFile == ReferenceLines(ansi));
    } else {
        RANQ_FUZZ_CHECK(*fromFile == lines);
    }
    return 0;
}
