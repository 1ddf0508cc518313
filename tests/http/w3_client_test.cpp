/*
 * Tests W3Client against two kinds of local server: a raw socket server that records each
 * request's bytes and replies with fixed text, and an httplib server on loopback. Each test
 * follows the same order of calls. Connect parses the URL, and Request sends the request and reads
 * the response head. Response then hands out the body in pieces, and Close ends the exchange.
 * Connect succeeds even for a host that cannot resolve, so network errors only show up at Request.
 * Failures are checked through the messages a TraceCapture collects while it is alive, and through
 * LastFailure and LastError.
 */
#include "http/w3_client.h"
#include "tests/http/trace_capture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/raw_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace ranq {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using Strings = std::vector<std::string>;

constexpr const char* kAgent = "Mozilla/4.0 (compatible; )";

// Drains the body by calling Response for at most piece bytes until it returns 0, and checks that
// no call reports more than was asked for. The buffer has one spare byte beyond piece.
std::string ReadAll(W3Client& client, std::uint32_t piece = 8191) {
    std::string body;
    std::vector<char> buffer(piece + 1);
    while (const std::uint32_t n = client.Response(buffer.data(), piece)) {
        EXPECT_LE(n, piece);
        body.append(buffer.data(), n);
    }
    return body;
}

// A port on which nothing listens: bound, then closed.
int UnusedPort() {
    // The zeroed address leaves sin_port at 0, so bind takes a free port from the system and
    // getsockname reads it back. The socket never listens and is closed, so a connect to that port
    // finds nothing.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// ---------------------------------------------------------------------------------------------------------
// Connecting

TEST(W3ClientConnectTest, RefusedConnectsLeaveTheClientClosed) {
    // Each URL fails in Connect itself: an unsupported scheme, an empty host, port 70000 (above
    // 65535), a port too large for any integer, a 1024-character host, a 1024-character user name,
    // and a space in the host.
    struct Case {
        std::string url;
    };
    const Case cases[] = {
        {"gopher://127.0.0.1/"},
        {"http:///nohost"},
        {"http://127.0.0.1:70000/"},
        {"http://127.0.0.1:99999999999/"},
        {"http://" + std::string(1024, 'h') + "/"},
        {"http://" + std::string(1024, 'u') + ":p@127.0.0.1/"},
        {"http://bad host/"},
    };
    for (const auto& c : cases) {
        // Only the first 60 characters are traced, so the 1024-character cases stay readable.
        SCOPED_TRACE(c.url.substr(0, 60));
        test::TraceCapture trace;
        W3Client client;
        EXPECT_FALSE(client.Connect(c.url.c_str(), nullptr, nullptr, kAgent));
        EXPECT_THAT(trace.Messages(), ElementsAre("connect failed..."));
        EXPECT_FALSE(client.IsConnected());
        // Close is called twice on a client that never opened, to show that closing is harmless
        // when nothing is open.
        client.Close();
        client.Close();
        // A Request on a client whose Connect failed is refused, and it adds its own trace message
        // after the connect failure.
        EXPECT_FALSE(client.Request("/", RequestKind::Get, nullptr));
        EXPECT_THAT(trace.Messages(), ElementsAre("connect failed...", "handle not opened..."));
    }
}

TEST(W3ClientConnectTest, ConnectStoresWhereItIsConnected) {
    W3Client client;
    // The user name and password are split off, the https default port 443 is filled in, and the
    // query stays part of the stored path.
    ASSERT_TRUE(client.Connect("https://user:pw@example.invalid/some/path?q", nullptr, nullptr, kAgent));
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(client.host(), "example.invalid");
    EXPECT_EQ(client.port(), 443);
    EXPECT_EQ(client.kind(), ServiceKind::Https);
    EXPECT_EQ(client.currentPath(), "/some/path?q");
    client.Close();
    EXPECT_FALSE(client.IsConnected());

    // Capital HTTPS keeps port 80 from the splitter but still connects over TLS.
    ASSERT_TRUE(client.Connect("HTTPS://example.invalid/", nullptr, nullptr, kAgent));
    EXPECT_EQ(client.kind(), ServiceKind::Https);
    EXPECT_EQ(client.port(), 80);
    client.Close();
    // An empty port means the kind's default.
    ASSERT_TRUE(client.ConnectServer("example.invalid", 0, nullptr, nullptr, ServiceKind::Ftp, kAgent));
    EXPECT_EQ(client.port(), 21);
    client.Close();
}

// Connect clears the form fields and cookies added before it, so callers must add them after
// connecting and before Request. RecordingTest::Exchange follows that order.
TEST(W3ClientConnectTest, ASuccessfulConnectEmptiesBothLists) {
    W3Client client;
    client.AddPostArgument("a", 1);
    client.AddCookie("c", "v");
    ASSERT_TRUE(client.Connect("http://127.0.0.1/", nullptr, nullptr, kAgent));
    EXPECT_TRUE(client.formFields().empty());
    EXPECT_TRUE(client.cookies().empty());
    client.Close();
}

TEST(W3ClientConnectTest, UnreachableServerFailsTheRequest) {
    test::TraceCapture trace;
    W3Client client;
    // Connect accepts the URL because it only parses it; the refused connection surfaces in
    // Request.
    const std::string url = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/x";
    ASSERT_TRUE(client.Connect(url.c_str(), nullptr, nullptr, kAgent));
    EXPECT_FALSE(client.Request("/x", RequestKind::Get, nullptr));
    EXPECT_THAT(trace.Messages(), ElementsAre("request failed..."));
    EXPECT_FALSE(client.HasRequest());
    // After a failed request the status code query reports 404.
    EXPECT_EQ(client.QueryStatusCode(), 404);
    client.Close();
}

// ---------------------------------------------------------------------------------------------------------
// The exact request each kind sends

class RecordingTest : public ::testing::Test {
protected:
    // Every exchange on this server gets the same 200 text/plain reply with the five-byte body
    // "hello".
    RecordingTest()
        : server_([](const test::RawExchange& exchange) {
              exchange.Send(test::Reply("200 OK", "Content-Type: text/plain\r\n", "hello"));
          }) {}

    // Connects to the recording server and runs fill after Connect, since Connect would empty
    // anything added earlier. It then sends one request of the given kind and checks the status
    // and body, skipping the body for HEAD. It returns the raw text of the last request the server
    // recorded, or an empty string if none arrived.
    std::string Exchange(RequestKind kind, const std::function<void(W3Client&)>& fill = {},
                         const char* referrer = nullptr) {
        W3Client client;
        EXPECT_TRUE(client.Connect(server_.Url("/p?q=1").c_str(), nullptr, nullptr, kAgent));
        if (fill) {
            fill(client);
        }
        EXPECT_TRUE(client.Request("/p?q=1", kind, referrer));
        EXPECT_EQ(client.QueryStatusCode(), 200);
        if (kind != RequestKind::Head) {
            EXPECT_EQ(ReadAll(client), "hello");
        }
        client.Close();
        const auto requests = server_.Requests();
        return requests.empty() ? std::string() : requests.back();
    }

    [[nodiscard]] std::string Host() const {
        // The expected Host line carries the server's port, which the server chooses at run time.
        return "Host: 127.0.0.1:" + std::to_string(server_.port()) + "\r\n";
    }

    test::RawServer server_;
};

TEST_F(RecordingTest, GetAndHeadAreHttp10WithAcceptAll) {
    // Requests are compared byte for byte: HTTP/1.0, then Host, User-Agent and Accept in that
    // order, ending with the blank line.
    EXPECT_EQ(Exchange(RequestKind::Get), "GET /p?q=1 HTTP/1.0\r\n" + Host() +
                                              "User-Agent: Mozilla/4.0 (compatible; )\r\n"
                                              "Accept: */*\r\n\r\n");
    EXPECT_EQ(Exchange(RequestKind::Head), "HEAD /p?q=1 HTTP/1.0\r\n" + Host() +
                                               "User-Agent: Mozilla/4.0 (compatible; )\r\n"
                                               "Accept: */*\r\n\r\n");
}

TEST_F(RecordingTest, RefererAndCookiesGoAlong) {
    const std::string request = Exchange(
        RequestKind::Get,
        [](W3Client& client) {
            client.AddCookie("a", "1");
            client.AddCookie("b", 2);
        },
        "http://ref.example/");
    EXPECT_THAT(request, HasSubstr("\r\nReferer: http://ref.example/\r\n"));
    // Cookies are joined as name=value pairs separated by "; ", and an integer value is written in
    // decimal.
    EXPECT_THAT(request, HasSubstr("\r\nCookie: a=1; b=2\r\n"));
}

TEST_F(RecordingTest, FormPostSendsTheFieldsUnescaped) {
    const std::string request = Exchange(RequestKind::Post, [](W3Client& client) {
        client.AddPostArgument("a", 1);
        client.AddPostArgument("b", "x y&z");
    });
    EXPECT_TRUE(request.starts_with("POST /p?q=1 HTTP/1.0\r\n")) << request;
    EXPECT_THAT(request, HasSubstr("\r\nAccept: */*\r\n"));
    EXPECT_THAT(request, HasSubstr("\r\nContent-Type: application/x-www-form-urlencoded\r\n"));
    // The body "a=1&b=x y&z" is 11 bytes: 3 for "a=1", 1 for "&", 7 for "b=x y&z". The space and
    // "&" in the value go out raw.
    EXPECT_THAT(request, HasSubstr("\r\nContent-Length: 11\r\n"));
    EXPECT_TRUE(request.ends_with("\r\n\r\na=1&b=x y&z")) << request;
    // No Expect header is sent, so the body follows the headers at once without waiting for a
    // go-ahead.
    EXPECT_EQ(request.find("Expect:"), std::string::npos);
}

TEST_F(RecordingTest, FormPostWithoutFieldsSendsAnEmptyBody) {
    const std::string request = Exchange(RequestKind::Post);
    EXPECT_THAT(request, HasSubstr("\r\nContent-Type: application/x-www-form-urlencoded\r\n"));
    EXPECT_THAT(request, HasSubstr("\r\nContent-Length: 0\r\n"));
    EXPECT_TRUE(request.ends_with("\r\n\r\n"));
}

TEST_F(RecordingTest, MultipartPostSendsTheBuiltBody) {
    const std::string request =
        Exchange(RequestKind::PostMultipart, [](W3Client& client) { client.AddPostArgument("a", 1); });
    // Each delimiter line is "--" followed by the boundary, which itself starts with "--", so the
    // lines begin with four dashes. The closing delimiter adds a trailing "--".
    const std::string body = "----MULTI-PARTS-FORM-DATA-BOUNDARY\r\n"
                             "Content-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
                             "----MULTI-PARTS-FORM-DATA-BOUNDARY--\r\n";
    EXPECT_TRUE(request.starts_with("POST /p?q=1 HTTP/1.0\r\n")) << request;
    EXPECT_THAT(
        request,
        HasSubstr("\r\nContent-Type: multipart/form-data; boundary=--MULTI-PARTS-FORM-DATA-BOUNDARY\r\n"));
    EXPECT_THAT(request, HasSubstr("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"));
    // Searching again past the first Content-Length must find nothing, so the header appears only
    // once.
    EXPECT_EQ(request.find("Content-Length", request.find("Content-Length") + 1), std::string::npos);
    EXPECT_TRUE(request.ends_with("\r\n\r\n" + body)) << request;
}

TEST_F(RecordingTest, ControlBytesInThePathAreEscapedNotInjected) {
    W3Client client;
    ASSERT_TRUE(client.Connect(server_.Url().c_str(), nullptr, nullptr, kAgent));
    ASSERT_TRUE(client.Request("/a b\r\nX-Evil: 1", RequestKind::Get, nullptr));
    client.Close();
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The space, CR and LF in the path are percent-encoded as %20, %0D and %0A, so the text after
    // them stays inside the request line and cannot become a header.
    EXPECT_TRUE(requests[0].starts_with("GET /a%20b%0D%0AX-Evil:%201 HTTP/1.0\r\n")) << requests[0];
}

TEST_F(RecordingTest, BadKindClosesTheEarlierRequest) {
    test::TraceCapture trace;
    W3Client client;
    ASSERT_TRUE(client.Connect(server_.Url().c_str(), nullptr, nullptr, kAgent));
    ASSERT_TRUE(client.Request("/", RequestKind::Get, nullptr));
    EXPECT_TRUE(client.HasRequest());
    // Kind 7 is out of range: the request fails and drops the earlier request's state without a
    // trace message.
    EXPECT_FALSE(client.Request("/", static_cast<RequestKind>(7), nullptr));
    EXPECT_FALSE(client.HasRequest());
    EXPECT_TRUE(trace.Messages().empty());
    client.Close();
}

TEST_F(RecordingTest, CookieWithSeparatorsFailsTheRequest) {
    test::TraceCapture trace;
    W3Client client;
    ASSERT_TRUE(client.Connect(server_.Url().c_str(), nullptr, nullptr, kAgent));
    client.AddCookie("a", "1; injected=2");
    EXPECT_FALSE(client.Request("/", RequestKind::Get, nullptr));
    // A cookie value holding "; " is refused before anything is sent, which the empty request list
    // on the server confirms.
    EXPECT_THAT(trace.Messages(), ElementsAre("add cookie failed..."));
    EXPECT_TRUE(server_.Requests().empty());
    client.Close();
}

// CR, LF or NUL in the referrer or the agent would end the header line there and let the caller's text
// start header lines of its own: the request is refused as one with such a cookie is, for every kind.
TEST_F(RecordingTest, LineBreaksInTheReferrerOrAgentFailTheRequest) {
    struct Case {
        const char* name;
        const char* agent;
        const char* referrer;
    };
    // Every case is tried with all four kinds; LastFailure must hold the same text the trace
    // caught.
    const Case cases[] = {
        {"referrer CR LF", kAgent, "http://ref.example/\r\nX-Injected: 1"},
        {"referrer LF", kAgent, "http://ref.example/\nX-Injected: 1"},
        {"referrer CR", kAgent, "http://ref.example/\rX-Injected: 1"},
        {"agent CR LF", "ranq\r\nX-Injected: 1", nullptr},
        {"agent LF", "ranq\nX-Injected: 1", nullptr},
        {"agent CR", "ranq\rX-Injected: 1", nullptr},
    };
    for (const Case& c : cases) {
        for (const RequestKind kind :
             {RequestKind::Get, RequestKind::Head, RequestKind::Post, RequestKind::PostMultipart}) {
            SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(static_cast<int>(kind)));
            test::TraceCapture trace;
            W3Client client;
            ASSERT_TRUE(client.Connect(server_.Url().c_str(), nullptr, nullptr, c.agent));
            EXPECT_FALSE(client.Request("/", kind, c.referrer));
            EXPECT_EQ(client.LastFailure(), "request failed...");
            EXPECT_THAT(trace.Messages(), ElementsAre("request failed..."));
            EXPECT_FALSE(client.HasRequest());
            client.Close();
        }
    }
    // This loop shows any request that did leak the injected header, and the check after it
    // requires that no request reached the server at all.
    for (const std::string& request : server_.Requests()) {
        EXPECT_THAT(request, Not(HasSubstr("X-Injected"))) << request;
    }
    EXPECT_TRUE(server_.Requests().empty());
}

