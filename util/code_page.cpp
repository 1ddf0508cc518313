/*
 * Converts text between UTF-8, UTF-16 and the GBK code page with iconv. Each output form clears
 * its output and returns 0 on empty input; otherwise it reaches the template Convert, which
 * converts into one growing buffer and substitutes a replacement for each bad unit. Byte-to-byte
 * conversions go through UTF-16 in two Convert passes. Guarded and ViaWide turn a failed open or a
 * bad_alloc into 0 with an empty output, and the value-returning and in-place forms wrap the
 * output forms.
 */
#include "util/code_page.h"

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <new>

namespace ranq {
namespace {

constexpr const char* kUtf8 = "UTF-8";
// UTF-16 in the machine's own byte order, so the bytes iconv writes can be read directly as
// char16_t units.
constexpr const char* kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
constexpr const char* kAnsi = "GBK";

// Owns one iconv conversion descriptor.
class IconvHandle {
public:
    IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~IconvHandle() {
        if (valid()) {
            iconv_close(cd_);
        }
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    // iconv_open reports failure as (iconv_t)-1, and this check also keeps the destructor from
    // closing a descriptor that failed to open.
    [[nodiscard]] bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    [[nodiscard]] iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

// Converts `inBytes` bytes in the encoding `from` to the encoding `to`, appending to `out`.
// An invalid or incomplete source unit (of `unitSize` bytes) becomes `replacement` (already in the
// target encoding) and the conversion goes on after it, so one bad byte never costs the rest of a text.
template <typename Out>
bool Convert(const char* to, const char* from, const char* in, std::size_t inBytes, std::size_t unitSize,
             std::string_view replacement, Out& out) {
    using Unit = typename Out::value_type;
    IconvHandle handle(to, from);
    if (!handle.valid()) {
        return false;
    }
    // Room for the usual expansion; grows when iconv reports E2BIG.
    std::string buffer(inBytes * 2 + 16, '\0');
    std::size_t used = 0;
    auto* inPtr = const_cast<char*>(in);
    std::size_t inLeft = inBytes;
    const auto appendReplacement = [&] {
        if (buffer.size() - used < replacement.size()) {
            buffer.resize(buffer.size() * 2 + replacement.size());
        }
        std::memcpy(buffer.data() + used, replacement.data(), replacement.size());
        used += replacement.size();
    };
    while (inLeft > 0) {
        char* outPtr = buffer.data() + used;
        std::size_t outLeft = buffer.size() - used;
        const std::size_t rc = iconv(handle.get(), &inPtr, &inLeft, &outPtr, &outLeft);
        // iconv advanced outPtr and shrank outLeft, so the bytes written so far are the buffer
        // size minus what is left.
        used = buffer.size() - outLeft;
        // A result other than -1 means the remaining input was converted in full.
        if (rc != static_cast<std::size_t>(-1)) {
            break;
        }
        if (errno == E2BIG) {
            // On E2BIG iconv has already converted what fit, so after doubling, the loop resumes
            // from inPtr.
            buffer.resize(buffer.size() * 2);
        } else if (errno == EILSEQ) {
            appendReplacement();
            // Skips one source unit, or whatever is left if that is less: one byte for UTF-8 or
            // GBK sources, two for UTF-16.
            std::size_t skip = inLeft < unitSize ? inLeft : unitSize;
            // A surrogate pair is one character: one replacement for both units.
            if (unitSize == sizeof(char16_t) && inLeft >= 2 * sizeof(char16_t)) {
                char16_t units[2];
                std::memcpy(units, inPtr, sizeof units);
                // A high surrogate followed by a low one is skipped as a pair, so a character
                // outside the target yields one replacement rather than two.
                if (units[0] >= 0xD800 && units[0] <= 0xDBFF && units[1] >= 0xDC00 && units[1] <= 0xDFFF) {
                    skip = sizeof units;
                }
            }
            inPtr += skip;
            inLeft -= skip;
        } else { // EINVAL: an incomplete sequence at the end
            appendReplacement();
            break;
        }
    }
    // used counts bytes, so it is divided by the unit size; for UTF-16 output, 6 bytes give 3
    // char16_t.
    out.assign(reinterpret_cast<const Unit*>(buffer.data()), used / sizeof(Unit));
    return true;
}

constexpr char16_t kWideReplacement[] = {u'\uFFFD'};
const std::string_view kWideReplacementBytes(reinterpret_cast<const char*>(kWideReplacement),
                                             sizeof(kWideReplacement));
constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";
constexpr std::string_view kAnsiReplacement = "?";

bool ToWide(const char* from, std::string_view source, std::u16string& output) {
    // Source units are single bytes, so a bad byte is replaced and skipped on its own.
    return Convert(kUtf16, from, source.data(), source.size(), 1, kWideReplacementBytes, output);
}

bool FromWide(const char* to, std::u16string_view source, std::string_view replacement, std::string& output) {
    return Convert(to, kUtf16, reinterpret_cast<const char*>(source.data()), source.size() * sizeof(char16_t),
                   sizeof(char16_t), replacement, output);
}

// Byte string to byte string in two steps through UTF-16, each step replacing what it cannot convert, so
// a character the target lacks becomes the target's replacement rather than failing the whole text.
int ViaWide(const char* from, const char* to, std::string_view replacement, std::string_view source,
            std::string& output) {
    try {
        std::u16string wide;
        // If either step fails, the half-built output is cleared, so the result is all or nothing.
        if (!ToWide(from, source, wide) || !FromWide(to, wide, replacement, output)) {
            output.clear();
            return 0;
        }
        return 1;
    } catch (const std::bad_alloc&) {
        output.clear();
        return 0;
    }
}

// Runs one conversion and maps false or bad_alloc to 0 with an empty output, and true to 1.
template <typename Fn> int Guarded(Fn&& fn, auto& output) {
    try {
        if (!fn()) {
            output.clear();
            return 0;
        }
        return 1;
    } catch (const std::bad_alloc&) {
        output.clear();
        return 0;
    }
}

} // namespace

int Utf8ToWide(std::string_view source, std::u16string& output) {
    output.clear();
    if (source.empty()) {
        return 0;
    }
    return Guarded([&] { return ToWide(kUtf8, source, output); }, output);
}

int WideToUtf8(std::u16string_view source, std::string& output) {
    output.clear();
    if (source.empty()) {
        return 0;
    }
    return Guarded([&] { return FromWide(kUtf8, source, kUtf8Replacement, output); }, output);
}

int WideCStringToUtf8(const char16_t* source, std::string& output) {
    output.clear();
    // The null check comes before u16string_view reads up to the first NUL.
    if (source == nullptr) {
        return 0;
    }
    return WideToUtf8(std::u16string_view(source), output);
}

int WideToAnsi(std::u16string_view source, std::string& output) {
    output.clear();
    if (source.empty()) {
        return 0;
    }
    return Guarded([&] { return FromWide(kAnsi, source, kAnsiReplacement, output); }, output);
}

int AnsiToUtf8(std::string_view source, std::string& output) {
    output.clear();
    if (source.empty()) {
        return 0;
    }
    return ViaWide(kAnsi, kUtf8, kUtf8Replacement, source, output);
}

int Utf8ToAnsi(std::string_view source, std::string& output) {
    output.clear();
    if (source.empty()) {
        return 0;
    }
    return ViaWide(kUtf8, kAnsi, kAnsiReplacement, source, output);
}

void AnsiToUtf8InPlace(std::string& text) {
    std::string converted;
    // On 0 (an empty text or a failed conversion) the text is left as it was.
    if (AnsiToUtf8(text, converted) != 0) {
        text = std::move(converted);
    }
}

void Utf8ToAnsiInPlace(std::string& text) {
    std::string converted;
    if (Utf8ToAnsi(text, converted) != 0) {
        text = std::move(converted);
    }
}

std::u16string Utf8ToWide(std::string_view source) {
    std::u16string out;
    // The status is dropped, so an empty result stands for both empty input and failure.
    Utf8ToWide(source, out);
    return out;
}

std::string WideToUtf8(std::u16string_view source) {
    std::string out;
    WideToUtf8(source, out);
    return out;
}

std::string AnsiToUtf8(std::string_view source) {
    std::string out;
    AnsiToUtf8(source, out);
    return out;
}

std::string Utf8ToAnsi(std::string_view source) {
    std::string out;
    Utf8ToAnsi(source, out);
    return out;
}

} // namespace ranq
