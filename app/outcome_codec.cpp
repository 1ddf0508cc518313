/*
 * Stores a row's outcomes as one string: fields joined by '|', each an outcome name or a name, ':'
 * and a percent-escaped detail, and reads that string back. A row without any failure encodes as
 * the empty string. Escaping keeps field separators, quotes, control bytes and non-ASCII out of
 * the stored text, and a blank at either end of a detail is escaped so that it survives a store
 * read. Decoding never fails: unknown names, missing fields and malformed escapes fall back to
 * defaults or literal bytes.
 */
#include "app/outcome_codec.h"

#include <algorithm>
#include <optional>
#include <string>

namespace ranq {
namespace {

constexpr char kFieldSeparator = '|';
constexpr char kDetailSeparator = ':';
constexpr char kEscape = '%';
constexpr char kHexDigits[] = "0123456789ABCDEF";

// ':' is not escaped, since decoding splits only at the first colon of a field.
bool MustEscape(unsigned char c, bool atEnd) {
    return c < 0x20 || c >= 0x7F || c == kEscape || c == kFieldSeparator || c == '"' || c == '\'' ||
           (c == ' ' && atEnd);
}

std::size_t EncodedSize(unsigned char c, bool atEnd) {
    return MustEscape(c, atEnd) ? 3 : 1;
}

// Appends the longest beginning of the detail whose escaped form fits kMaxEncodedDetail. Where the
// detail is cut, its new last byte is escaped as a last byte is, so a blank there survives a store read.
void AppendDetail(std::string& out, std::string_view detail) {
    // Counts bytes while the escaped form fits, taking the first byte as an end byte.
    std::size_t length = 0;
    std::size_t size = 0;
    while (length < detail.size()) {
        const std::size_t next = EncodedSize(static_cast<unsigned char>(detail[length]), length == 0);
        if (size + next > kMaxEncodedDetail) {
            break;
        }
        size += next;
        ++length;
    }
    const auto lastFits = [&] {
        const auto last = static_cast<unsigned char>(detail[length - 1]);
        // When only one byte is kept, it was already counted as an end byte.
        const std::size_t asInner = EncodedSize(last, length == 1);
        return size - asInner + EncodedSize(last, true) <= kMaxEncodedDetail;
    };
    // For "ok done" cut after "ok ", the blank now at the end costs 3 bytes instead of 1; if that
    // no longer fits, the blank is dropped and 'k' is checked the same way.
    while (length > 0 && !lastFits()) {
        size -= EncodedSize(static_cast<unsigned char>(detail[length - 1]), length == 1);
        --length;
    }
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(detail[i]);
        // Escapes at both ends of the kept part, matching the count above.
        if (MustEscape(c, i == 0 || i + 1 == length)) {
            out += kEscape;
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// A '%' not followed by two hex digits is kept as it is; both cases of hex digits are read.
std::string DecodeDetail(std::string_view text) {
    std::string detail;
    detail.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == kEscape && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            detail += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            detail += text[i];
        }
    }
    return detail;
}

// An unknown name, or the name of Unknown, gives the default outcome and drops the detail.
QueryOutcome DecodeField(std::string_view field) {
    const std::size_t colon = field.find(kDetailSeparator);
    const std::optional<Outcome> kind = OutcomeFromName(field.substr(0, colon));
    if (!kind || *kind == Outcome::Unknown) {
        return {};
    }
    QueryOutcome outcome{*kind, {}};
    if (colon != std::string_view::npos) {
        outcome.detail = DecodeDetail(field.substr(colon + 1));
    }
    return outcome;
}

} // namespace

bool NeedsOutcomeKey(const RowOutcomes& outcomes) {
    return std::any_of(outcomes.begin(), outcomes.end(),
                       [](const QueryOutcome& outcome) { return IsFailure(outcome.kind); });
}

// The empty string means that no row key is needed.
std::string EncodeRowOutcomes(const RowOutcomes& outcomes) {
    if (!NeedsOutcomeKey(outcomes)) {
        return {};
    }
    std::string value;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (i > 0) {
            value += kFieldSeparator;
        }
        value += EncodeOutcomeField(outcomes[i]);
    }
    return value;
}

std::string EncodeOutcomeField(const QueryOutcome& outcome) {
    // An unknown outcome has nothing worth keeping, its detail included.
    if (outcome.kind == Outcome::Unknown) {
        return {};
    }
    std::string field(OutcomeName(outcome.kind));
    if (!outcome.detail.empty()) {
        field += kDetailSeparator;
        AppendDetail(field, outcome.detail);
    }
    return field;
}

// Only the first field is decoded; anything after a '|' is ignored.
QueryOutcome DecodeOutcomeField(std::string_view field) {
    return DecodeField(field.substr(0, field.find(kFieldSeparator)));
}

RowOutcomes DecodeRowOutcomes(std::string_view value) {
    RowOutcomes outcomes{};
    std::size_t begin = 0;
    // Fields missing from the value keep their default outcome, extra fields are ignored, and
    // begin may equal the size so that a trailing empty field is still read.
    for (std::size_t i = 0; i < outcomes.size() && begin <= value.size(); ++i) {
        const std::size_t end = std::min(value.find(kFieldSeparator, begin), value.size());
        outcomes[i] = DecodeField(value.substr(begin, end - begin));
        begin = end + 1;
    }
    return outcomes;
}

} // namespace ranq
