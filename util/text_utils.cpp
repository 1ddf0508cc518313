/*
 * Implements the byte-string helpers declared in the header. Trimming builds a 256-entry
 * membership table from the set once per call, so each byte test is a single lookup. ReplaceAll
 * builds its result in one left-to-right pass. FormatText measures the output with a first
 * vsnprintf call on a copied argument list, sizes the string to fit, then formats directly into
 * it.
 */
#include "util/text_utils.h"

#include <cstdio>
#include <new>

namespace ranq {
namespace {

// Membership table of a NUL-terminated set.
struct ByteSet {
    // The cast to unsigned char stops bytes above 127 from indexing the table with a negative
    // value. The loop ends at the first NUL, so a NUL byte can never be a member of the set.
    explicit ByteSet(const char* set) {
        for (const char* p = set; *p != '\0'; ++p) {
            member[static_cast<unsigned char>(*p)] = true;
        }
    }
    [[nodiscard]] bool contains(char c) const { return member[static_cast<unsigned char>(c)]; }
    bool member[256] = {};
};

} // namespace

void TrimLeft(std::string& text, const char* set) {
    if (text.empty() || set == nullptr) {
        return;
    }
    const ByteSet bytes(set);
    std::size_t first = 0;
    // first stops at the first byte that is not in the set. For "\t ab" with kTrimSet it stops at
    // 2, and the erase removes those two bytes.
    while (first < text.size() && bytes.contains(text[first])) {
        ++first;
    }
    // A text made only of set bytes is left as it is.
    if (first > 0 && first < text.size()) {
        text.erase(0, first);
    }
}

void TrimRight(std::string& text, const char* set) {
    if (text.empty() || set == nullptr) {
        return;
    }
    const ByteSet bytes(set);
    std::size_t end = text.size();
    // end counts down past the trailing set bytes. For "ab\r\n" it stops at 2, so resize keeps
    // "ab".
    while (end > 0 && bytes.contains(text[end - 1])) {
        --end;
    }
    if (end > 0 && end < text.size()) {
        text.resize(end);
    }
}

void ToLowerInPlace(std::string& text) {
    for (char& c : text) {
        c = ToLowerAscii(c);
    }
}

void ReplaceAll(std::string& text, const char* find, const char* replacement) {
    if (find == nullptr || replacement == nullptr) {
        return;
    }
    ReplaceAll(text, std::string_view(find), std::string_view(replacement));
}

void ReplaceAll(std::string& text, std::string_view find, std::string_view replacement) {
    if (text.empty() || find.empty()) {
        return;
    }
    std::size_t pos = text.find(find);
    if (pos == std::string::npos) {
        return;
    }
    // Scanning resumes behind each replacement, in the original text, so build the result in one pass.
    std::string result;
    // Reserving the original size means a replacement no longer than find never reallocates. A
    // longer replacement lets the string grow as usual.
    result.reserve(text.size());
    std::size_t from = 0;
    while (pos != std::string::npos) {
        result.append(text, from, pos - from);
        result.append(replacement);
        // from jumps past the whole match, so matches never overlap. For "aaa" with find "aa"
        // there is one match at 0, and the last "a" is copied as it is.
        from = pos + find.size();
        pos = text.find(find, from);
    }
    result.append(text, from, std::string::npos);
    text = std::move(result);
}

int FormatText(std::string& output, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    const int length = FormatTextV(output, format, arguments);
    va_end(arguments);
    return length;
}

std::string FormatText(const char* format, ...) {
    std::string output;
    std::va_list arguments;
    va_start(arguments, format);
    FormatTextV(output, format, arguments);
    va_end(arguments);
    return output;
}

int FormatTextV(std::string& output, const char* format, std::va_list arguments) {
    output.clear();
    if (format == nullptr) {
        return 0;
    }
    std::va_list measure;
    va_copy(measure, arguments);
    // A null buffer with size 0 only measures the output. The copy is needed because this call
    // consumes a va_list, and the original must stay intact for the second call.
    const int needed = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (needed < 0) {
        return 0;
    }
    try {
        output.resize(static_cast<std::size_t>(needed));
    } catch (const std::bad_alloc&) {
        output.clear();
        return 0;
    }
    // vsnprintf writes the terminator too; std::string keeps room for it behind size().
    const int written = std::vsnprintf(output.data(), output.size() + 1, format, arguments);
    // A count that differs from the first one means the text would not fill the sized string
    // exactly, so the output is cleared rather than left half written.
    if (written != needed) {
        output.clear();
        return 0;
    }
    return static_cast<int>(output.size());
}

} // namespace ranq
