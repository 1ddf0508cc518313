/*
 * Turns HTML character references into UTF-8 and turns text into escaped form. HtmlUnescape looks
 * for each '&' and hands the span up to the next ';' within reach to DecodeEntity. DecodeEntity
 * reads an all-digit name as a decimal code unit or looks the name up in EntityTable.
 * AppendCodeUnit then writes that UTF-16 unit as one to three UTF-8 bytes. The in-place and
 * trimming variants build on HtmlUnescape, and HtmlEscape goes the other way, character by
 * character.
 */
#include "util/html_entities.h"

#include "util/text_utils.h"

#include <algorithm>

namespace ranq {

// nbsp stands for a plain space: the decoded figures are compared and trimmed as ordinary text.
const std::array<HtmlEntity, 101> EntityTable{{
    {"quot", 34},    {"amp", 38},     {"lt", 60},      {"gt", 62},      {"nbsp", 32},    {"iexcl", 161},
    {"cent", 162},   {"pound", 163},  {"curren", 164}, {"yen", 165},    {"brvbar", 166}, {"sect", 167},
    {"uml", 168},    {"copy", 169},   {"ordf", 170},   {"laquo", 171},  {"not", 172},    {"shy", 173},
    {"reg", 174},    {"macr", 175},   {"deg", 176},    {"plusmn", 177}, {"sup2", 178},   {"sup3", 179},
    {"acute", 180},  {"micro", 181},  {"para", 182},   {"middot", 183}, {"cedil", 184},  {"sup1", 185},
    {"ordm", 186},   {"raquo", 187},  {"frac14", 188}, {"frac12", 189}, {"frac34", 190}, {"iquest", 191},
    {"Agrave", 192}, {"Aacute", 193}, {"Acirc", 194},  {"Atilde", 195}, {"Auml", 196},   {"Aring", 197},
    {"AElig", 198},  {"Ccedil", 199}, {"Egrave", 200}, {"Eacute", 201}, {"Ecirc", 202},  {"Euml", 203},
    {"Igrave", 204}, {"Iacute", 205}, {"Icirc", 206},  {"Iuml", 207},   {"ETH", 208},    {"Ntilde", 209},
    {"Ograve", 210}, {"Oacute", 211}, {"Ocirc", 212},  {"Otilde", 213}, {"Ouml", 214},   {"times", 215},
    {"Oslash", 216}, {"Ugrave", 217}, {"Uacute", 218}, {"Ucirc", 219},  {"Uuml", 220},   {"Yacute", 221},
    {"THORN", 222},  {"szlig", 223},  {"agrave", 224}, {"aacute", 225}, {"acirc", 226},  {"atilde", 227},
    {"auml", 228},   {"aring", 229},  {"aelig", 230},  {"ccedil", 231}, {"egrave", 232}, {"eacute", 233},
    {"ecirc", 234},  {"euml", 235},   {"igrave", 236}, {"iacute", 237}, {"icirc", 238},  {"iuml", 239},
    {"eth", 240},    {"ntilde", 241}, {"ograve", 242}, {"oacute", 243}, {"ocirc", 244},  {"otilde", 245},
    {"ouml", 246},   {"divide", 247}, {"oslash", 248}, {"ugrave", 249}, {"uacute", 250}, {"ucirc", 251},
    {"uuml", 252},   {"yacute", 253}, {"thorn", 254},  {"yuml", 255},   {"euro", 8364},
}};

namespace {

// A reference spans '&' to ';' and is shorter than 32 characters.
constexpr std::size_t kMaxReference = 31;

// UTF-8 of one UTF-16 code unit, the same bytes WideCStringToUtf8 gives for it (a lone surrogate
// becomes U+FFFD), without setting up a converter for every reference.
void AppendCodeUnit(char16_t unit, std::string& output) {
    std::uint32_t cp = unit;
    if (cp >= 0xD800 && cp <= 0xDFFF) {
        cp = 0xFFFD;
    }
    // cp is at most 0xFFFF, so three bytes always suffice; e.g. 233 gives 0xC3 0xA9 and 8364 gives
    // 0xE2 0x82 0xAC.
    if (cp < 0x80) {
        output.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        output.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        output.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        output.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        output.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        output.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace

std::uint16_t DecodeEntity(std::string_view reference) {
    const std::size_t n = reference.size();
    // Below 3 characters there is no name ("&;"), and the upper bound keeps the name, at most 29
    // characters, inside name[32].
    if (n <= 2 || n >= 32 || reference.front() != '&' || reference.back() != ';') {
        return kNoEntity;
    }
    char name[32];
    std::size_t length = 0;
    // A '#' is dropped wherever it stands, so "&#38;" becomes the key "38".
    for (const char c : reference.substr(1, n - 2)) {
        if (c != '#') {
            name[length++] = c;
        }
    }
    if (length == 0) {
        return kNoEntity;
    }
    const std::string_view key(name, length);
    // A name with any non-digit, a hexadecimal form included, goes to the table search instead.
    if (std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // Only the low 16 bits of the number count; reducing at every step gives the same bits.
        std::uint32_t value = 0;
        for (const char c : key) {
            // E.g. 65601 keeps only 65, so "&#65601;" decodes as 65; a number whose low bits are
            // 0xFFFF equals kNoEntity and stays undecoded.
            value = (value * 10 + static_cast<std::uint32_t>(c - '0')) & 0xFFFFu;
        }
        return value == 160 ? 32 : static_cast<std::uint16_t>(value);
    }
    // Linear search; the first entry whose name matches exactly wins.
    for (const HtmlEntity& entity : EntityTable) {
        if (entity.name == key) {
            return entity.value;
        }
    }
    return kNoEntity;
}

int HtmlUnescape(std::string_view source, std::string& output) {
    output.clear();
    if (source.empty()) {
        return 0;
    }
    // No reference decodes to more bytes than it spans (three bytes need a value of at least 2048,
    // so six characters), so this reservation holds the whole result.
    output.reserve(source.size());
    std::size_t pos = 0;
    while (pos < source.size()) {
        const std::size_t amp = source.find('&', pos);
        if (amp == std::string_view::npos) {
            output.append(source.substr(pos));
            break;
        }
        output.append(source.substr(pos, amp - pos));
        pos = amp;
        // The ';' must be among the '&' and the 31 characters after it.
        const std::size_t semi = source.substr(amp, kMaxReference + 1).find(';');
        if (semi != std::string_view::npos) {
            const std::uint16_t value = DecodeEntity(source.substr(amp, semi + 1));
            // The value 0 converts to nothing, so its reference stays as it is.
            if (value != kNoEntity && value != 0) {
                AppendCodeUnit(value, output);
                pos = amp + semi + 1;
                continue;
            }
        }
        // An '&' that starts no understood reference is copied alone and the scan resumes after
        // it, so "&&lt;" gives "&<".
        output.push_back('&');
        ++pos;
    }
    return 1;
}

int HtmlUnescapeInPlace(std::string& text) {
    // HtmlUnescape clears its output before reading the source, so the result needs its own string
    // rather than text itself.
    std::string decoded;
    const int result = HtmlUnescape(text, decoded);
    text = std::move(decoded);
    return result;
}

void UnescapeAndTrim(std::string& text) {
    constexpr const char* kSet = " \r\n\t\b";
    // Decoding first lets the spaces from &nbsp; be trimmed too: "&nbsp;x&nbsp;" ends as "x".
    HtmlUnescapeInPlace(text);
    TrimLeft(text, kSet);
    TrimRight(text, kSet);
}

int HtmlEscape(std::string_view source, std::string& output) {
    output.clear();
    if (source.empty()) {
        return 0;
    }
    output.reserve(source.size() + source.size() / 4);
    for (const char c : source) {
        switch (c) {
        // LF and CR become a backslash and a letter, not a reference, and HtmlUnescape leaves such
        // pairs unchanged.
        case '\n':
            output.append("\\n");
            break;
        case '\r':
            output.append("\\r");
            break;
        case ' ':
            output.append("&nbsp;");
            break;
        case '"':
            output.append("&quot;");
            break;
        case '&':
            output.append("&amp;");
            break;
        case '\'':
            // The apostrophe has no name in EntityTable, so it is written as a decimal reference,
            // which DecodeEntity reads back as 39.
            output.append("&#39;");
            break;
        case '<':
            output.append("&lt;");
            break;
        case '>':
            output.append("&gt;");
            break;
        default:
            output.push_back(c);
            break;
        }
    }
    return 1;
}

} // namespace ranq