// ---------------------------------------------------------------------------------------------------------
// Status, headers and body

class ResponseTest : public ::testing::Test {
protected:
    // Replaces the server with one that sends reply verbatim, then connects and requests "/". An
    // ASSERT failure here only returns from Serve, not from the calling test.
    void Serve(std::string reply) {
        server_ = std::make_unique<test::RawServer>(
            [reply = std::move(reply)](const test::RawExchange& exchange) { exchange.Send(reply); });
        ASSERT_TRUE(client_.Connect(server_->Url().c_str(), nullptr, nullptr, kAgent));
        ASSERT_TRUE(client_.Request("/", RequestKind::Get, nullptr));
    }
    // Closing here means each test may leave the client with a request open.
    void TearDown() override { client_.Close(); }

    std::unique_ptr<test::RawServer> server_;
    W3Client client_;
};

TEST_F(ResponseTest, QueriesReadTheHeaders) {
    Serve("HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=gbk\r\nContent-Length: 4\r\n"
          "Content-Encoding: gzip\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\n\r\nbody");
    test::TraceCapture trace;
    EXPECT_EQ(client_.QueryStatusCode(), 200);
    // The content length comes from the header, not from counting body bytes.
    EXPECT_EQ(client_.QueryContentLength(), 4);
    EXPECT_STREQ(client_.QueryContentType(), "text/html; charset=gbk");
    EXPECT_STREQ(client_.QueryHeader(29), "gzip");
    const char* first = client_.QueryHeader(5);
    EXPECT_STREQ(first, "4");
    EXPECT_EQ(client_.QueryHeader(33), nullptr);
    EXPECT_STREQ(first, ""); // the shared buffer was overwritten by the second call
    char cookie[64];
    // Cookie index 1 is the second Set-Cookie line; the value "b=2" is 3 bytes long.
    EXPECT_EQ(client_.QueryCookie(cookie, sizeof cookie, 1), 3u);
    EXPECT_STREQ(cookie, "b=2");
    // Index 2 is past the last Set-Cookie line and gives 0.
    EXPECT_EQ(client_.QueryCookie(cookie, sizeof cookie, 2), 0u);
    char raw[512];
    // The raw head is handed back up to and including the blank line that ends it.
    const std::uint32_t rawLength = client_.QueryRawHeaders(raw, sizeof raw);
    EXPECT_EQ(std::string(raw, rawLength),
              "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=gbk\r\nContent-Length: 4\r\n"
              "Content-Encoding: gzip\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\n\r\n");
    // A 10-byte buffer cannot hold the head, so nothing is copied and the call reports 0.
    EXPECT_EQ(client_.QueryRawHeaders(raw, 10), 0u);
    EXPECT_THAT(trace.Messages(), ElementsAre("query Respose Head failed...", "query cookie failed...",
                                              "query cookie failed..."));
    // None of the header queries consume body bytes: the full body is still read afterwards.
    EXPECT_EQ(ReadAll(client_), "body");
}

