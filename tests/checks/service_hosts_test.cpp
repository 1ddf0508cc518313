// Service hosts from the environment.
#include "checks/service_hosts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace ranq {
namespace {

// One variable per field of ServiceHosts. Clear unsets all five, so no test sees values from the
// surrounding environment or from an earlier test.
constexpr const char* kVariables[] = {"RANQ_HOST_GOOGLE_TOOLBAR", "RANQ_HOST_GOOGLE", "RANQ_HOST_BAIDU",
                                      "RANQ_HOST_ALEXA_DATA", "RANQ_HOST_ALEXA"};

// The process environment outlives each test. That is why clearing happens both before a test,
// against values set from outside, and after it, so its own setenv calls do not leak.
class ServiceHostsTest : public ::testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear() {
        for (const char* name : kVariables) {
            ::unsetenv(name);
        }
    }
};

// With nothing set, FromEnvironment must equal Defaults, and every default host must be non-empty.
TEST_F(ServiceHostsTest, UnsetVariablesKeepTheDefaults) {
    EXPECT_EQ(ServiceHosts::FromEnvironment(), ServiceHosts::Defaults());
    const ServiceHosts defaults = ServiceHosts::Defaults();
    for (const std::string* host :
         {&defaults.googleToolbar, &defaults.google, &defaults.baidu, &defaults.alexaData, &defaults.alexa}) {
        EXPECT_FALSE(host->empty());
    }
}

// Each variable gets a distinct value, so a mix-up between two fields would show. The values also
// cover a name, a bracketed IPv6 address and a host without a port.
TEST_F(ServiceHostsTest, EachVariableSetsItsOwnHost) {
    ::setenv("RANQ_HOST_GOOGLE_TOOLBAR", "127.0.0.1:1", 1);
    ::setenv("RANQ_HOST_GOOGLE", "127.0.0.1:2", 1);
    ::setenv("RANQ_HOST_BAIDU", "localhost:3", 1);
    ::setenv("RANQ_HOST_ALEXA_DATA", "[::1]:4", 1);
    ::setenv("RANQ_HOST_ALEXA", "127.0.0.1", 1);
    // Read once, after all five are set.
    const ServiceHosts hosts = ServiceHosts::FromEnvironment();
    EXPECT_EQ(hosts.googleToolbar, "127.0.0.1:1");
    EXPECT_EQ(hosts.google, "127.0.0.1:2");
    EXPECT_EQ(hosts.baidu, "localhost:3");
    EXPECT_EQ(hosts.alexaData, "[::1]:4");
    EXPECT_EQ(hosts.alexa, "127.0.0.1");
}

// An unusable value is dropped silently, and the default stays. An empty but set variable counts
// as unusable, as does a string of 256 bytes, one past the 255 limit.
TEST_F(ServiceHostsTest, UnusableValuesAreIgnored) {
    for (const std::string& bad :
         {std::string(), std::string("a b"), std::string("h/x"), std::string("h?x"), std::string("u@h"),
          std::string("h#x"), std::string("h\r\nX: y"), std::string(256, 'h'), std::string("h\\x")}) {
        // Only RANQ_HOST_GOOGLE is set, and each round overwrites it with setenv's third argument
        // 1.
        SCOPED_TRACE(bad);
        ::setenv("RANQ_HOST_GOOGLE", bad.c_str(), 1);
        EXPECT_EQ(ServiceHosts::FromEnvironment().google, ServiceHosts::Defaults().google);
    }
}

// Port and bracket faults fall back the same way. For example, "h:65536" is one above the highest
// port, and "::1" is an IPv6 address without brackets.
TEST_F(ServiceHostsTest, BadPortsAndUnbracketedAddressesAreIgnored) {
    for (const char* bad : {"h:", "h:0", "h:65536", "h:8o", ":80", "::1", "[::1", "[::1]x", "[]:80"}) {
        SCOPED_TRACE(bad);
        ::setenv("RANQ_HOST_BAIDU", bad, 1);
        EXPECT_EQ(ServiceHosts::FromEnvironment().baidu, ServiceHosts::Defaults().baidu);
    }
}

// The one rule for every host given from outside, the environment's and the command line's.
TEST(ServiceHostProblem, NamesWhatIsWrong) {
    // An empty `problem` means the host is usable; otherwise it is the exact message, compared as
    // text.
    struct Case {
        std::string host;
        std::string problem; // empty: usable
    };
    // The bounds sit on either side of each rule: 255 bytes pass and 256 fail, 65535 passes and
    // 65536 fails. "h:1:2" is read as an unbracketed IPv6 address because of its second colon.
    // "[::1]:" gets the port message, not a bracket one.
    const Case cases[] = {
        {"www.google.com", ""},
        {"127.0.0.1:8080", ""},
        {"localhost:1", ""},
        {"h:65535", ""},
        {"[::1]", ""},
        {"[::1]:4", ""},
        {"xn--fiqs8s.example", ""},
        {std::string(255, 'h'), ""},
        {"", "the host is empty"},
        {std::string(256, 'h'), "the host is longer than 255 bytes"},
        {"a b", "the host holds a space or a control character"},
        {"h\tx", "the host holds a space or a control character"},
        {"h\r\nX: y", "the host holds a space or a control character"},
        {"h\x7Fx", "the host holds a space or a control character"},
        {"h\xC3\xA9", "the host holds a byte outside ASCII (an international name goes in its xn-- form)"},
        {"h/x", "the host holds '/', which would send the query elsewhere"},
        {"h?x", "the host holds '?', which would send the query elsewhere"},
        {"h#x", "the host holds '#', which would send the query elsewhere"},
        {"u@h", "the host holds '@', which would send the query elsewhere"},
        {"a\\b", "the host holds '\\', which would send the query elsewhere"},
        {"h:", "the port must be a number from 1 to 65535"},
        {"h:0", "the port must be a number from 1 to 65535"},
        {"h:65536", "the port must be a number from 1 to 65535"},
        {"h:123456", "the port must be a number from 1 to 65535"},
        {"h:8o", "the port must be a number from 1 to 65535"},
        {"h:-1", "the port must be a number from 1 to 65535"},
        {":80", "the host has no name before its port"},
        {"::1", "an IPv6 address goes in brackets, as [::1]:8080"},
        {"h:1:2", "an IPv6 address goes in brackets, as [::1]:8080"},
        {"[::1", "the IPv6 address lacks its closing ']'"},
        {"[]:80", "the brackets hold no address"},
        {"[::1]x", "only ':' and a port may follow the IPv6 address"},
        {"[::1]:", "the port must be a number from 1 to 65535"},
    };
    // Each host is traced, so a failing message points to its input.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(ServiceHostProblem(c.host), c.problem);
    }
}

} // namespace
} // namespace ranq
