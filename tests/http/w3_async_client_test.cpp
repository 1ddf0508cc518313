/*
 * Drives W3AsyncClient against a local HTTP server through its status callback. Reports stands in
 * for the user's callback: it records each report together with the calling thread and, by
 * default, calls SignalCompletion on the client passed as context once a request completes, which
 * is what WaitCompletion waits for. The tests cover GET, urlencoded POST and multipart POST, a
 * send that must wait for its signal, the self-resetting completion event, connect and send
 * failures, cancelling on Close, and line breaks in the referrer or agent. TraceCapture checks
 * which diagnostics the client emitted.
 */
#include "http/w3_async_client.h"
#include "tests/http/trace_capture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/raw_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace ranq {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// One callback invocation, along with the thread it ran on, so a test can tell that it did not run
// on the test's own thread.
struct Report {
    void* context;
    std::uint32_t status;
    std::uint32_t detail;
    std::thread::id thread;
};

// The user's side of the status callback: records every report and signals the client on completion
// unless told to hold back.
class Reports {
public:
    // The context argument is expected to be the W3AsyncClient itself (the tests check that
    // report.context equals &client), which is why it is cast back to call SignalCompletion.
    inet::StatusCallback Callback() {
        return [this](void* context, std::uint32_t status, std::uint32_t detail) {
            // Decided before the report becomes visible: a test that waits for a report and then turns
            // signalling on must not have that same report signal as well.
            const bool signal = signal_.load();
            {
                const std::lock_guard lock(mutex_);
                reports_.push_back({context, status, detail, std::this_thread::get_id()});
            }
            // Notified after the lock is released, so a waiter in WaitFor can take it at once;
            // WaitFor's predicate rechecks the count, so spurious wakeups do no harm.
            changed_.notify_all();
            if (status == inet::kStatusRequestComplete && signal) {
                static_cast<W3AsyncClient*>(context)->SignalCompletion();
            }
        };
    }
    void SetSignalling(bool on) { signal_.store(on); }
    // Blocks with no timeout until at least count reports exist; a report that never comes hangs
    // the test.
    void WaitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return reports_.size() >= count; });
    }
    std::vector<Report> All() {
        const std::lock_guard lock(mutex_);
        return reports_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Report> reports_;
    // Starts true so that ordinary requests complete by themselves; a test that must hold a
    // completion back turns it off before starting the request.
    std::atomic<bool> signal_{true};
};

// Exposes the handles to tell that a failed connect left none open.
class ProbeClient : public W3AsyncClient {
public:
    // session_ and connection_ are handles of the base class; this subclass only reads them.
    [[nodiscard]] bool SessionOpen() const { return session_.IsOpen(); }
    [[nodiscard]] bool ConnectionOpen() const { return connection_.IsOpen(); }
};

// Each Response call fills at most 8191 bytes of the 8192-byte buffer, and a return of 0 ends the
// loop, so a body of any size is read in full.
std::string ReadAll(W3Client& client) {
    std::string body;
    char buffer[8192];
    while (const std::uint32_t n = client.Response(buffer, 8191)) {
        body.append(buffer, n);
    }
    return body;
}

class AsyncClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both handlers count into requests_, so a test can see whether anything reached the
        // server at all.
        server_.server().Get("/get", [this](const httplib::Request&, httplib::Response& response) {
            ++requests_;
            response.set_content("got it", "text/plain");
        });
        server_.server().Post("/post", [this](const httplib::Request& request, httplib::Response& response) {
            ++requests_;
            std::string body = request.body;
            if (request.is_multipart_form_data()) {
                // The server has parsed the parts; each comes back as name=content;
                for (const auto& [name, part] : request.files) {
                    body += name + "=" + part.content + ";";
                }
            }
            // The reply echoes the Content-Type, a '|' and the body, so one string shows both the
            // encoding and the arguments; for example a=1 and b="x y" sent urlencoded come back as
            // "application/x-www-form-urlencoded|a=1&b=x y".
            response.set_content(request.get_header_value("Content-Type") + "|" + body, "text/plain");
        });
        server_.Start();
    }

    test::LoopbackServer server_;
    std::atomic<int> requests_{0};
};