TEST_F(ResponseTest, HeadersBeyondTheBufferCountAsAbsent) {
    Serve("HTTP/1.0 200 OK\r\nLocation: " + std::string(1023, 'a') +
          "\r\nContent-Type: " + std::string(1024, 't') + "\r\n\r\n");
    test::TraceCapture trace;
    // A 1023-character header value still comes back in full, but the 1024-character Content-Type
    // counts as absent.
    EXPECT_EQ(client_.QueryHeader(33), std::string(1023, 'a'));
    EXPECT_EQ(client_.QueryContentType(), nullptr);
    EXPECT_THAT(trace.Messages(), ElementsAre("query content-type failed..."));
}

TEST_F(ResponseTest, UnreadableStatusReadsAs404) {
    Serve("HTTP/1.0 200 OK\r\n\r\nx");
    test::TraceCapture trace;
    // With no Content-Length header, the length query gives 0 and logs a failure.
    EXPECT_EQ(client_.QueryContentLength(), 0);
    // The invalid kind -1 drops the open request, and from then on the status code reads as 404.
    EXPECT_FALSE(client_.Request("/", static_cast<RequestKind>(-1), nullptr));
    EXPECT_EQ(client_.QueryStatusCode(), 404);
    EXPECT_THAT(trace.Messages(),
                ElementsAre("query content-length failed...", "query status code failed..."));
}

