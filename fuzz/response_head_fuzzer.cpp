// The response head as the header callback collects it (TakeHeaderLine), the header queries' texts
// (HeaderText) and the number reading of the status and length queries (LeadingNumber).
// Input: an option byte (how the transfer reports the status code), then the head's lines, each ended by LF.
// Checks: every kept line is trimmed and whole; the raw-headers text read back line by line gives the
// same head; the status word and the named headers equal a plain search; numbers equal a plain reading.
#include "fuzz/fuzz_support.h"
#include "http/response_head.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using ranq::inet::ErrorCode;
using ranq::inet::ResponseHead;

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

// The status code the transfer reports: none, always final, always interim, or read from the status line.
long ResponseCode(const ResponseHead& head, unsigned mode) {
    switch (mode & 3) {
    case 0:
        return 0;
    case 1:
        return 200;
    case 2:
        return 100;
    default: {
        std::string word;
        return ranq::inet::HeaderText(head, ranq::inet::kQueryStatusCode, 0, word) == ErrorCode::None
                   ? ranq::inet::LeadingNumber(word)
                   : 0;
    }
    }
}

ResponseHead Collect(const std::vector<std::string_view>& lines, unsigned mode) {
    ResponseHead head;
    for (const std::string_view line : lines) {
        ranq::inet::TakeHeaderLine(head, line, ResponseCode(head, mode));
    }
    return head;
}

bool Blank(char c) {
    return c == ' ' || c == '\t';
}

bool Trimmed(std::string_view text) {
    return text.empty() || (!Blank(text.front()) && !Blank(text.back()) && text.back() != '\r');
}

bool SameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// Reads blanks, a sign and digits; values beyond 32 bits are held at the limit.
std::int32_t ReferenceNumber(std::string_view text) {
    const std::size_t start = std::min(text.find_first_not_of(" \t"), text.size());
    text.remove_prefix(start);
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        text.remove_prefix(1);
    }
    std::string digits(text.substr(0, std::min(text.find_first_not_of("0123456789"), text.size())));
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    const std::int64_t value = digits.empty() ? 0 : digits.size() > 10 ? INT32_MAX : std::stoll(digits);
    const std::int64_t held = std::min<std::int64_t>(value, INT32_MAX);
    return static_cast<std::int32_t>(negative ? -held : held);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = ranq::fuzz::AsView(data, size);
    const unsigned mode = ranq::fuzz::TakeOptionByte(input);
    const std::vector<std::string_view> lines = Lines(input);
    const ResponseHead head = Collect(lines, mode);

    // Only what followed a status line is kept, every text trimmed and within one line.
    RANQ_FUZZ_CHECK(head.statusLine.empty() || head.statusLine.starts_with("HTTP/"));
    RANQ_FUZZ_CHECK(Trimmed(head.statusLine) && head.statusLine.find('\n') == std::string::npos);
    if (head.statusLine.empty()) {
        RANQ_FUZZ_CHECK(head.headers.empty() && !head.done);
    }
    for (const auto& [name, value] : head.headers) {
        RANQ_FUZZ_CHECK(Trimmed(name) && Trimmed(value));
        RANQ_FUZZ_CHECK(name.find(':') == std::string::npos);
        RANQ_FUZZ_CHECK(name.find('\n') == std::string::npos && value.find('\n') == std::string::npos);
    }

    // The raw headers, read back as a transfer would deliver them, give the same head, now complete.
    std::string raw;
    RANQ_FUZZ_CHECK(ranq::inet::HeaderText(head, ranq::inet::kQueryRawHeadersCrlf, 0, raw) ==
                    ErrorCode::None);
    if (!head.statusLine.empty()) {
        const ResponseHead again = Collect(Lines(raw), mode);
        RANQ_FUZZ_CHECK(again.statusLine == head.statusLine);
        RANQ_FUZZ_CHECK(again.headers == head.headers);
        const long code = ResponseCode(again, mode);
        RANQ_FUZZ_CHECK(again.done == (code >= 200 || code == 0));
    }

    // The status word: what follows the first blank, up to the next.
    std::string word;
    const ErrorCode status = ranq::inet::HeaderText(head, ranq::inet::kQueryStatusCode, 0, word);
    const std::size_t space = head.statusLine.find(' ');
    RANQ_FUZZ_CHECK((status == ErrorCode::None) == (space != std::string::npos));
    if (status == ErrorCode::None) {
        RANQ_FUZZ_CHECK(word.find(' ') == std::string::npos);
        RANQ_FUZZ_CHECK(head.statusLine.compare(space + 1, word.size(), word) == 0);
        RANQ_FUZZ_CHECK(ranq::inet::LeadingNumber(word) == ReferenceNumber(word));
    }

    // Each named level finds the headers of its name in order, then none.
    for (const std::uint32_t level :
         {ranq::inet::kQueryContentType, ranq::inet::kQueryContentLength, ranq::inet::kQueryContentEncoding,
          ranq::inet::kQueryLocation, ranq::inet::kQuerySetCookie}) {
        std::vector<std::string> expected;
        for (const auto& [name, value] : head.headers) {
            if (SameLetters(name, ranq::inet::HeaderNameForLevel(level))) {
                expected.push_back(value);
            }
        }
        for (std::uint32_t index = 0; index <= expected.size(); ++index) {
            std::string text;
            const ErrorCode error = ranq::inet::HeaderText(head, level, index, text);
            if (index < expected.size()) {
                RANQ_FUZZ_CHECK(error == ErrorCode::None && text == expected[index]);
                RANQ_FUZZ_CHECK(ranq::inet::LeadingNumber(text) == ReferenceNumber(text));
            } else {
                RANQ_FUZZ_CHECK(error == ErrorCode::HeaderNotFound && text.empty());
            }
        }
    }
    std::string unknown;
    RANQ_FUZZ_CHECK(ranq::inet::HeaderText(head, 9999, 0, unknown) == ErrorCode::NotSupported);
    RANQ_FUZZ_CHECK(ranq::inet::LeadingNumber(input) == ReferenceNumber(input));
    return 0;
}
