/*
 * Gathers an HTTP response head from the lines a transfer delivers and answers header queries from
 * it. TakeHeaderLine fills a ResponseHead and clears it at each status line, so only the last
 * head, normally the final response after any interim 1xx ones, remains. HeaderText and
 * LeadingNumber then only read that state.
 */
#include "http/response_head.h"

#include "util/text_utils.h"

#include <algorithm>

namespace ranq::inet {

namespace {

// Strips trailing CR, LF, blanks and tabs, but only leading blanks and tabs: "  text/html \r\n"
// gives "text/html".
std::string_view TrimHeaderText(std::string_view text) {
    while (!text.empty() &&
           (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    return text;
}

} // namespace

void TakeHeaderLine(ResponseHead& head, std::string_view line, long responseCode) {
    if (line.starts_with("HTTP/")) {
        head.statusLine = std::string(TrimHeaderText(line));
        head.headers.clear();
        head.done = false;
        return;
    }
    const std::string_view text = TrimHeaderText(line);
    if (text.empty()) {
        // Code 0 counts as final, so a head is still completed when the transfer knows no status.
        // With 100 Continue, the blank line leaves done false and the next "HTTP/1.1 200" line
        // starts over.
        if (!head.statusLine.empty() && (responseCode >= 200 || responseCode == 0)) {
            head.done = true;
        }
        return;
    }
    if (head.statusLine.empty()) {
        return; // FTP server replies and the like
    }
    // Tests the untrimmed line, because trimming has already removed the leading blank that marks
    // a folded line.
    if (line.front() == ' ' || line.front() == '\t') {
        if (head.headers.empty()) {
            // Nothing to continue: the line is left out, as HTTP asks, rather than read as a header whose
            // name could be taken for a status line.
            return;
        }
        // A folded line continues the value after one blank; an empty value takes it without one, so that
        // no value starts with a blank.
        std::string& value = head.headers.back().second;
        // A value "a" followed by the folded line "  b\r\n" becomes "a b".
        value.append(value.empty() ? "" : " ").append(text);
        return;
    }
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return;
    }
    head.headers.emplace_back(std::string(TrimHeaderText(text.substr(0, colon))),
                              std::string(TrimHeaderText(text.substr(colon + 1))));
}

ErrorCode HeaderText(const ResponseHead& head, std::uint32_t level, std::uint32_t index, std::string& text) {
    text.clear();
    if (level == kQueryStatusCode) {
        // "HTTP/1.1 404 Not Found" gives "404"; "HTTP/2 200" has no second blank, so find yields
        // npos and the whole "200" is taken.
        const std::size_t space = head.statusLine.find(' ');
        if (space == std::string::npos) {
            return ErrorCode::HeaderNotFound;
        }
        const std::string_view rest = std::string_view(head.statusLine).substr(space + 1);
        text = std::string(rest.substr(0, rest.find(' ')));
        return ErrorCode::None;
    }
    if (level == kQueryRawHeadersCrlf) {
        // Rebuilt from the stored pairs, so folded lines come out joined and spacing comes out
        // normalised.
        text = head.statusLine + "\r\n";
        for (const auto& [name, value] : head.headers) {
            text.append(name).append(": ").append(value).append("\r\n");
        }
        text += "\r\n";
        return ErrorCode::None;
    }
    const std::string_view name = HeaderNameForLevel(level);
    if (name.empty()) {
        return ErrorCode::NotSupported;
    }
    for (const auto& [headerName, value] : head.headers) {
        if (EqualsIgnoringAsciiCase(headerName, name)) {
            // Index 1 with two Set-Cookie headers returns the second.
            if (index == 0) {
                text = value;
                return ErrorCode::None;
            }
            --index;
        }
    }
    return ErrorCode::HeaderNotFound;
}

std::int32_t LeadingNumber(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    std::int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        // Clamping keeps value at most INT32_MAX, so value * 10 never overflows 64 bits:
        // "99999999999" gives 2147483647, and with '-' it gives -2147483647.
        value = std::min<std::int64_t>(value * 10 + (text[at] - '0'), INT32_MAX);
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

} // namespace ranq::inet