TEST_F(ResponseTest, RedirectsAreHandedBackUntouched) {
    for (const char* status : {"301 Moved", "302 Found", "303 See Other", "307 Temporary Redirect"}) {
        SCOPED_TRACE(status);
        // Each round closes the previous request and serves the next status on a fresh server.
        client_.Close();
        Serve(test::Reply(status, "Location: http://127.0.0.1:1/elsewhere\r\n", "moved"));
        // atoi reads the leading number of the status text, for example 301 from "301 Moved".
        EXPECT_EQ(client_.QueryStatusCode(), std::atoi(status));
        EXPECT_STREQ(client_.QueryHeader(33), "http://127.0.0.1:1/elsewhere");
        EXPECT_EQ(ReadAll(client_), "moved");
        // The client does not follow Location: the server saw exactly one request.
        EXPECT_EQ(server_->Requests().size(), 1u);
    }
}

// A zero byte inside the response head makes it unreadable: the request fails rather than handing back a
// header cut short.
TEST_F(ResponseTest, HeaderWithZeroBytesFailsTheRequest) {
    server_ = std::make_unique<test::RawServer>([](const test::RawExchange& exchange) {
        // The NUL sits inside the Content-Encoding value, between "gz" and "ip".
        exchange.Send("HTTP/1.0 200 OK\r\nContent-Encoding: gz" + std::string(1, '\0') + "ip\r\n\r\nbody");
    });
    test::TraceCapture trace;
    ASSERT_TRUE(client_.Connect(server_->Url().c_str(), nullptr, nullptr, kAgent));
    EXPECT_FALSE(client_.Request("/", RequestKind::Get, nullptr));
    EXPECT_THAT(trace.Messages(), ElementsAre("request failed..."));
    EXPECT_EQ(client_.QueryHeader(29), nullptr);
}

