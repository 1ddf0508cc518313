/*
 * Tests the response-head parser. TakeHeaderLine builds a ResponseHead from lines fed one at a
 * time, HeaderText answers queries about that head, and LeadingNumber reads a number the way atol
 * does. Collect feeds a list of lines with the same code, so each case can check the status line,
 * the headers and the done flag.
 */
#include "http/response_head.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ranq::inet {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The same code goes with every line, 200 unless a case gives another.
ResponseHead Collect(const std::vector<std::string>& lines, long code = 200) {
    ResponseHead head;
    for (const std::string& line : lines) {
        TakeHeaderLine(head, line, code);
    }
    return head;
}

TEST(ResponseHeadTest, CollectsTheHeadLineByLine) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        long code;
        std::string statusLine;
        Headers headers;
        bool done;
    };
    // Lines before an HTTP status line are ignored, and a blank line there does not set done. With
    // code 100 a new status line drops the interim head, and done stays false because no blank
    // line follows. Values are trimmed, so "  text/html " becomes "text/html". A folded line is
    // trimmed and joined with one space, or none when the value was empty. Bare LF endings work, a
    // line without a colon is dropped, and an empty name is kept.
    const Case cases[] = {
        {"plain",
         {"HTTP/1.1 200 OK\r\n", "Content-Type:  text/html \r\n", "Location:/x\r\n", "\r\n"},
         200,
         "HTTP/1.1 200 OK",
         {{"Content-Type", "text/html"}, {"Location", "/x"}},
         true},
        {"lines before the status line are an FTP server's",
         {"220 ready\r\n", "a: b\r\n", "\r\n"},
         0,
         "",
         {},
         false},
        {"an interim head is replaced by the final one",
         {"HTTP/1.1 100 Continue\r\n", "a: b\r\n", "\r\n", "HTTP/1.1 302 Found\r\n", "Location: /f\r\n"},
         100,
         "HTTP/1.1 302 Found",
         {{"Location", "/f"}},
         false},
        {"a folded line continues the value after one blank",
         {"HTTP/1.0 200 OK\r\n", "X: a\r\n", " \t b \r\n", "\r\n"},
         0,
         "HTTP/1.0 200 OK",
         {{"X", "a b"}},
         true},
        {"a folded line onto an empty value starts it",
         {"HTTP/1.0 200 OK\r\n", "Location:\r\n", "   /final/s?wd=x\r\n", "\r\n"},
         200,
         "HTTP/1.0 200 OK",
         {{"Location", "/final/s?wd=x"}},
         true},
        {"a blank-started line with no header before it is left out",
         {"HTTP/1.0 200 OK\r\n", "  HTTP/1.1: x\r\n", "\ty: z\r\n", "a: b\r\n", "\r\n"},
         200,
         "HTTP/1.0 200 OK",
         {{"a", "b"}},
         true},
        {"lines without a colon are left out",
         {"HTTP/1.0 200 OK\n", "NoColon\n", ": empty name\n", "\n"},
         200,
         "HTTP/1.0 200 OK",
         {{"", "empty name"}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ResponseHead head = Collect(c.lines, c.code);
        EXPECT_EQ(head.statusLine, c.statusLine);
        EXPECT_EQ(head.headers, c.headers);
        EXPECT_EQ(head.done, c.done);
    }
}

TEST(ResponseHeadTest, QueriesReadTheirTexts) {
    const ResponseHead head = Collect({"HTTP/1.1 301 Moved Permanently\r\n", "set-cookie: a=1\r\n",
                                       "Content-Length: 12\r\n", "Set-Cookie: b=2\r\n", "\r\n"});
    std::string text;
    // The status code text is taken from the status line's second word.
    EXPECT_EQ(HeaderText(head, kQueryStatusCode, 0, text), ErrorCode::None);
    EXPECT_EQ(text, "301");
    // The index picks the nth header that matches in any case: "set-cookie" is 0, "Set-Cookie" is
    // 1, and 2 is not found.
    EXPECT_EQ(HeaderText(head, kQuerySetCookie, 1, text), ErrorCode::None);
    EXPECT_EQ(text, "b=2");
    EXPECT_EQ(HeaderText(head, kQuerySetCookie, 2, text), ErrorCode::HeaderNotFound);
    EXPECT_EQ(HeaderText(head, kQueryLocation, 0, text), ErrorCode::HeaderNotFound);
    // An unknown query number gives NotSupported, not HeaderNotFound.
    EXPECT_EQ(HeaderText(head, 77, 0, text), ErrorCode::NotSupported);
    EXPECT_EQ(HeaderText(head, kQueryRawHeadersCrlf, 0, text), ErrorCode::None);
    // The raw query rebuilds the head with CR LF after every line and after the final blank line.
    EXPECT_EQ(text, "HTTP/1.1 301 Moved Permanently\r\nset-cookie: a=1\r\nContent-Length: 12\r\n"
                    "Set-Cookie: b=2\r\n\r\n");
    EXPECT_EQ(HeaderText(Collect({"HTTP/1.1\r\n"}), kQueryStatusCode, 0, text), ErrorCode::HeaderNotFound);
}

TEST(ResponseHeadTest, LeadingNumbersReadAsAtolWithin32Bits) {
    struct Case {
        std::string text;
        std::int32_t value;
    };
    // Leading spaces and tabs are skipped and a sign is read. Reading stops at the first non-digit
    // or embedded NUL. Values out of range clamp to INT32_MAX or -INT32_MAX.
    const Case cases[] = {{"200", 200},
                          {" \t+12abc", 12},
                          {"-7", -7},
                          {"", 0},
                          {"x1", 0},
                          {"99999999999", INT32_MAX},
                          {"-99999999999", -INT32_MAX},
                          {std::string("4\0"
                                       "2",
                                       3),
                           4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LeadingNumber(c.text), c.value);
    }
}

} // namespace
} // namespace ranq::inet
