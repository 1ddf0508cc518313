// ExtractValue, LocateMarker, CleanHtml and the finishing steps, with pattern and page both from the
// input, each compared with a plain restatement of its rules.
// Input: one option byte (bit 0: open end; the byte as a signed number halved: the start position),
// then the pattern, a line feed, and the page. The pattern also serves as CleanHtml's removal list.
#include "checks/extraction_pattern.h"
#include "fuzz/fuzz_support.h"
#include "util/html_entities.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Two backslash characters; each one is escaped in the literal.
constexpr std::string_view kSeparator = "\\\\";
constexpr std::size_t npos = std::string::npos;

// Splits at each separator and keeps empty pieces: a marker with no separator is one piece, the
// empty marker is one empty piece, and two separators in a row leave an empty piece between them.
std::vector<std::string> Pieces(std::string_view marker) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    while (true) {
        const std::size_t sep = marker.find(kSeparator, from);
        pieces.emplace_back(marker.substr(from, sep == npos ? npos : sep - from));
        if (sep == npos) {
            return pieces;
        }
        from = sep + kSeparator.size();
    }
}

// Matching appends one separator and takes the pieces that end at a separator, so a trailing lone
// backslash pairs with the appended one and drops out. Empty pieces are skipped wherever they stand.
int RefLocateMarker(std::string_view text, std::string_view marker, int start) {
    if (text.empty() || marker.empty()) {
        return -1;
    }
    std::vector<std::string> pieces = Pieces(std::string(marker) + std::string(kSeparator));
    // Drops the piece after the last separator found. It is empty in the usual case, or a single
    // backslash when the marker ended with a lone one.
    pieces.pop_back();
    int result = -1;
    // A negative start searches from 0, and a start past the text finds nothing. A marker made
    // only of separators has no non-empty piece and so gives -1.
    std::size_t from = start < 0 ? 0 : static_cast<std::size_t>(start);
    for (const std::string& piece : pieces) {
        if (piece.empty()) {
            continue;
        }
        const std::size_t at = from > text.size() ? npos : text.find(piece, from);
        if (at == npos) {
            return -1;
        }
        from = at + piece.size();
        // Each piece is searched for after the one before; the result is just past the last piece,
        // e.g. marker "<b>" in "x<b>42</b>" gives 4.
        result = static_cast<int>(from);
    }
    return result;
}

// Takes the body from after the first "#{" to before the last "}#", then keeps what follows its
// first '=', and splits that at "@|@" into begin and end markers. E.g. "#{v=<b>@|@</b>}#" on
// "x<b>42</b>": the value starts at 4, the end marker is found after it, and the value "42</b>" is
// cut to "42" with 10 returned.
int RefExtractValue(std::string_view text, std::string_view pattern, std::string& value, int start,
                    bool openEnd) {
    value.clear();
    if (text.empty() || pattern.empty()) {
        return -1;
    }
    std::string body(pattern);
    if (const std::size_t at = body.find("#{"); at != npos) {
        body.erase(0, at + 2);
    }
    if (const std::size_t at = body.rfind("}#"); at != npos) {
        body.erase(at);
    }
    if (const std::size_t at = body.find('='); at != npos) {
        body.erase(0, at + 1);
    }
    std::string begin = body;
    std::string end;
    if (const std::size_t at = body.find("@|@"); at != npos) {
        begin = body.substr(0, at);
        end = body.substr(at + 3);
    }
    // With no begin marker the value starts at 0, whatever start says.
    int valueStart = 0;
    if (!begin.empty()) {
        valueStart = RefLocateMarker(text, begin, start < 0 ? 0 : start);
        if (valueStart < 0) {
            return -1;
        }
    }
    int valueEnd = static_cast<int>(text.size());
    if (!end.empty()) {
        // The end is searched for from the value's start, so it cannot match before the value.
        valueEnd = RefLocateMarker(text, end, valueStart);
        if (valueEnd < 0) {
            if (!openEnd) {
                return -1;
            }
            // With openEnd, a missing end marker runs the value to the page's end; clearing end
            // also skips the trim below.
            valueEnd = static_cast<int>(text.size());
            end.clear();
        }
    }
    value = std::string(
        text.substr(static_cast<std::size_t>(valueStart), static_cast<std::size_t>(valueEnd - valueStart)));
    // The end marker's first piece that is not empty (a leading empty piece is skipped as in matching).
    for (const std::string& piece : Pieces(end)) {
        if (!piece.empty()) {
            if (const std::size_t at = value.find(piece); at != npos) {
                value.erase(at);
            }
            break;
        }
    }
    // The position after the end marker, or the page's size when there is no end marker or an open
    // end was taken.
    return valueEnd;
}

// Each search resumes after the inserted replacement, so its own text is never rewritten:
// replacing "a" with "aa" in "aa" gives "aaaa".
void RefReplaceAll(std::string& text, const std::string& find, const std::string& replacement) {
    if (text.empty() || find.empty()) {
        return;
    }
    for (std::size_t at = text.find(find); at != npos; at = text.find(find, at + replacement.size())) {
        text.replace(at, find.size(), replacement);
    }
}

// ASCII letters only; other bytes, UTF-8 included, stay as they are.
void RefToLower(std::string& text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
}