TEST_F(ResponseTest, CompressedBodiesArriveAsSent) {
    const std::string gzipBytes("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x01\x00\x00\xff\xff", 15);
    Serve(test::Reply("200 OK", "Content-Encoding: gzip\r\n", gzipBytes));
    // The client does not decompress: the body bytes come back exactly as sent.
    EXPECT_EQ(ReadAll(client_), gzipBytes);
    // The request carries no Accept-Encoding header.
    EXPECT_EQ(server_->Requests().front().find("Accept-Encoding"), std::string::npos);
}

// A header folded onto a following line (obsolete, but servers send it) gives its value without the blanks
// that started the folded line: a redirect target must not start with one.
TEST_F(ResponseTest, AFoldedHeaderValueHasNoLeadingBlank) {
    Serve("HTTP/1.0 302 Found\r\nLocation:\r\n   /final/s?wd=x\r\nX-Two: a\r\n\tb\r\n\r\n");
    EXPECT_EQ(client_.QueryStatusCode(), 302);
    EXPECT_STREQ(client_.QueryHeader(33), "/final/s?wd=x");
    char raw[256];
    const std::uint32_t length = client_.QueryRawHeaders(raw, sizeof raw);
    // The raw head comes back unfolded, with each continuation joined to its header by one space.
    // For example, "X-Two: a" followed by "\tb" reads back as "X-Two: a b".
    EXPECT_EQ(std::string(raw, length),
              "HTTP/1.0 302 Found\r\nLocation: /final/s?wd=x\r\nX-Two: a b\r\n\r\n");
}

