// The head of an HTTP response, collected line by line as the transfer delivers it, and the texts the
// header queries read from it. Pure functions, so that they can be tested and fuzzed without a network.
#pragma once

#include "http/internet_library.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ranq::inet {

struct ResponseHead {
    // Without its line end; empty until a status line arrived.
    std::string statusLine;
    // Name and value of each header line in arrival order, blanks around both removed.
    std::vector<std::pair<std::string, std::string>> headers;
    // The blank line that ends the head of a final (not interim 1xx) response has arrived.
    bool done = false;
};

// Takes one line of the head as the transfer delivers it, line end included. A line starting with "HTTP/"
// starts a new head (after an interim 1xx one); a line starting with a blank continues the header before
// it; lines before any status line (an FTP server's replies), lines without ':' and a blank-started line
// with no header before it are ignored.
// responseCode is the status the transfer has read (0 when it knows none): a blank line ends the head as
// done unless it is below 200 and not 0.
void TakeHeaderLine(ResponseHead& head, std::string_view line, long responseCode);

// The text a header query of an information level reads (kQueryStatusCode: the word after the status
// line's first blank; kQueryRawHeadersCrlf: every line with CR LF and a closing blank line; the levels of
// HeaderNameForLevel: the index-th header of that name, letter case ignored). ErrorCode::None with the
// text, else why there is none (HeaderNotFound, NotSupported).
[[nodiscard]] ErrorCode HeaderText(const ResponseHead& head, std::uint32_t level, std::uint32_t index,
                                   std::string& text);

// The leading decimal number of a header text as atol reads it (blanks, a sign, digits), held within
// 32 bits; 0 when there is none.
[[nodiscard]] std::int32_t LeadingNumber(std::string_view text);

} // namespace ranq::inet
