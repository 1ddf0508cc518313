#include "checks/extraction_pattern.h"

#include "util/html_entities.h"
#include "util/text_utils.h"

#include <climits>
#include <cstddef>
#include <utility>

namespace ranq {

namespace {

constexpr std::string_view kSeparator = "\\\\";
constexpr std::string_view kBlockMark = "***";
constexpr std::string_view kCrLf = "\r\n";

bool FitsPositions(std::string_view text) {
    return text.size() <= static_cast<std::size_t>(INT_MAX);
}

// The first non-empty piece of a marker, or an empty view when it has none.
std::string_view FirstPiece(std::string_view marker) {
    std::size_t pieceStart = 0;
    while (pieceStart <= marker.size()) {
        const std::size_t sep = marker.find(kSeparator, pieceStart);
        const std::size_t pieceEnd = sep == std::string_view::npos ? marker.size() : sep;
        if (pieceEnd > pieceStart) {
            return marker.substr(pieceStart, pieceEnd - pieceStart);
        }
        if (sep == std::string_view::npos) {
            break;
        }
        pieceStart = sep + kSeparator.size();
    }
    return {};
}

// A text seen as `head` followed by `tail`: RemoveDelimited keeps what lies before the last removal
// in `head` and the untouched rest as a view, so each removal costs only the bytes it passes over.
class JoinedText {
public:
    explicit JoinedText(std::string_view original) : tail_(original) { head_.reserve(original.size()); }

    [[nodiscard]] std::size_t size() const { return head_.size() + tail_.size(); }

    // First occurrence of `needle` at or after `from`; npos when none. The head is searched as well,
    // including matches that run across the join.
    [[nodiscard]] std::size_t Find(std::string_view needle, std::size_t from) const {
        const std::size_t headSize = head_.size();
        if (from < headSize) {
            const std::size_t inHead = head_.find(needle, from);
            if (inHead != std::string::npos) {
                return inHead;
            }
            const std::size_t firstAcross =
                headSize >= needle.size() ? std::max(from, headSize - needle.size() + 1) : from;
            for (std::size_t p = firstAcross; p < headSize; ++p) {
                if (MatchesAt(needle, p)) {
                    return p;
                }
            }
        }
        const std::size_t tailFrom = from > headSize ? from - headSize : 0;
        const std::size_t inTail = tail_.find(needle, tailFrom);
        return inTail == std::string_view::npos ? std::string::npos : headSize + inTail;
    }

    // Removes the bytes [begin, end).
    void Erase(std::size_t begin, std::size_t end) {
        const std::size_t headSize = head_.size();
        if (end <= headSize) {
            head_.erase(begin, end - begin);
            return;
        }
        if (begin < headSize) {
            head_.resize(begin);
        } else {
            head_.append(tail_.substr(0, begin - headSize));
        }
        tail_.remove_prefix(end - headSize);
    }

    [[nodiscard]] std::string Release() && {
        head_.append(tail_);
        return std::move(head_);
    }

private:
    [[nodiscard]] bool MatchesAt(std::string_view needle, std::size_t p) const {
        if (p + needle.size() > size()) {
            return false;
        }
        for (std::size_t i = 0; i < needle.size(); ++i) {
            const std::size_t at = p + i;
            const char c = at < head_.size() ? head_[at] : tail_[at - head_.size()];
            if (c != needle[i]) {
                return false;
            }
        }
        return true;
    }

