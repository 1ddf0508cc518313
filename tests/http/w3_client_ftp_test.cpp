#include "http/w3_client.h"
#include "tests/http/ftp_server.h"
#include "tests/http/trace_capture.h"
#include "tests/support/random_bytes.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace ranq {
namespace {

using ::testing::ElementsAre;

using test::RandomBytes;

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
std::vector<Content> Contents() {
    return {{"empty", ""},
            {"small", std::string("line one\r\nzero\0byte\n", 20)},
            {"large", RandomBytes(3u << 20, 7)}};
}

class FtpTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(serverRoot());
        ASSERT_TRUE(server_.Start()) << "pyftpdlib did not start";
    }

    [[nodiscard]] std::filesystem::path serverRoot() const { return dir_.path() / "root"; }
    [[nodiscard]] std::string Remote(const std::string& name) const { return (serverRoot() / name).string(); }
    [[nodiscard]] std::string Local(const std::string& name) const { return dir_.File(name); }

    // Connects with ftp://127.0.0.1:PORT/ and the login given.
    void Connect(W3Client& client, const Login& login = kLogins[0]) {
        const std::string url = "ftp://127.0.0.1:" + std::to_string(server_.port()) + "/";
        ASSERT_TRUE(client.Connect(url.c_str(), login.user, login.password, "ranq-test"));
        ASSERT_EQ(client.kind(), ServiceKind::Ftp);
    }

    test::TempDir dir_;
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

            test::WriteFileBytes(Remote(name + ".down"), content.bytes);
            EXPECT_TRUE(client.FtpDownloadToFile((name + ".down").c_str(), Local(name + ".down").c_str()));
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
    EXPECT_TRUE(client.FtpDownloadToFile("/f", Local("f").c_str()));
    EXPECT_EQ(test::ReadFileBytes(Local("f")), "new");
}

TEST_F(FtpTest, AsciiTypeConvertsLineEndsBinaryKeepsBytes) {
    W3Client client;
    Connect(client);
    test::WriteFileBytes(Remote("text"), "a\r\nb\n");
    EXPECT_TRUE(client.FtpDownloadToFile("text", Local("ascii").c_str(), true));
    // The server sends CR LF line ends in ASCII type; they arrive as this system's own.
    EXPECT_EQ(test::ReadFileBytes(Local("ascii")), "a\nb\n");
    EXPECT_TRUE(client.FtpDownloadToFile("text", Local("binary").c_str(), false));
    EXPECT_EQ(test::ReadFileBytes(Local("binary")), "a\r\nb\n");
    test::WriteFileBytes(Local("up"), "a\r\nb\n");
    EXPECT_TRUE(client.FtpUploadFromFile("up-ascii", Local("up").c_str(), true));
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
    EXPECT_EQ(client.FtpReadChunk("empty", buffer, sizeof buffer), 0u);
    EXPECT_FALSE(client.HasRequest());
    EXPECT_TRUE(client.LastFailure().empty());
}

TEST_F(FtpTest, PiecewiseWritesStreamAndACountOfZeroEndsTheUpload) {
    W3Client client;
    Connect(client);
    const std::string bytes = RandomBytes((4u << 20) + 17, 3);
    for (std::size_t at = 0; at < bytes.size(); at += 65'536) {
        const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(65'536, bytes.size() - at));
        ASSERT_EQ(client.FtpWriteChunk("pieces", bytes.data() + at, count), count);
        ASSERT_TRUE(client.HasRequest());
    }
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
    EXPECT_FALSE(client.FtpDownloadToFile("missing", Local("out").c_str()));
    EXPECT_FALSE(std::filesystem::exists(Local("out")));
    char buffer[8];
    EXPECT_EQ(client.FtpReadChunk("missing", buffer, sizeof buffer), 0u);
    EXPECT_FALSE(client.HasRequest());
    test::WriteFileBytes(Local("in"), "data");
    EXPECT_FALSE(client.FtpUploadFromFile("no-such-dir/file", Local("in").c_str()));
    EXPECT_EQ(client.FtpWriteChunk("no-such-dir/file", "x", 1), 0u);
    EXPECT_FALSE(client.HasRequest());
    EXPECT_THAT(trace.Messages(), ElementsAre("request failed...", "request failed...", "request failed...",
                                              "request failed..."));
    const auto records = trace.Records();
    EXPECT_EQ(records[0].path, "missing");
    EXPECT_EQ(records[0].port, server_.port());
    EXPECT_EQ(records[0].kind, ServiceKind::Ftp);
}

TEST_F(FtpTest, LocalFilesThatCannotBeUsedFailTheTransfer) {
    test::TraceCapture trace;
    W3Client client;
    Connect(client);
    test::WriteFileBytes(Remote("keep"), "remote text");
    const std::string uncreatable[] = {Local("missing-dir/file"), "/proc/ranq-no-such-file"};
    for (const auto& local : uncreatable) {
        SCOPED_TRACE(local);
        EXPECT_FALSE(client.FtpDownloadToFile("keep", local.c_str()));
        EXPECT_FALSE(client.HasRequest());
        EXPECT_FALSE(std::filesystem::exists(local));
    }
    // A missing local file leaves the remote file as it was.
    EXPECT_FALSE(client.FtpUploadFromFile("keep", Local("missing-local").c_str()));
    EXPECT_FALSE(client.HasRequest());
    EXPECT_EQ(test::ReadFileBytes(Remote("keep")), "remote text");
    EXPECT_THAT(trace.Messages(),
                ElementsAre("unknown exception...", "unknown exception...", "unknown exception..."));
    // The connection is still usable.
    EXPECT_TRUE(client.FtpDownloadToFile("keep", Local("keep").c_str()));
}

TEST_F(FtpTest, TransfersNeedAnFtpConnection) {
    test::TraceCapture trace;
    W3Client unconnected;
    char buffer[4];
    EXPECT_FALSE(unconnected.FtpDownloadToFile("f", Local("f").c_str()));
    EXPECT_FALSE(unconnected.FtpUploadFromFile("f", Local("f").c_str()));
    EXPECT_EQ(unconnected.FtpReadChunk("f", buffer, sizeof buffer), 0u);
    EXPECT_EQ(unconnected.FtpWriteChunk("f", buffer, sizeof buffer), 0u);
    EXPECT_THAT(trace.Messages(), ElementsAre("connection failed", "connection failed", "connection failed",
                                              "connection failed"));

    trace.Clear();
    W3Client http;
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
    ASSERT_GT(client.FtpReadChunk("big", buffer.data(), 4096), 0u);
    server_.Stop();
    std::size_t total = 0;
    while (const std::uint32_t n = client.FtpReadChunk("big", buffer.data(), 4096)) {
        total += n;
        ASSERT_LT(total, bytes.size());
    }
    EXPECT_FALSE(client.HasRequest());
    EXPECT_EQ(client.LastFailure(), "unknown exception...");
    EXPECT_THAT(trace.Messages(), ElementsAre("unknown exception..."));
    // Whole-file operations on the dead server fail too.
    EXPECT_FALSE(client.FtpDownloadToFile("big", Local("big").c_str()));
}

} // namespace
} // namespace ranq
