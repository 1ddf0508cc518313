/*
 * Works on GBK byte strings pair by pair: a lead byte followed by a valid trail byte is taken as
 * one double-byte character, both for case folding and for cutting a prefix, so no step treats a
 * trail byte on its own.
 */
#include "app/ansi_text.h"

namespace ranq {
namespace {

bool IsLeadByte(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}
bool IsTrailByte(unsigned char c) {
    return c >= 0x40 && c <= 0xFE && c != 0x7F;
}

// Lower-cases one double-byte character in place where GBK has a case pair for it.
void FoldDoubleByte(unsigned char lead, unsigned char& trail) {
    if (lead == 0xA3 && trail >= 0xC1 && trail <= 0xDA) { // full-width A-Z
        trail = static_cast<unsigned char>(trail + 0x20);
    } else if (lead == 0xA6 && trail >= 0xA1 && trail <= 0xB8) { // Greek capitals
        trail = static_cast<unsigned char>(trail + 0x20);
    } else if (lead == 0xA7 && trail >= 0xA1 && trail <= 0xC1) { // Cyrillic capitals
        trail = static_cast<unsigned char>(trail + 0x30);
    }
}

} // namespace

std::string FoldAnsiCase(std::string_view text) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<unsigned char>(out[i]);
        if (IsLeadByte(c) && i + 1 < out.size() && IsTrailByte(static_cast<unsigned char>(out[i + 1]))) {
            auto trail = static_cast<unsigned char>(out[i + 1]);
            FoldDoubleByte(c, trail);
            out[i + 1] = static_cast<char>(trail);
            // Steps past the trail byte, which only FoldDoubleByte may change; a lead byte that is
            // last or lacks a trail byte is taken as a single byte.
            ++i;
        } else if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + ('a' - 'A'));
        }
    }
    return out;
}

bool EqualsIgnoringAnsiCase(std::string_view a, std::string_view b) {
    // Folding never changes a length, so strings of different sizes are refused without folding.
    return a.size() == b.size() && FoldAnsiCase(a) == FoldAnsiCase(b);
}

std::size_t AnsiPrefixLength(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text.size();
    }
    std::size_t i = 0;
    while (i < maxBytes) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool pair =
            IsLeadByte(c) && i + 1 < text.size() && IsTrailByte(static_cast<unsigned char>(text[i + 1]));
        const std::size_t width = pair ? 2 : 1;
        // A pair that would cross maxBytes ends the prefix: for an ASCII byte then a pair with
        // maxBytes 2, the pair needs bytes 1 and 2, so 1 is returned.
        if (i + width > maxBytes) {
            break;
        }
        i += width;
    }
    return i;
}

} // namespace ranq