TEST_F(AsyncClientTest, RequestsCompleteThroughTheCallbackOnTheLayersThread) {
    struct Case {
        const char* name;
        int kind; // 0 GET, 1 POST, 2 multipart POST
        std::size_t reports;
        std::string body;
    };
    // A GET yields one report and each POST yields two; every report must carry
    // kStatusRequestComplete with detail 0.
    const Case cases[] = {
        {"get", 0, 1, "got it"},
        {"post", 1, 2, "application/x-www-form-urlencoded|a=1&b=x y"},
        {"multipart", 2, 2,
         "multipart/form-data; boundary=--MULTI-PARTS-FORM-DATA-BOUNDARY|"
         "a=1;b=x y;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TraceCapture trace;
        Reports reports;
        W3AsyncClient client;
        ASSERT_TRUE(
            client.ConnectAsync(server_.Url("/").c_str(), reports.Callback(), nullptr, nullptr, "ranq"));
        // The arguments are added for all three kinds; the /get handler ignores them, so only the
        // POST replies show them.
        client.AddPostArgument("a", 1);
        client.AddPostArgument("b", "x y");
        bool started = false;
        switch (c.kind) {
        case 0:
            started = client.RequestGetAsync("/get", nullptr);
            break;
        case 1:
            started = client.RequestPostAsync("/post", nullptr);
            break;
        default:
            started = client.RequestPostMultipartAsync("/post", nullptr);
            break;
        }
        ASSERT_TRUE(started) << client.LastFailure();
        // Returns once Reports has signalled on the final completion report, since signalling is
        // on by default.
        ASSERT_TRUE(client.WaitCompletion(W3AsyncClient::kInfinite));
        EXPECT_EQ(client.QueryStatusCode(), 200);
        EXPECT_EQ(ReadAll(client), c.body);
        EXPECT_EQ(client.currentPath(), c.kind == 0 ? "/get" : "/post");
        client.Close();

        const auto all = reports.All();
        ASSERT_EQ(all.size(), c.reports);
        for (const Report& report : all) {
            EXPECT_EQ(report.context, &client);
            EXPECT_EQ(report.status, inet::kStatusRequestComplete);
            EXPECT_EQ(report.detail, 0u);
            // Reports must come from a thread other than the test's, that is, from the network
            // layer.
            EXPECT_NE(report.thread, std::this_thread::get_id());
        }
        // A successful request leaves no diagnostic at all.
        EXPECT_THAT(trace.Messages(), ElementsAre());
    }
}

TEST_F(AsyncClientTest, ASendCompletedAtOnceStillWaitsForItsSignal) {
    Reports reports;
    // With signalling off, the report for the start of the send is recorded but nothing signals
    // it, so RequestPostAsync stays blocked inside.
    reports.SetSignalling(false);
    W3AsyncClient client;
    ASSERT_TRUE(client.ConnectAsync(server_.Url("/").c_str(), reports.Callback()));
    client.AddPostArgument("k", "v");
    // Run on another thread because RequestPostAsync itself blocks until SignalCompletion is
    // called.
    auto post = std::async(std::launch::async, [&] { return client.RequestPostAsync("/post", nullptr); });
    // The begin of the send completes at once and is reported; nothing may go out before it is signalled.
    reports.WaitFor(1);
    // A zero-length wait only polls: the future must still be pending and the server must have
    // seen no request.
    EXPECT_EQ(post.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_EQ(requests_.load(), 0);
    // Turned back on before the manual signal, so that the later request-complete report signals
    // WaitCompletion by itself.
    reports.SetSignalling(true);
    // This manual signal releases the blocked RequestPostAsync.
    client.SignalCompletion();
    ASSERT_TRUE(post.get()) << client.LastFailure();
    ASSERT_TRUE(client.WaitCompletion(W3AsyncClient::kInfinite));
    EXPECT_EQ(requests_.load(), 1);
    EXPECT_EQ(ReadAll(client), "application/x-www-form-urlencoded|k=v");
}

TEST_F(AsyncClientTest, TheCompletionEventResetsItselfAndTimesOut) {
    W3AsyncClient client;
    // WaitCompletion(0) only polls. Two signals before a wait satisfy just one wait, because the
    // event does not count signals and a successful wait resets it.
    EXPECT_FALSE(client.WaitCompletion(0));
    client.SignalCompletion();
    client.SignalCompletion();
    EXPECT_TRUE(client.WaitCompletion(0));
    EXPECT_FALSE(client.WaitCompletion(0));
}

TEST_F(AsyncClientTest, AConnectFailureClosesBothHandles) {
    struct Case {
        std::string url;
    };
    // An unsupported scheme, a host with a space and a port above 65535 must each make
    // ConnectAsync fail.
    const Case cases[] = {{"gopher://127.0.0.1/"}, {"http://bad host/"}, {"http://127.0.0.1:70000/"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        test::TraceCapture trace;
        Reports reports;
        ProbeClient client;
        EXPECT_FALSE(client.ConnectAsync(c.url.c_str(), reports.Callback()));
        EXPECT_FALSE(client.SessionOpen());
        EXPECT_FALSE(client.ConnectionOpen());
        EXPECT_THAT(trace.Messages(), ElementsAre("connect failed..."));
        // After a failed connect, requests fail with "handle not opened...", and Close must still
        // be callable.
        EXPECT_FALSE(client.RequestGetAsync("/", nullptr));
        EXPECT_EQ(client.LastFailure(), "handle not opened...");
        client.Close();
    }
    ProbeClient client;
    // A ServiceKind cast from a raw 7 must also fail ConnectServerAsync and leave both handles
    // closed.
    EXPECT_FALSE(client.ConnectServerAsync("127.0.0.1", 80, nullptr, nullptr, nullptr,
                                           static_cast<ServiceKind>(7), nullptr));
    EXPECT_FALSE(client.SessionOpen());
    EXPECT_FALSE(client.ConnectionOpen());
}

TEST_F(AsyncClientTest, AFailedSendIsReportedAndReadsNothing) {
    // A port on which nothing listens any more.
    int port = 0;
    {
        // Starting and then destroying a server yields a port number on which nothing listens any
        // more.
        test::LoopbackServer gone;
        gone.Start();
        port = gone.port();
    }
    Reports reports;
    W3AsyncClient client;
    ASSERT_TRUE(client.ConnectServerAsync("127.0.0.1", port, reports.Callback(), nullptr, nullptr,
                                          ServiceKind::Http, "ranq"));
    // Connect and the start of the request both succeed; the unreachable port shows up only later,
    // as a single report with a non-zero detail.
    ASSERT_TRUE(client.RequestGetAsync("/", nullptr));
    ASSERT_TRUE(client.WaitCompletion(W3AsyncClient::kInfinite));
    const auto all = reports.All();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_NE(all[0].detail, 0u);
    // After the failed send the status code reads 404, Response returns nothing, and no request
    // stays open.
    EXPECT_EQ(client.QueryStatusCode(), 404);
    char buffer[16];
    EXPECT_EQ(client.Response(buffer, sizeof buffer), 0u);
    EXPECT_FALSE(client.HasRequest());
}

TEST_F(AsyncClientTest, ClosingDuringAPendingSendCutsItShort) {
    // This server accepts the request and never answers, so the send stays pending until Stop.
    test::RawServer stalling([](const test::RawExchange& exchange) { exchange.StallUntilStopped(); });
    Reports reports;
    W3AsyncClient client;
    ASSERT_TRUE(client.ConnectAsync(stalling.Url("/").c_str(), reports.Callback()));
    ASSERT_TRUE(client.RequestGetAsync("/", nullptr));
    // Waiting until the server holds the request makes Close meet a send in flight; its single
    // report must carry OperationCancelled.
    stalling.WaitForRequests(1);
    client.Close();
    const auto all = reports.All();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].detail, static_cast<std::uint32_t>(inet::ErrorCode::OperationCancelled));
    // Stop releases the stalled handler so that the server can shut down.
    stalling.Stop();
}

// As in the synchronous client: a referrer or agent with CR or LF never reaches the request headers.
TEST_F(AsyncClientTest, LineBreaksInTheReferrerOrAgentFailTheRequest) {
    test::RawServer recording(
        [](const test::RawExchange& exchange) { exchange.Send(test::Reply("200 OK", "", "hello")); });
    struct Case {
        const char* agent;
        const char* referrer;
    };
    // CR LF, a lone CR and a lone LF are covered, in the referrer and in the agent; each case is
    // tried as GET, POST and multipart POST (kind 0, 1 and 2).
    const Case cases[] = {
        {"ranq", "http://ref.example/\r\nX-Injected: 1"},
        {"ranq", "http://ref.example/\nX-Injected: 1"},
        {"ranq\r\nX-Injected: 1", nullptr},
        {"ranq\rX-Injected: 1", nullptr},
    };
    for (const Case& c : cases) {
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(std::string(c.agent) + (c.referrer != nullptr ? c.referrer : "") +
                         std::to_string(kind));
            Reports reports;
            W3AsyncClient client;
            ASSERT_TRUE(client.ConnectAsync(recording.Url("/").c_str(), reports.Callback(), nullptr, nullptr,
                                            c.agent));
            const bool started = kind == 0   ? client.RequestGetAsync("/", c.referrer)
                                 : kind == 1 ? client.RequestPostAsync("/", c.referrer)
                                             : client.RequestPostMultipartAsync("/", c.referrer);
            // The request must fail before anything is sent: no report arrives, and at the end the
            // server has recorded no request.
            EXPECT_FALSE(started);
            EXPECT_EQ(client.LastFailure(), "request failed...");
            client.Close();
            EXPECT_TRUE(reports.All().empty());
        }
    }
    EXPECT_TRUE(recording.Requests().empty());
}

} // namespace
} // namespace ranq
