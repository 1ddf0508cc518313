/*
 * Tests the client over HTTPS against an httplib SSL server on loopback, using a CA and server
 * certificate the openssl command makes in a temporary directory. The fixture clears the CA
 * variables, makes the certificates and starts the server in SetUp. Its tests check three things:
 * a trusted CA yields the body, the system store alone rejects the server, and the CA variables
 * and SetCaFile choose the bundle in a fixed order. CaVariables restores the variables after each
 * test.
 */
#include "http/w3_client.h"
#include "tests/http/trace_capture.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <optional>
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
        // std::system returns 0 only when every step in the chain succeeded.
        ok = std::system(script.c_str()) == 0;
    }
    std::string ca;
    std::string cert;
    std::string key;
    bool ok = false;
};

// The CA variables the client reads, set or unset for the length of a test and restored after it.
class CaVariables {
public:
    static constexpr const char* kNames[] = {"CURL_CA_BUNDLE", "SSL_CERT_FILE", "RANQ_CA_FILE"};

    CaVariables() {
        for (std::size_t i = 0; i < std::size(kNames); ++i) {
            // A variable unset at the start leaves its slot empty, so the destructor unsets it
            // again.
            if (const char* value = std::getenv(kNames[i])) {
                saved_[i] = value;
            }
            ::unsetenv(kNames[i]);
        }
    }
    ~CaVariables() {
        for (std::size_t i = 0; i < std::size(kNames); ++i) {
            if (saved_[i]) {
                ::setenv(kNames[i], saved_[i]->c_str(), 1);
            } else {
                ::unsetenv(kNames[i]);
            }
        }
    }
    CaVariables(const CaVariables&) = delete;
    CaVariables& operator=(const CaVariables&) = delete;

    // An empty value unsets the variable.
    static void Set(const char* name, const std::string& value) {
        if (value.empty()) {
            ::unsetenv(name);
        } else {
            ::setenv(name, value.c_str(), 1);
        }
    }

private:
    std::optional<std::string> saved_[std::size(kNames)];
};

class TlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Members are built before SetUp runs, so certificates_ has already tried to make its
        // files.
        if (!certificates_.ok) {
            GTEST_SKIP() << "openssl could not make test certificates";
        }
        server_ = std::make_unique<httplib::SSLServer>(certificates_.cert.c_str(), certificates_.key.c_str());
        ASSERT_TRUE(server_->is_valid());
        server_->Get("/secure", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("secret", "text/plain");
        });
        // Binds a port the system picks. listen_after_bind blocks until stop, so it runs on its
        // own thread.
        port_ = server_->bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_->listen_after_bind(); });
    }
    void TearDown() override {
        // The thread is joinable only if SetUp got that far, so a skipped test has no server to
        // stop.
        if (thread_.joinable()) {
            server_->stop();
            thread_.join();
        }
    }
    [[nodiscard]] std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/secure"; }

    // GETs the page over TLS; true when the body came back.
    bool Fetch(const std::string& caFile = {}) {
        W3Client client;
        if (!caFile.empty()) {
            client.SetCaFile(caFile);
        }
        // The first failing step short-circuits the rest, and Close still runs afterwards.
        bool ok = client.Connect(Url().c_str(), nullptr, nullptr, "agent") &&
                  client.Request("/secure", RequestKind::Get, nullptr) && client.QueryStatusCode() == 200;
        if (ok) {
            char buffer[64];
            const std::uint32_t n = client.Response(buffer, sizeof buffer);
            ok = std::string(buffer, n) == "secret";
        }
        client.Close();
        return ok;
    }

    // Declared first, so the variables are cleared before anything else is built and restored
    // last.
    CaVariables variables_; // none set unless a test sets them
    test::TempDir dir_;
    // Declared after dir_, and members start in declaration order, so the directory exists when
    // the certificates are made.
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
    // The failed request leaves exactly one trace message.
    EXPECT_THAT(trace.Messages(), ::testing::ElementsAre("request failed..."));
    client.Close();
}

// The usual variables name the bundle to trust, in curl's order, and RANQ's own comes last; a bundle the
// program sets wins over all of them. A bundle that does not hold the server's CA never lets it through.
TEST_F(TlsTest, TheCaVariablesNameTheBundleToTrust) {
    const std::string ca = certificates_.ca;
    const std::string other = dir_.File("other-ca.pem"); // a CA that did not sign the server's certificate
    // A self-signed CA that did not sign the server's certificate, so trusting only it must fail.
    ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + dir_.File("other.key") +
                           "' -out '" + other + "' -days 2 -subj /CN=other >/dev/null 2>&1")
                              .c_str()),
              0);
    struct Case {
        const char* name;
        std::string curlCaBundle;
        std::string sslCertFile;
        std::string ranqCaFile;
        std::string setByProgram;
        bool trusted;
    };
    // CURL_CA_BUNDLE comes before SSL_CERT_FILE, which comes before RANQ_CA_FILE, and a file given
    // to SetCaFile overrides all three. A bundle that does not exist never lets the server
    // through.
    const Case cases[] = {
        {"CURL_CA_BUNDLE", ca, "", "", "", true},
        {"SSL_CERT_FILE", "", ca, "", "", true},
        {"RANQ_CA_FILE", "", "", ca, "", true},
        {"CURL_CA_BUNDLE before SSL_CERT_FILE", ca, other, "", "", true},
        {"CURL_CA_BUNDLE before SSL_CERT_FILE, other way", other, ca, "", "", false},
        {"SSL_CERT_FILE before RANQ_CA_FILE", "", ca, other, "", true},
        {"SSL_CERT_FILE before RANQ_CA_FILE, other way", "", other, ca, "", false},
        {"the program's choice wins", ca, ca, ca, other, false},
        {"the program's choice wins, other way", other, other, other, ca, true},
        {"a missing bundle", dir_.File("missing.pem"), "", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three variables are reset for each case, so values from the previous case do not
        // carry over.
        CaVariables::Set("CURL_CA_BUNDLE", c.curlCaBundle);
        CaVariables::Set("SSL_CERT_FILE", c.sslCertFile);
        CaVariables::Set("RANQ_CA_FILE", c.ranqCaFile);
        EXPECT_EQ(Fetch(c.setByProgram), c.trusted);
    }
}

} // namespace
} // namespace ranq
