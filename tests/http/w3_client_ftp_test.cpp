/*
 * Tests W3Client's FTP transfers against a pyftpdlib test server rooted in a temporary directory.
 * The cases cover whole-file downloads and uploads, ASCII versus binary type, piecewise
 * FtpReadChunk and FtpWriteChunk streams, and failures caused by the remote side, the local file
 * system, a server that stops mid-transfer, and names or logins that carry URL or line-break
 * bytes. FtpTest creates the root and starts the server for each test. The full-disk and
 * write-protected cases run in child processes, so that a mount, a file-size limit or a changed
 * user never touches the test process. TraceCapture checks which diagnostic each failure emitted.
 */
#include "http/w3_client.h"
#include "tests/http/ftp_server.h"
#include "tests/http/trace_capture.h"
#include "tests/support/child_process.h"
#include "tests/support/random_bytes.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace ranq {
namespace {

using ::testing::ElementsAre;

using test::RandomBytes;

// kLogins holds two logins: the server's own user and password, and a null user and password,
// which the test names anonymous.
struct Login {
    const char* name;
    const char* user;
    const char* password;
};
const Login kLogins[] = {
    {"user", test::FtpServer::kUser, test::FtpServer::kPassword},
    {"anonymous", nullptr, nullptr},
};

struct Content {
    const char* name;
    std::string bytes;
};
// Built fresh on each call: an empty file, a short text with CR LF, a zero byte and a bare LF (the
// length 20 keeps the zero byte in the string), and 3 MiB of seeded random bytes.
std::vector<Content> Contents() {
    return {{"empty", ""},
            {"small", std::string("line one\r\nzero\0byte\n", 20)},
            {"large", RandomBytes(3u << 20, 7)}};
}

class FtpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The root has to exist before the server is started on it.
        std::filesystem::create_directory(serverRoot());
        ASSERT_TRUE(server_.Start()) << "pyftpdlib did not start";
    }

    [[nodiscard]] std::filesystem::path serverRoot() const { return dir_.path() / "root"; }
    [[nodiscard]] std::string Remote(const std::string& name) const { return (serverRoot() / name).string(); }
    [[nodiscard]] std::string Local(const std::string& name) const { return dir_.File(name); }

    // Connects with ftp://127.0.0.1:PORT/ and the login given.
    void Connect(W3Client& client, const Login& login = kLogins[0]) { Connect(client, server_, login); }
    // The static form lets a test connect to a second server, such as a slow one. An ASSERT inside
    // a void helper only returns from the helper, so the caller goes on even after a failed
    // connect.
    static void Connect(W3Client& client, const test::FtpServer& server, const Login& login = kLogins[0]) {
        const std::string url = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/";
        ASSERT_TRUE(client.Connect(url.c_str(), login.user, login.password, "ranq-test"));
        ASSERT_EQ(client.kind(), ServiceKind::Ftp);
    }

    // Names in the local directory other than the server's root (a temporary file left behind).
    [[nodiscard]] std::vector<std::string> LocalEntries() const {
        std::vector<std::string> names;
        // Lists only the top level of the temporary directory, sorted so that ElementsAre can
        // compare the names in order.
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            if (entry.path() != serverRoot()) {
                names.push_back(entry.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir dir_;
    // Declared after dir_, and members are initialised in declaration order, so dir_'s path is
    // ready when the server is built from it.
    test::FtpServer server_{(dir_.path() / "root").string()};
};

TEST_F(FtpTest, WholeFilesTravelByteForByteBothWays) {
    for (const Login& login : kLogins) {
        for (const Content& content : Contents()) {
            SCOPED_TRACE(std::string(login.name) + " " + content.name);
            test::TraceCapture trace;
            W3Client client;
            Connect(client, login);
            const std::string name = std::string(login.name) + "-" + content.name;

            // The remote file is written straight into the server's root; the download must bring
            // back exactly these bytes, and the upload must leave the same bytes in the root.
            test::WriteFileBytes(Remote(name + ".down"), content.bytes);
            EXPECT_TRUE(client.FtpDownloadToFile((name + ".down").c_str(), Local(name + ".down").c_str()));
            // False because a whole-file call closes its request before it returns.
            EXPECT_FALSE(client.HasRequest());
            EXPECT_TRUE(std::filesystem::exists(Local(name + ".down")));
            EXPECT_EQ(test::ReadFileBytes(Local(name + ".down")), content.bytes);

            test::WriteFileBytes(Local(name + ".up"), content.bytes);
            EXPECT_TRUE(client.FtpUploadFromFile((name + ".up").c_str(), Local(name + ".up").c_str()));
            EXPECT_FALSE(client.HasRequest());
            EXPECT_TRUE(std::filesystem::exists(Remote(name + ".up")));
            EXPECT_EQ(test::ReadFileBytes(Remote(name + ".up")), content.bytes);
            EXPECT_THAT(trace.Messages(), ElementsAre());
            client.Close();
        }
    }
}

TEST_F(FtpTest, DownloadReplacesAnExistingLocalFileAndAcceptsRootedNames) {
    W3Client client;
    Connect(client);
    test::WriteFileBytes(Remote("f"), "new");
    test::WriteFileBytes(Local("f"), "an older and longer text");
    // A leading '/' names the same file in the server's root. The older, longer local text must be
    // replaced whole, not overwritten only in part.
    EXPECT_TRUE(client.FtpDownloadToFile("/f", Local("f").c_str()));
    EXPECT_EQ(test::ReadFileBytes(Local("f")), "new");
    // Through a symbolic link the file it leads to is replaced; the link stays a link.
    test::WriteFileBytes(Local("target"), "old");
    std::filesystem::create_symlink("target", Local("link"));
    EXPECT_TRUE(client.FtpDownloadToFile("f", Local("link").c_str()));
    EXPECT_TRUE(std::filesystem::is_symlink(Local("link")));
    EXPECT_EQ(test::ReadFileBytes(Local("target")), "new");
    // No temporary file may stay next to the targets.
    EXPECT_THAT(LocalEntries(), ElementsAre("f", "link", "target"));
}

// Links that lead to no file in the end are not a place to download to: both stay links.
TEST_F(FtpTest, ADownloadThroughALinkLoopFailsAndKeepsTheLinks) {
    test::TraceCapture trace;
    W3Client client;
    Connect(client);
    test::WriteFileBytes(Remote("f"), "new");
    // Two links that point at each other never resolve to a file.
    std::filesystem::create_symlink("loop-b", Local("loop-a"));
    std::filesystem::create_symlink("loop-a", Local("loop-b"));
    EXPECT_FALSE(client.FtpDownloadToFile("f", Local("loop-a").c_str()));
    EXPECT_FALSE(client.HasRequest());
    EXPECT_TRUE(std::filesystem::is_symlink(Local("loop-a")));
    EXPECT_TRUE(std::filesystem::is_symlink(Local("loop-b")));
    EXPECT_THAT(LocalEntries(), ElementsAre("loop-a", "loop-b"));
    // This failure shows up as "unknown exception...", not as a failed request.
    EXPECT_THAT(trace.Messages(), ElementsAre("unknown exception..."));
}

TEST_F(FtpTest, AsciiTypeConvertsLineEndsBinaryKeepsBytes) {
    W3Client client;
    Connect(client);
    test::WriteFileBytes(Remote("text"), "a\r\nb\n");
    // The third argument chooses ASCII type (true) or binary type (false).
    EXPECT_TRUE(client.FtpDownloadToFile("text", Local("ascii").c_str(), true));
    // The server sends CR LF line ends in ASCII type; they arrive as this system's own.
    EXPECT_EQ(test::ReadFileBytes(Local("ascii")), "a\nb\n");
    EXPECT_TRUE(client.FtpDownloadToFile("text", Local("binary").c_str(), false));
    EXPECT_EQ(test::ReadFileBytes(Local("binary")), "a\r\nb\n");
    test::WriteFileBytes(Local("up"), "a\r\nb\n");
    EXPECT_TRUE(client.FtpUploadFromFile("up-ascii", Local("up").c_str(), true));
    // An ASCII upload of text that already uses CR LF arrives unchanged.
    EXPECT_EQ(test::ReadFileBytes(Remote("up-ascii")), "a\r\nb\n");
}

TEST_F(FtpTest, OneByteReadsWalkTheFileAndTheLastCallClosesIt) {
    W3Client client;
    Connect(client);
    const std::string bytes("ab\0c\xff", 5);
    test::WriteFileBytes(Remote("bytes"), bytes);
    std::string got;
    char c = 0;
    // Only the first call opens the file: later names are not looked at.
    while (client.FtpReadChunk(got.empty() ? "bytes" : "ignored", &c, 1) == 1) {
        got += c;
        EXPECT_TRUE(client.HasRequest());
        // Ends the loop should the client return more bytes than the file holds.
        ASSERT_LE(got.size(), bytes.size());
    }
    EXPECT_EQ(got, bytes);
    EXPECT_FALSE(client.HasRequest());
    EXPECT_TRUE(client.LastFailure().empty());
}

TEST_F(FtpTest, ReadingAnEmptyFileEndsAtTheFirstCall) {
    W3Client client;
    Connect(client);
    test::WriteFileBytes(Remote("empty"), "");
    char buffer[16];
    // On an empty file, the first call both opens and closes the request; it returns 0 and records
    // no failure.
    EXPECT_EQ(client.FtpReadChunk("empty", buffer, sizeof buffer), 0u);
    EXPECT_FALSE(client.HasRequest());
    EXPECT_TRUE(client.LastFailure().empty());
}

TEST_F(FtpTest, PiecewiseWritesStreamAndACountOfZeroEndsTheUpload) {
    W3Client client;
    Connect(client);
    // 4 MiB plus 17 bytes in 65,536-byte pieces gives 64 full pieces and a last piece of 17 bytes,
    // so the loop runs 65 times.
    const std::string bytes = RandomBytes((4u << 20) + 17, 3);
    for (std::size_t at = 0; at < bytes.size(); at += 65'536) {
        // min keeps the last count at the bytes that are left, which is 17 here.
        const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(65'536, bytes.size() - at));
        ASSERT_EQ(client.FtpWriteChunk("pieces", bytes.data() + at, count), count);
        ASSERT_TRUE(client.HasRequest());
    }
    // A zero count ends the upload; with a zero count nullptr is accepted as the data pointer.
    EXPECT_EQ(client.FtpWriteChunk("pieces", nullptr, 0), 0u);
    EXPECT_FALSE(client.HasRequest());
    EXPECT_TRUE(client.LastFailure().empty());
    EXPECT_EQ(test::ReadFileBytes(Remote("pieces")), bytes);

    // A zero-count write as the first call creates an empty file.
    EXPECT_EQ(client.FtpWriteChunk("nothing", "", 0), 0u);
    EXPECT_FALSE(client.HasRequest());
    EXPECT_TRUE(std::filesystem::exists(Remote("nothing")));
    EXPECT_EQ(std::filesystem::file_size(Remote("nothing")), 0u);
}

TEST_F(FtpTest, RefusedRemoteFilesFailAsRequestsAndTouchNothingLocal) {
    test::TraceCapture trace;
    W3Client client;
    Connect(client);
    // For a missing remote file, the local target is never created, and a chunked read returns 0
    // with the request closed.
    EXPECT_FALSE(client.FtpDownloadToFile("missing", Local("out").c_str()));
    EXPECT_FALSE(std::filesystem::exists(Local("out")));
    char buffer[8];
    EXPECT_EQ(client.FtpReadChunk("missing", buffer, sizeof buffer), 0u);
    EXPECT_FALSE(client.HasRequest());
    test::WriteFileBytes(Local("in"), "data");
    // The server refuses an upload into a directory it does not have, both as a whole file and as
    // a chunk.
    EXPECT_FALSE(client.FtpUploadFromFile("no-such-dir/file", Local("in").c_str()));
    EXPECT_EQ(client.FtpWriteChunk("no-such-dir/file", "x", 1), 0u);
    EXPECT_FALSE(client.HasRequest());
    // Each of the four refusals emits "request failed...".
    EXPECT_THAT(trace.Messages(), ElementsAre("request failed...", "request failed...", "request failed...",
                                              "request failed..."));
    const auto records = trace.Records();
    // records[0] belongs to the failed download of "missing" and carries the remote name, the
    // server's port and the FTP kind.
    EXPECT_EQ(records[0].path, "missing");
    EXPECT_EQ(records[0].port, server_.port());
    EXPECT_EQ(records[0].kind, ServiceKind::Ftp);
}

TEST_F(FtpTest, LocalFilesThatCannotBeUsedFailTheTransfer) {
    test::TraceCapture trace;
    W3Client client;
    Connect(client);
    test::WriteFileBytes(Remote("keep"), "remote text");
    // These are a path under a missing directory, a name under /proc where no file can be created,
    // and an empty name.
    const std::string uncreatable[] = {Local("missing-dir/file"), "/proc/ranq-no-such-file", ""};
    for (const auto& local : uncreatable) {
        SCOPED_TRACE(local);
        EXPECT_FALSE(client.FtpDownloadToFile("keep", local.c_str()));
        EXPECT_FALSE(client.HasRequest());
        // A failed download must create nothing at the local path.
        EXPECT_FALSE(std::filesystem::exists(local));
    }
    // A missing local file leaves the remote file as it was.
    EXPECT_FALSE(client.FtpUploadFromFile("keep", Local("missing-local").c_str()));
    EXPECT_FALSE(client.HasRequest());
    EXPECT_EQ(test::ReadFileBytes(Remote("keep")), "remote text");
    // Errors in local files show as "unknown exception...": three from the downloads and one from
    // the upload, unlike the "request failed..." that refused remote names give.
    EXPECT_THAT(trace.Messages(), ElementsAre("unknown exception...", "unknown exception...",
                                              "unknown exception...", "unknown exception..."));
    // The connection is still usable.
    EXPECT_TRUE(client.FtpDownloadToFile("keep", Local("keep").c_str()));
}

TEST_F(FtpTest, TransfersNeedAnFtpConnection) {
    test::TraceCapture trace;
    W3Client unconnected;
    char buffer[4];
    // Without a Connect, every transfer fails with "connection failed".
    EXPECT_FALSE(unconnected.FtpDownloadToFile("f", Local("f").c_str()));
    EXPECT_FALSE(unconnected.FtpUploadFromFile("f", Local("f").c_str()));
    EXPECT_EQ(unconnected.FtpReadChunk("f", buffer, sizeof buffer), 0u);
    EXPECT_EQ(unconnected.FtpWriteChunk("f", buffer, sizeof buffer), 0u);
    EXPECT_THAT(trace.Messages(), ElementsAre("connection failed", "connection failed", "connection failed",
                                              "connection failed"));

    trace.Clear();
    W3Client http;
    // Connect accepts an http URL aimed at the FTP server's port, but the FTP read on that client
    // then fails with "request failed...".
    ASSERT_TRUE(http.Connect(("http://127.0.0.1:" + std::to_string(server_.port()) + "/").c_str()));
    EXPECT_EQ(http.FtpReadChunk("f", buffer, sizeof buffer), 0u);
    EXPECT_THAT(trace.Messages(), ElementsAre("request failed..."));
}

TEST_F(FtpTest, AServerThatStopsMidTransferFailsTheRead) {
    // Larger than what the loopback socket buffers can hold, so the cut lands inside the file.
    const std::string bytes = RandomBytes(32u << 20, 5);
    test::WriteFileBytes(Remote("big"), bytes);
    test::TraceCapture trace;
    W3Client client;
    Connect(client);
    std::vector<char> buffer(4096);
    // The first chunk opens the transfer before the server is stopped, so the cut falls inside a
    // running transfer.
    ASSERT_GT(client.FtpReadChunk("big", buffer.data(), 4096), 0u);
    server_.Stop();
    std::size_t total = 0;
    while (const std::uint32_t n = client.FtpReadChunk("big", buffer.data(), 4096)) {
        total += n;
        // The total must stay below the file size; reading every byte would mean the cut came too
        // late to test anything.
        ASSERT_LT(total, bytes.size());
    }
    EXPECT_FALSE(client.HasRequest());
    EXPECT_EQ(client.LastFailure(), "unknown exception...");
    EXPECT_THAT(trace.Messages(), ElementsAre("unknown exception..."));
    // Whole-file operations on the dead server fail too.
    EXPECT_FALSE(client.FtpDownloadToFile("big", Local("big").c_str()));
}

// Names whose bytes mean something in a URL ('%', '#', '?', ';', spaces) reach the file of exactly that name,
// never the one their decoded or cut form would name.
TEST_F(FtpTest, NamesReachTheFileOfExactlyThatName) {
    struct Case {
        std::string name;
        std::string decoy; // what a decoded or cut name would reach; empty for none
    };
    // Each name is paired with the file that its decoded or cut form would reach. That decoy holds
    // "decoy" and must survive every upload; for example, "p%41.txt" must never reach "pA.txt".
    const Case cases[] = {
        {"p%41.txt", "pA.txt"},
        {"rep%6Frt.txt", "report.txt"},
        {"a b#c?d.txt", "a b"},
        {"x;type=a", "x"},
        {"sub/q?x=1", "sub/q"},
        {"/sub/100%25", "sub/100%"},
        {"sub/\xe6\x8a\xa5\xe5\x91\x8a 1.txt", ""},
    };
    std::filesystem::create_directory(serverRoot() / "sub");
    test::TraceCapture trace;
    W3Client client;
    Connect(client);
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A leading '/' names a path from the root, so "/sub/100%25" is the file sub/100%25 in the
        // server's root.
        const std::string onServer = c.name.front() == '/' ? c.name.substr(1) : c.name;
        // The CR LF in the content also shows that the default download keeps bytes as they are,
        // unlike ASCII type.
        const std::string content = "content of " + c.name + "\r\n";
        test::WriteFileBytes(Remote(onServer), content);
        if (!c.decoy.empty()) {
            test::WriteFileBytes(Remote(c.decoy), "decoy");
        }
        // Each case gets a fresh local file: down-0, down-1, and so on.
        const std::string local = Local("down-" + std::to_string(index++));
        EXPECT_TRUE(client.FtpDownloadToFile(c.name.c_str(), local.c_str()));
        EXPECT_EQ(test::ReadFileBytes(local), content);

        test::WriteFileBytes(local, "uploaded " + c.name);
        EXPECT_TRUE(client.FtpUploadFromFile(c.name.c_str(), local.c_str()));
        EXPECT_EQ(test::ReadFileBytes(Remote(onServer)), "uploaded " + c.name);
        if (!c.decoy.empty()) {
            EXPECT_EQ(test::ReadFileBytes(Remote(c.decoy)), "decoy");
        }
    }
    EXPECT_THAT(trace.Messages(), ElementsAre());
}

// A name that ends in '/' names a directory (the server would send its listing), and CR or LF would end
// the FTP command and start another: such names fail as files that cannot be opened.
TEST_F(FtpTest, NamesNoFtpCommandCanCarryAreRefused) {
    std::filesystem::create_directory(serverRoot() / "dir");
    test::WriteFileBytes(Remote("dir/keep"), "kept");
    test::WriteFileBytes(Local("in"), "data");
    // Two directory names, and two names that carry a DELE command after CR LF or after a bare LF.
    const std::string names[] = {"dir/", "/", "dir/keep\r\nDELE dir/keep", "dir/keep\nDELE dir/keep"};
    test::TraceCapture trace;
    W3Client client;
    Connect(client);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // Cleared for each name, so the check below sees exactly this name's two failures.
        trace.Clear();
        EXPECT_FALSE(client.FtpDownloadToFile(name.c_str(), Local("out").c_str()));
        EXPECT_FALSE(std::filesystem::exists(Local("out")));
        EXPECT_FALSE(client.FtpUploadFromFile(name.c_str(), Local("in").c_str()));
        EXPECT_THAT(trace.Messages(), ElementsAre("request failed...", "request failed..."));
        // dir/keep still holding "kept" shows that no DELE reached the server.
        EXPECT_EQ(test::ReadFileBytes(Remote("dir/keep")), "kept");
    }
}

// The login travels as the text of the USER and PASS commands: CR or LF in it would end the command and
// start one of the caller's choosing (a password "x\r\nDELE keep" deleted the file). It fails the connect.
TEST_F(FtpTest, LineBreaksInTheLoginFailTheConnect) {
    test::WriteFileBytes(Remote("keep"), "kept");
    const std::string at = "127.0.0.1:" + std::to_string(server_.port()) + "/";
    struct Case {
        const char* name;
        std::string url;
        const char* user;
        const char* password;
    };
    // The last case puts the password, CR LF included, inside the URL and passes no separate
    // login.
    const Case cases[] = {
        {"password CR LF", "ftp://" + at, "anonymous", "x\r\nDELE keep"},
        {"password LF", "ftp://" + at, "anonymous", "x\nDELE keep"},
        {"user CR LF", "ftp://" + at, "anonymous\r\nPASS x\r\nDELE keep", "x"},
        {"password in the URL", "ftp://anonymous:x\r\nDELE keep@" + at, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TraceCapture trace;
        W3Client client;
        // A connect that succeeds fails the case, and the download after it lets any command
        // carried by the login run before keep is checked.
        if (client.Connect(c.url.c_str(), c.user, c.password, "ranq-test")) {
            ADD_FAILURE() << "connected";
            (void)client.FtpDownloadToFile("keep", Local("out").c_str());
        }
        EXPECT_THAT(trace.Messages(), ElementsAre("connect failed..."));
        // The file keep still holding "kept" shows that no DELE reached the server.
        EXPECT_EQ(test::ReadFileBytes(Remote("keep")), "kept");
        client.Close();
    }
}

// Polls the condition for up to 20 s; true once it holds.
bool WaitFor(const std::function<bool()>& condition) {
    // Uses the steady clock, so changes to the wall clock cannot stretch or cut the 20 s.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::uintmax_t SizeOr0(const std::filesystem::path& file) {
    std::error_code ec;
    // The error_code overload does not throw, so a file that is missing or vanishes between
    // listing and sizing counts as 0.
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    return ec ? 0 : size;
}

// The server is killed while the file is on its way; a slow server (256 KiB/s) makes sure of that.
TEST_F(FtpTest, ADownloadCutByTheServerFailsAndKeepsTheLocalFile) {
    // 256 << 10 is 262,144 bytes per second, so the 4 MiB file takes about 16 s to send, which
    // leaves time to stop the server mid-transfer.
    test::FtpServer slow(serverRoot().string(), 256 << 10);
    ASSERT_TRUE(slow.Start());
    test::WriteFileBytes(Remote("big"), RandomBytes(4u << 20, 11));
    const std::string previous = "the previous local file";
    test::WriteFileBytes(Local("big"), previous);
    test::TraceCapture trace;
    W3Client client;
    Connect(client, slow);
    auto download =
        std::async(std::launch::async, [&] { return client.FtpDownloadToFile("big", Local("big").c_str()); });
    // Once the first bytes are on the local disk, wherever the client puts them.
    const bool arrived = WaitFor([&] {
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            const std::uintmax_t size = SizeOr0(entry.path());
            // Any regular file that has some bytes and a size other than the old content's counts,
            // since the client may first write under a name other than the target.
            if (entry.is_regular_file() && size > 0 && size != previous.size()) {
                return true;
            }
        }
        return false;
    });
    slow.Stop();
    // Asserted only after Stop, so the server is stopped even when the wait timed out.
    ASSERT_TRUE(arrived);
    EXPECT_FALSE(download.get());
    EXPECT_FALSE(client.HasRequest());
    EXPECT_EQ(client.LastFailure(), "unknown exception...");
    EXPECT_THAT(trace.Messages(), ElementsAre("unknown exception..."));
    // The old local file must be intact and the partial data gone: "big" is the only entry left.
    EXPECT_EQ(test::ReadFileBytes(Local("big")), previous);
    EXPECT_THAT(LocalEntries(), ElementsAre("big"));
}

TEST_F(FtpTest, AnUploadCutByTheServerFails) {
    // 8 MiB at 256 KiB/s takes about 32 s, so the upload is still running when the server stops.
    test::FtpServer slow(serverRoot().string(), 256 << 10);
    ASSERT_TRUE(slow.Start());
    test::WriteFileBytes(Local("big"), RandomBytes(8u << 20, 12));
    test::TraceCapture trace;
    W3Client client;
    Connect(client, slow);
    auto upload =
        std::async(std::launch::async, [&] { return client.FtpUploadFromFile("big", Local("big").c_str()); });
    const bool arrived = WaitFor([&] { return SizeOr0(Remote("big")) > 0; });
    slow.Stop();
    ASSERT_TRUE(arrived);
    EXPECT_FALSE(upload.get());
    EXPECT_FALSE(client.HasRequest());
    EXPECT_EQ(client.LastFailure(), "unknown exception...");
    EXPECT_THAT(trace.Messages(), ElementsAre("unknown exception..."));
    // The remote file must end up shorter than the 8 MiB that were sent.
    EXPECT_LT(SizeOr0(Remote("big")), 8u << 20);
}

// Exit codes of the child processes below, besides test::kChildUnsupported.
enum ChildExit : int {
    // The child lambdas return these codes, each naming the first check that failed, so the
    // parent's EXPECT_EQ shows which step went wrong.
    kChildPassed = 0,
    kChildSetupFailed = 10,
    kChildSucceeded = 11, // the download that had to fail did not
    kChildNoFailure = 12, // failed without LastFailure()
    kChildDamaged = 13,   // the previous local file changed
    kChildLeftovers = 14, // a temporary file stayed behind
};

// A full local disk: a tiny tmpfs in a private mount namespace of a child process (nothing outside it sees
// the mount), or for any user the file-size limit, past which a write fails (EFBIG) as on a full disk.
TEST_F(FtpTest, ADownloadOntoAFullDiskFailsAndKeepsTheLocalFile) {
    enum class Full { Tmpfs, FileSizeLimit };
    test::WriteFileBytes(Remote("big"), RandomBytes(1u << 20, 13));
    const std::filesystem::path localDir = dir_.path() / "local";
    std::filesystem::create_directory(localDir);
    const std::string target = (localDir / "big").string();
    const std::string previous = "the previous local file";
    const int port = server_.port();
    // Both ways of filling the disk are tried, each in a child process of its own.
    for (const Full full : {Full::Tmpfs, Full::FileSizeLimit}) {
        SCOPED_TRACE(full == Full::Tmpfs ? "tmpfs" : "file-size limit");
        // RunInChild returns the child's exit code; the mount or limit set up inside the child
        // stays in that process.
        const int code = test::RunInChild([&] {
            if (full == Full::Tmpfs && !test::MountSmallDisk(localDir)) {
                return test::kChildUnsupported;
            }
            if (full == Full::FileSizeLimit && !test::LimitFileSize()) {
                return static_cast<int>(kChildSetupFailed);
            }
            test::WriteFileBytes(target, previous);
            W3Client client;
            const std::string url = "ftp://127.0.0.1:" + std::to_string(port) + "/";
            // Checked first, so a disk that cannot even hold the old content counts as a setup
            // failure rather than a pass.
            if (test::ReadFileBytes(target) != previous ||
                !client.Connect(url.c_str(), nullptr, nullptr, "ranq-test")) {
                return static_cast<int>(kChildSetupFailed);
            }
            if (client.FtpDownloadToFile("big", target.c_str())) {
                return static_cast<int>(kChildSucceeded);
            }
            if (client.LastFailure() != "unknown exception...") {
                return static_cast<int>(kChildNoFailure);
            }
            if (test::ReadFileBytes(target) != previous) {
                return static_cast<int>(kChildDamaged);
            }
            // Exactly one entry, the target itself, means no temporary file stayed behind.
            const auto entries = std::distance(std::filesystem::directory_iterator(localDir),
                                               std::filesystem::directory_iterator());
            return static_cast<int>(entries == 1 ? kChildPassed : kChildLeftovers);
        });
        // Without a private mount namespace the tmpfs case is skipped, not failed; the file-size
        // limit case still runs.
        if (code == test::kChildUnsupported) {
            std::printf("no private mount namespace here: the file-size limit stands in for a full disk\n");
            continue;
        }
        EXPECT_EQ(code, kChildPassed);
        // Removed so that the next kind starts without the target file.
        std::filesystem::remove(target);
    }
}

// Renaming over a file needs only the directory's permission: a local file its owner protected from writing
// still stops the download, as writing into it did. Checked as an unprivileged user, since root may write
// anything.
TEST_F(FtpTest, ADownloadLeavesALocalFileItMayNotWrite) {
    namespace fs = std::filesystem;
    test::WriteFileBytes(Remote("f"), "new");
    const fs::path localDir = dir_.path() / "shared";
    fs::create_directory(localDir);
    // Adding others_exec on the temporary directory lets a changed user reach "shared", and
    // "shared" gets every permission, so anyone may create and rename files in it.
    fs::permissions(dir_.path(), fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(localDir, fs::perms::all);
    const std::string target = (localDir / "protected").string();
    const std::string previous = "protected text";
    test::WriteFileBytes(target, previous);
    // Read-only for everyone, so only the directory's permission could let a rename replace the
    // file.
    fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const int port = server_.port();
    const int code = test::RunInChild([&] {
        // Only root drops to user and group 65534. setgid comes first because once setuid has
        // dropped root, the group can no longer be changed.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            return static_cast<int>(kChildSetupFailed);
        }
        W3Client client;
        const std::string url = "ftp://127.0.0.1:" + std::to_string(port) + "/";
        if (!client.Connect(url.c_str(), nullptr, nullptr, "ranq-test")) {
            return static_cast<int>(kChildSetupFailed);
        }
        if (client.FtpDownloadToFile("f", target.c_str())) {
            return static_cast<int>(kChildSucceeded);
        }
        if (test::ReadFileBytes(target) != previous) {
            return static_cast<int>(kChildDamaged);
        }
        // One entry, the protected file, means the download left no temporary file behind.
        const auto entries = std::distance(fs::directory_iterator(localDir), fs::directory_iterator());
        return static_cast<int>(entries == 1 ? kChildPassed : kChildLeftovers);
    });
    EXPECT_EQ(code, kChildPassed);
}

} // namespace
} // namespace ranq