TEST_F(ResponseTest, ReadsPieceByPieceToTheEnd) {
    // The 300,000-byte body repeats the alphabet, so each byte's value shows its position modulo
    // 26.
    std::string body(300'000, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) {
        body[i] = static_cast<char>('a' + i % 26);
    }
    Serve(test::Reply("200 OK", "", body));
    // Reads of exactly 1 and then 7 bytes must return exactly that many. The bytes consumed are
    // removed from the expected text, so ReadAll must return the rest.
    for (const std::uint32_t piece : {1u, 7u}) {
        std::vector<char> buffer(piece);
        ASSERT_EQ(client_.Response(buffer.data(), piece), piece);
        EXPECT_EQ(std::string(buffer.data(), piece), body.substr(0, piece));
        body.erase(0, piece);
    }
    EXPECT_EQ(ReadAll(client_), body);
    test::TraceCapture trace;
    char byte = 0;
    // After a complete body, a further read returns 0 without a trace message, unlike a body that
    // was cut off.
    EXPECT_EQ(client_.Response(&byte, 1), 0u);
    EXPECT_TRUE(trace.Messages().empty());
}

TEST_F(ResponseTest, BodyCutOffMidwayFailsTheRead) {
    Serve("HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\nonly this");
    test::TraceCapture trace;
    // Content-Length promises 1000 bytes but only 9 arrive before the server closes. The 9 bytes
    // are still delivered, and then the read fails.
    EXPECT_EQ(ReadAll(client_), "only this");
    EXPECT_THAT(trace.Messages(), ElementsAre("response failed..."));
    // The caller can tell the cut from the end of the body.
    EXPECT_EQ(client_.LastFailure(), "response failed...");
    EXPECT_EQ(client_.LastError(), inet::ErrorCode::ConnectionAborted);
    EXPECT_FALSE(client_.HasRequest());
    char byte = 0;
    // Reading after the failure returns 0 and adds a "connection failed..." message.
    EXPECT_EQ(client_.Response(&byte, 1), 0u);
    EXPECT_THAT(trace.Messages(), ElementsAre("response failed...", "connection failed..."));
    // The connection stays usable for another request, which clears the failure.
    EXPECT_TRUE(client_.Request("/", RequestKind::Get, nullptr));
    EXPECT_EQ(client_.LastFailure(), "");
    EXPECT_EQ(client_.LastError(), inet::ErrorCode::None);
}