// The delimiters are rewritten in place, as the block item they came from.
void RefRemoveDelimited(std::string& text, std::string& delimiters) {
    // Written \r and \n escapes in the item become a real CR and LF before the split at "***".
    RefReplaceAll(delimiters, "\\r", "\r");
    RefReplaceAll(delimiters, "\\n", "\n");
    const std::size_t mark = delimiters.find("***");
    if (mark == npos) {
        return;
    }
    const std::string prefix = delimiters.substr(0, mark);
    const std::string suffix = delimiters.substr(mark + 3);
    while (true) {
        // Each pass removes from the first prefix to the first suffix after it, both included:
        // "<!--***-->" on "a<!--x-->b" leaves "ab". An empty prefix starts at 0, and an empty
        // suffix reaches the text's end.
        const std::size_t s = prefix.empty() ? 0 : text.find(prefix);
        if (s == npos) {
            return;
        }
        const std::size_t e = suffix.empty() ? text.size() : text.find(suffix, s);
        // A suffix found at the prefix's own position ends the removal, as does a missing one.
        if (e == npos || s >= e) {
            return;
        }
        text.erase(s, e + suffix.size() - s);
    }
}

// Works in this order: comments are removed first; then each removal item, as written and again in
// lower case; then paragraph and break tags become CR LF; and HTML entities are decoded last.
void RefCleanHtml(std::string& value, std::string_view removalList) {
    if (value.empty()) {
        return;
    }
    std::string comment = "<!--***-->";
    RefRemoveDelimited(value, comment);
    if (!removalList.empty()) {
        for (std::string item : Pieces(removalList)) {
            if (item.empty()) {
                continue;
            }
            // An item without "***" is a literal removed everywhere; one with it removes
            // prefix***suffix spans.
            if (item.find("***") == npos) {
                RefReplaceAll(value, item, "");
                // The lower-case pass also catches a lower-case spelling of an upper-case item.
                RefToLower(item);
                RefReplaceAll(value, item, "");
            } else {
                RefRemoveDelimited(value, item);
                RefToLower(item);
                RefRemoveDelimited(value, item);
            }
        }
    }
    static const char* const kBreaks[][2] = {
        {"<P>", "\r\n"}, {"<BR>", "\r\n"}, {"</P>", "\r\n\r\n"}, {"<BR />", "\r\n"}, {"<BR/>", "\r\n"},
        {"<p>", "\r\n"}, {"<br>", "\r\n"}, {"</p>", "\r\n\r\n"}, {"<br />", "\r\n"}, {"<br/>", "\r\n"},
    };
    for (const auto& pair : kBreaks) {
        RefReplaceAll(value, pair[0], pair[1]);
    }
    std::string decoded;
    ranq::HtmlUnescape(value, decoded);
    value = decoded;
}

// Checks only the shape of FinishValue's output: it is never longer, empty input stays empty, and
// with digitsOnly any value holding a digit starts and ends with one.
void CheckFinished(const std::string& raw, bool digitsOnly) {
    std::string finished = raw;
    ranq::FinishValue(finished, digitsOnly);
    RANQ_FUZZ_CHECK(finished.size() <= raw.size());
    if (raw.empty()) {
        RANQ_FUZZ_CHECK(finished.empty());
    }
    if (digitsOnly) {
        const std::size_t first = finished.find_first_of("0123456789");
        if (first != npos) {
            RANQ_FUZZ_CHECK(first == 0 && finished.find_last_of("0123456789") == finished.size() - 1);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = ranq::fuzz::AsView(data, size);
    const std::uint8_t options = ranq::fuzz::TakeOptionByte(input);
    const bool openEnd = (options & 1) != 0;
    // The byte read as signed and halved gives a start from -64 to 63, e.g. 0xFF is -1 and halves
    // to 0.
    const int start = static_cast<int>(static_cast<std::int8_t>(options)) / 2;
    const std::vector<std::string> parts = ranq::fuzz::SplitInput(input, '\n', 2);
    const std::string& pattern = parts[0];
    const std::string& page = parts[1];

    const int located = ranq::LocateMarker(page, pattern, start);
    RANQ_FUZZ_CHECK(located == RefLocateMarker(page, pattern, start));
    RANQ_FUZZ_CHECK(located >= -1 && located <= static_cast<int>(page.size()));

    // Starts out not empty, so a failing ExtractValue is seen to clear it.
    std::string value = "stale";
    const int end = ranq::ExtractValue(page, pattern, value, start, openEnd);
    std::string expected;
    RANQ_FUZZ_CHECK(end == RefExtractValue(page, pattern, expected, start, openEnd));
    RANQ_FUZZ_CHECK(value == expected);
    if (end < 0) {
        RANQ_FUZZ_CHECK(end == -1 && value.empty());
    } else {
        RANQ_FUZZ_CHECK(end <= static_cast<int>(page.size()) &&
                        value.size() <= static_cast<std::size_t>(end));
    }

    std::string cleaned = value;
    ranq::CleanHtml(cleaned);
    // With an empty removal list, only comments, breaks and entities are handled.
    RefCleanHtml(value, {});
    RANQ_FUZZ_CHECK(cleaned == value);

    std::string cleanedPage = page;
    ranq::CleanHtml(cleanedPage, pattern);
    std::string expectedPage = page;
    RefCleanHtml(expectedPage, pattern);
    RANQ_FUZZ_CHECK(cleanedPage == expectedPage);
    // Besides matching the reference, cleaning must never lengthen the page.
    RANQ_FUZZ_CHECK(cleanedPage.size() <= page.size());

    // The reference value stands for ExtractValue's, which the check above showed equal.
    CheckFinished(expected, false);
    CheckFinished(expected, true);
    return 0;
}
