#include "app/utf8_to_gbk.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace ranq {
namespace {

const auto kNoDescriptor = reinterpret_cast<iconv_t>(-1);

bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The length of the sequence a lead byte starts, 0 for a byte that cannot start one.
std::size_t SequenceLength(unsigned char c) {
    if (c < 0x80) {
        return 1;
    }
    if (c >= 0xC2 && c <= 0xDF) {
        return 2;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        return 4;
    }
    return 0;
}

} // namespace

bool Utf8Validator::Feed(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* const end = p + bytes.size();
    while (valid_ && p < end) {
        const unsigned char c = *p++;
        if (pending_ > 0) {
            if (c < low_ || c > high_) {
                valid_ = false;
                break;
            }
            low_ = 0x80;
            high_ = 0xBF;
            --pending_;
            continue;
        }
        if (c < 0x80) {
            continue;
        }
        nonAscii_ = true;
        // The second byte's range rules out overlong forms, surrogates and values above U+10FFFF.
        if (c >= 0xC2 && c <= 0xDF) {
            pending_ = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            pending_ = 2;
            low_ = c == 0xE0 ? 0xA0 : 0x80;
            high_ = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            pending_ = 3;
            low_ = c == 0xF0 ? 0x90 : 0x80;
            high_ = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            valid_ = false;
        }
    }
    return valid_;
}

std::size_t Utf8CompletePrefixLength(std::string_view text) {
    // Look back over at most three continuation bytes for the lead byte of the last character.
    std::size_t lead = text.size();
    for (std::size_t back = 1; back <= 4 && back <= text.size(); ++back) {
        const auto c = static_cast<unsigned char>(text[text.size() - back]);
        if (!IsContinuation(c)) {
            lead = text.size() - back;
            break;
        }
    }
    if (lead == text.size()) {
        return text.size(); // no lead byte close to the end: nothing to hold back
    }
    const std::size_t length = SequenceLength(static_cast<unsigned char>(text[lead]));
    return length > 1 && lead + length > text.size() ? lead : text.size();
}

Utf8ToGbk::Utf8ToGbk() : cd_(iconv_open("GBK", "UTF-8")) {}

Utf8ToGbk::~Utf8ToGbk() {
    if (cd_ != kNoDescriptor) {
        iconv_close(static_cast<iconv_t>(cd_));
    }
}

bool Utf8ToGbk::Convert(std::string_view utf8, std::string& gbk) {
    gbk.clear();
    if (cd_ == kNoDescriptor) {
        return false;
    }
    const auto cd = static_cast<iconv_t>(cd_);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // A GBK character never takes more bytes than its UTF-8 form, so one pass fits; E2BIG still grows it.
    gbk.resize(utf8.size() + 16);
    auto* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    std::size_t used = 0;
    while (inLeft > 0) {
        char* out = gbk.data() + used;
        std::size_t outLeft = gbk.size() - used;
        const std::size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
        used = gbk.size() - outLeft;
        if (rc != static_cast<std::size_t>(-1)) {
            break;
        }
        if (errno != E2BIG) { // EILSEQ: not UTF-8 or not in GBK; EINVAL: cut inside a character
            gbk.clear();
            return false;
        }
        gbk.resize(gbk.size() * 2);
    }
    gbk.resize(used);
    return true;
}

} // namespace ranq