TEST_F(ResponseTest, ServerClosingBeforeAnyReplyFailsTheRequest) {
    // This server accepts the connection and closes it without sending anything.
    server_ = std::make_unique<test::RawServer>([](const test::RawExchange&) {});
    test::TraceCapture trace;
    ASSERT_TRUE(client_.Connect(server_->Url().c_str(), nullptr, nullptr, kAgent));
    EXPECT_FALSE(client_.Request("/", RequestKind::Get, nullptr));
    EXPECT_THAT(trace.Messages(), ElementsAre("request failed..."));
    const auto records = trace.Records();
    // Trace records carry the host, port and path of the request that failed.
    EXPECT_EQ(records[0].host, "127.0.0.1");
    EXPECT_EQ(records[0].port, server_->port());
    EXPECT_EQ(records[0].path, "/");
}

// ---------------------------------------------------------------------------------------------------------
// Stalls and aborts

TEST(W3ClientStallTest, SilentServerTimesOutTheRequest) {
    test::RawServer server([](const test::RawExchange& exchange) { exchange.StallUntilStopped(); });
    test::TraceCapture trace;
    W3Client client;
    // With a one-second stall limit, a server that never answers fails the request, and LastError
    // is Stalled rather than Timeout.
    client.SetStallTimeoutSeconds(1);
    ASSERT_TRUE(client.Connect(server.Url().c_str(), nullptr, nullptr, kAgent));
    EXPECT_FALSE(client.Request("/", RequestKind::Get, nullptr));
    EXPECT_THAT(trace.Messages(), ElementsAre("request failed..."));
    EXPECT_EQ(client.LastError(), inet::ErrorCode::Stalled);
    client.Close();
}

TEST(W3ClientStallTest, ADeadlineEndsTheRequestBeforeTheStallTimeout) {
    test::RawServer server([](const test::RawExchange& exchange) { exchange.StallUntilStopped(); });
    W3Client client;
    // The deadline is a point in time on the steady clock, 200 ms from now. It ends the request
    // with LastError set to Timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    client.SetDeadline(deadline);
    ASSERT_TRUE(client.Connect(server.Url().c_str(), nullptr, nullptr, kAgent));
    EXPECT_FALSE(client.Request("/", RequestKind::Get, nullptr));
    EXPECT_EQ(client.LastError(), inet::ErrorCode::Timeout);
    // Past the deadline a request fails before it starts. (curl's timer may fire a little before the
    // deadline, so wait until it has surely passed.)
    std::this_thread::sleep_until(deadline + std::chrono::milliseconds(20));
    EXPECT_FALSE(client.Request("/", RequestKind::Get, nullptr));
    EXPECT_EQ(client.LastError(), inet::ErrorCode::Timeout);
    // Only the first request reached the server; the one made after the deadline failed without
    // sending anything.
    EXPECT_EQ(server.Requests().size(), 1U);
    client.Close();
}

TEST(W3ClientStallTest, StalledBodyTimesOutTheRead) {
    test::RawServer server([](const test::RawExchange& exchange) {
        // Only 3 of the 100 promised body bytes are sent before the server goes silent.
        exchange.Send("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nabc");
        exchange.StallUntilStopped();
    });
    test::TraceCapture trace;
    W3Client client;
    client.SetStallTimeoutSeconds(1);
    ASSERT_TRUE(client.Connect(server.Url().c_str(), nullptr, nullptr, kAgent));
    ASSERT_TRUE(client.Request("/", RequestKind::Get, nullptr));
    // ReadAll gets the 3 bytes and then stops when the stall limit ends the read with a logged
    // failure.
    EXPECT_EQ(ReadAll(client), "abc");
    EXPECT_THAT(trace.Messages(), ElementsAre("response failed..."));
    client.Close();
}

TEST(W3ClientAbortTest, AbortFromAnotherThreadEndsTheRead) {
    test::RawServer server([](const test::RawExchange& exchange) {
        exchange.Send("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nabc");
        exchange.StallUntilStopped();
    });
    test::TraceCapture trace;
    // The signal is shared between the client and the aborting thread, so it lives as long as
    // either of them holds it.
    auto signal = std::make_shared<AbortSignal>();
    W3Client client;
    client.SetAbortSignal(signal);
    ASSERT_TRUE(client.Connect(server.Url().c_str(), nullptr, nullptr, kAgent));
    ASSERT_TRUE(client.Request("/", RequestKind::Get, nullptr));
    char buffer[16];
    // The first read returns the 3 bytes already sent. The second read blocks until Abort is
    // called from the other thread and then returns 0.
    ASSERT_EQ(client.Response(buffer, sizeof buffer), 3u);
    std::thread aborter([&] { signal->Abort(); });
    EXPECT_EQ(client.Response(buffer, sizeof buffer), 0u);
    aborter.join();
    EXPECT_THAT(trace.Messages(), ElementsAre("response failed..."));
    // While the signal stays raised every later transfer fails too.
    EXPECT_FALSE(client.Request("/", RequestKind::Get, nullptr));
    // The signal stays raised until Reset is called.
    signal->Reset();
    client.Close();
}