    std::string head_;
    std::string_view tail_;
};

} // namespace

int LocateMarker(std::string_view text, std::string_view marker, int start) {
    if (text.empty() || marker.empty() || !FitsPositions(text)) {
        return -1;
    }
    // With a separator appended every piece, the last included, ends at a separator; a trailing
    // lone backslash thus pairs with the appended one and is not part of the last piece.
    std::string pieces(marker);
    pieces.append(kSeparator);
    int result = -1;
    std::size_t from = start < 0 ? 0 : static_cast<std::size_t>(start);
    std::size_t pieceStart = 0;
    std::size_t sep = pieces.find(kSeparator);
    while (sep != std::string::npos) {
        const std::string_view piece = std::string_view(pieces).substr(pieceStart, sep - pieceStart);
        if (!piece.empty()) {
            const std::size_t found = from > text.size() ? std::string_view::npos : text.find(piece, from);
            if (found == std::string_view::npos) {
                return -1;
            }
            from = found + piece.size();
            result = static_cast<int>(from);
        }
        pieceStart = sep + kSeparator.size();
        sep = pieces.find(kSeparator, pieceStart);
    }
    return result;
}

int ExtractValue(std::string_view text, std::string_view pattern, std::string& value, int start,
                 bool openEnd) {
    value.clear();
    if (text.empty() || pattern.empty() || !FitsPositions(text)) {
        return -1;
    }
    std::string_view body = pattern;
    if (const std::size_t open = body.find("#{"); open != std::string_view::npos) {
        body.remove_prefix(open + 2);
    }
    if (const std::size_t close = body.rfind("}#"); close != std::string_view::npos) {
        body = body.substr(0, close);
    }
    // Only the first '=' ends the name, so a begin marker may itself hold '='.
    if (const std::size_t equals = body.find('='); equals != std::string_view::npos) {
        body.remove_prefix(equals + 1);
    }
    std::string_view beginMarker = body;
    std::string_view endMarker;
    if (const std::size_t split = body.find("@|@"); split != std::string_view::npos) {
        beginMarker = body.substr(0, split);
        endMarker = body.substr(split + 3);
    }

    const int from = start < 0 ? 0 : start;
    int valueStart = 0;
    if (!beginMarker.empty()) {
        valueStart = LocateMarker(text, beginMarker, from);
        if (valueStart < 0) {
            return -1;
        }
    }
    int valueEnd = static_cast<int>(text.size());
    if (!endMarker.empty()) {
        const int located = LocateMarker(text, endMarker, valueStart);
        if (located < 0) {
            if (!openEnd) {
                return -1;
            }
            endMarker = {};
        } else {
            valueEnd = located;
        }
    }
    value.assign(
        text.substr(static_cast<std::size_t>(valueStart), static_cast<std::size_t>(valueEnd - valueStart)));
    // The value still ends with the end marker's text: cut it before the marker's first piece.
    if (const std::string_view piece = FirstPiece(endMarker); !piece.empty()) {
        if (const std::size_t at = value.find(piece); at != std::string::npos) {
            value.resize(at);
        }
    }
    return valueEnd;
}

void RemoveDelimited(std::string& text, std::string delimiters) {
    ReplaceAll(delimiters, std::string_view("\\r"), std::string_view("\r"));
    ReplaceAll(delimiters, std::string_view("\\n"), std::string_view("\n"));
    const std::size_t mark = delimiters.find(kBlockMark);
    if (mark == std::string::npos || text.empty()) {
        return;
    }
    const std::string_view prefix = std::string_view(delimiters).substr(0, mark);
    const std::string_view suffix = std::string_view(delimiters).substr(mark + kBlockMark.size());

    JoinedText joined(text);
    bool removed = false;
    // Before the start of the last removal no prefix occurs, so the next search may begin just far
    // enough back to catch a prefix that the removal has joined together.
    std::size_t searchFrom = 0;
    for (;;) {
        std::size_t s = 0;
        if (!prefix.empty()) {
            s = joined.Find(prefix, searchFrom);
            if (s == std::string::npos) {
                break;
            }
        }
        std::size_t e = joined.size();
        if (!suffix.empty()) {
            e = joined.Find(suffix, s);
            if (e == std::string::npos) {
                break;
            }
        }
        if (s >= e) {
            break;
        }
        joined.Erase(s, e + suffix.size());
        removed = true;
        searchFrom = s >= prefix.size() ? s - prefix.size() + 1 : 0;
    }
    if (removed) {
        text = std::move(joined).Release();
    }
}

void CleanHtml(std::string& value, std::string_view removalList) {
    if (value.empty()) {
        return;
    }
    RemoveDelimited(value, "<!--***-->");
    std::size_t itemStart = 0;
    while (!removalList.empty() && itemStart <= removalList.size()) {
        const std::size_t sep = removalList.find(kSeparator, itemStart);
        const std::size_t itemEnd = sep == std::string_view::npos ? removalList.size() : sep;
        std::string item(removalList.substr(itemStart, itemEnd - itemStart));
        if (!item.empty()) {
            if (item.find(kBlockMark) == std::string::npos) {
                ReplaceAll(value, std::string_view(item), std::string_view());
                ToLowerInPlace(item);
                ReplaceAll(value, std::string_view(item), std::string_view());
            } else {
                // The block's escapes are rewritten before it is lowered, as the first removal
                // rewrites them in the item itself.
                ReplaceAll(item, std::string_view("\\r"), std::string_view("\r"));
                ReplaceAll(item, std::string_view("\\n"), std::string_view("\n"));
                RemoveDelimited(value, item);
                ToLowerInPlace(item);
                RemoveDelimited(value, item);
            }
        }
        if (sep == std::string_view::npos) {
            break;
        }
        itemStart = sep + kSeparator.size();
    }

    static constexpr std::pair<std::string_view, std::string_view> kBreaks[] = {
        {"<P>", kCrLf}, {"<BR>", kCrLf}, {"</P>", "\r\n\r\n"}, {"<BR />", kCrLf}, {"<BR/>", kCrLf},
        {"<p>", kCrLf}, {"<br>", kCrLf}, {"</p>", "\r\n\r\n"}, {"<br />", kCrLf}, {"<br/>", kCrLf},
    };
    for (const auto& [search, replacement] : kBreaks) {
        ReplaceAll(value, search, replacement);
    }
    std::string decoded;
    HtmlUnescape(value, decoded);
    value = std::move(decoded);
}

void TrimToDigits(std::string& text) {
    const std::size_t first = text.find_first_of("0123456789");
    if (first == std::string::npos) {
        return;
    }
    const std::size_t last = text.find_last_of("0123456789");
    text = text.substr(first, last - first + 1);
}

void FinishValue(std::string& value, bool digitsOnly) {
    CleanHtml(value);
    TrimLeft(value, kTrimSet);
    TrimRight(value, kTrimSet);
    if (digitsOnly) {
        TrimToDigits(value);
    }
}

} // namespace ranq
