// UTF-8 text checked and turned into ANSI (GBK) without losing anything silently: a validator that can be
// fed a file in chunks, and a conversion that fails instead of writing '?' for a character GBK lacks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ranq {

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF), checked chunk by chunk; a
// character may be split between chunks.
class Utf8Validator {
public:
    // Checks the next bytes; false once anything so far is not UTF-8 (and from then on).
    bool Feed(std::string_view bytes);
    // True when everything fed is UTF-8 and no character is left unfinished.
    [[nodiscard]] bool Finish() const { return valid_ && pending_ == 0; }
    // Whether any byte fed so far was not ASCII.
    [[nodiscard]] bool SawNonAscii() const { return nonAscii_; }

private:
    bool valid_ = true;
    bool nonAscii_ = false;
    int pending_ = 0;          // continuation bytes still expected
    unsigned char low_ = 0x80; // the range the next continuation byte must fall in
    unsigned char high_ = 0xBF;
};

// The length of the longest prefix of text that does not end inside a UTF-8 character (an unfinished
// sequence of up to three bytes at the end is left out).
[[nodiscard]] std::size_t Utf8CompletePrefixLength(std::string_view text);

// Converts UTF-8 to GBK through one conversion descriptor, reused call after call.
class Utf8ToGbk {
public:
    Utf8ToGbk();
    ~Utf8ToGbk();
    Utf8ToGbk(const Utf8ToGbk&) = delete;
    Utf8ToGbk& operator=(const Utf8ToGbk&) = delete;

    // The GBK text of utf8 into gbk (cleared first). False, with gbk empty, when utf8 is not UTF-8 or
    // holds a character that GBK cannot represent.
    bool Convert(std::string_view utf8, std::string& gbk);

private:
    void* cd_; // iconv_t
};

} // namespace ranq
