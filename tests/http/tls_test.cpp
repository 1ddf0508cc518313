#include "http/w3_client.h"
#include "tests/http/trace_capture.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <thread>

namespace ranq {
namespace {

// A CA and a server certificate for 127.0.0.1 made with the openssl command for this test run.
struct TestCertificates {
    explicit TestCertificates(const test::TempDir& dir)
        : ca(dir.File("ca.pem")), cert(dir.File("server.pem")), key(dir.File("server.key")) {
        const std::string d = dir.path().string();
        const std::string script =
            "cd '" + d +
            "' && "
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "
            "/CN=ranq-test-ca "
            ">/dev/null 2>&1 && "
            "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1 "
            ">/dev/null 2>&1 && "
            "printf 'subjectAltName=IP:127.0.0.1\\n' > ext.cnf && "
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days "
            "2 "
            "-extfile ext.cnf >/dev/null 2>&1";
        ok = std::system(script.c_str()) == 0;
    }
    std::string ca;
    std::string cert;
    std::string key;
    bool ok = false;
};

class TlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!certificates_.ok) {
            GTEST_SKIP() << "openssl could not make test certificates";
        }
        server_ = std::make_unique<httplib::SSLServer>(certificates_.cert.c_str(), certificates_.key.c_str());
        ASSERT_TRUE(server_->is_valid());
        server_->Get("/secure", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("secret", "text/plain");
        });
        port_ = server_->bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_->listen_after_bind(); });
    }
    void TearDown() override {
        if (thread_.joinable()) {
            server_->stop();
            thread_.join();
        }
    }
    [[nodiscard]] std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/secure"; }

    test::TempDir dir_;
    TestCertificates certificates_{dir_};
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
};

TEST_F(TlsTest, TrustedCertificateGivesTheBody) {
    W3Client client;
    client.SetCaFile(certificates_.ca);
    ASSERT_TRUE(client.Connect(Url().c_str(), nullptr, nullptr, "agent"));
    EXPECT_EQ(client.kind(), ServiceKind::Https);
    ASSERT_TRUE(client.Request("/secure", RequestKind::Get, nullptr));
    EXPECT_EQ(client.QueryStatusCode(), 200);
    char buffer[64];
    const std::uint32_t n = client.Response(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, n), "secret");
    client.Close();
}

TEST_F(TlsTest, UntrustedCertificateFailsTheRequest) {
    test::TraceCapture trace;
    W3Client client;
    // Only the system's store: the test CA is unknown there.
    ASSERT_TRUE(client.Connect(Url().c_str(), nullptr, nullptr, "agent"));
    EXPECT_FALSE(client.Request("/secure", RequestKind::Get, nullptr));
    EXPECT_THAT(trace.Messages(), ::testing::ElementsAre("request failed..."));
    client.Close();
}

} // namespace
} // namespace ranq