TEST(W3ClientAbortTest, AbortEndsARequestWaitingForHeaders) {
    auto signal = std::make_shared<AbortSignal>();
    test::RawServer server([](const test::RawExchange& exchange) { exchange.StallUntilStopped(); });
    std::thread aborter([&] {
        // Waiting until the server has recorded the request means the abort lands while the client
        // is waiting for the response head.
        server.WaitForRequests(1);
        signal->Abort();
    });
    test::TraceCapture trace;
    W3Client client;
    client.SetAbortSignal(signal);
    ASSERT_TRUE(client.Connect(server.Url().c_str(), nullptr, nullptr, kAgent));
    EXPECT_FALSE(client.Request("/", RequestKind::Get, nullptr));
    aborter.join();
    EXPECT_THAT(trace.Messages(), ElementsAre("request failed..."));
    client.Close();
}

TEST(W3ClientLoopbackTest, WorksAgainstAnHttplibServer) {
    test::LoopbackServer server;
    server.server().Get("/hello", [](const httplib::Request& request, httplib::Response& response) {
        // The handler echoes the User-Agent it received, which shows the agent string arrives
        // unchanged.
        response.set_content("hi " + request.get_header_value("User-Agent"), "text/plain");
    });
    server.Start();
    W3Client client;
    ASSERT_TRUE(client.Connect(server.Url("/hello").c_str(), nullptr, nullptr, kAgent));
    // SplitUrl gives the path part of the same URL that was used for Connect.
    ASSERT_TRUE(client.Request(SplitUrl(server.Url("/hello")).path.c_str(), RequestKind::Get, nullptr));
    EXPECT_EQ(client.QueryStatusCode(), 200);
    EXPECT_STREQ(client.QueryContentType(), "text/plain");
    EXPECT_EQ(ReadAll(client), "hi Mozilla/4.0 (compatible; )");
    client.Close();
}

// Body bytes reach the reader in order and complete whatever the piece size: pieces smaller than a
// network block (served partly from what the client keeps back), about one block, and larger ones
// (filled straight from the network), over a body sent in many writes and also in one.
TEST(W3ClientLoopbackTest, LargeBodyArrivesIntactInAnyPieceSize) {
    // The body is 1,048,576 + 12,345 = 1,060,921 bytes, so it ends partway through any
    // power-of-two block.
    constexpr std::size_t kSize = (1u << 20) + 12'345;
    std::string body(kSize, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) {
        // Byte values cycle with period 251, which divides none of the piece sizes tested. A piece
        // that was repeated, skipped or shifted would therefore change the bytes and fail the
        // comparison.
        body[i] = static_cast<char>(i * 131 % 251);
    }
    test::LoopbackServer server;
    server.server().Get("/streamed", [&body](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(
            body.size(), "application/octet-stream",
            [&body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // Each call writes at most 5000 bytes, so "/streamed" sends the body in many
                // writes, while "/whole" hands it over in one go.
                sink.write(body.data() + offset, std::min<std::size_t>(length, 5000));
                return true;
            });
    });
    server.server().Get("/whole", [&body](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "application/octet-stream");
    });
    server.Start();
    for (const char* path : {"/streamed", "/whole"}) {
        for (const std::uint32_t piece : {1u, 100u, 8191u, 65'536u, 300'000u}) {
            SCOPED_TRACE(std::string(path) + " in pieces of " + std::to_string(piece));
            W3Client client;
            ASSERT_TRUE(client.Connect(server.Url(path).c_str(), nullptr, nullptr, kAgent));
            ASSERT_TRUE(client.Request(path, RequestKind::Get, nullptr));
            const std::string received = ReadAll(client, piece);
            EXPECT_EQ(received.size(), body.size());
            // Comparing with == reports a failure without printing both megabyte strings; the size
            // check before it shows how far apart they are.
            EXPECT_TRUE(received == body);
        }
    }
}

} // namespace
} // namespace ranq
