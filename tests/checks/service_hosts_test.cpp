// Service hosts from the environment.
#include "checks/service_hosts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace ranq {
namespace {

constexpr const char* kVariables[] = {"RANQ_HOST_GOOGLE_TOOLBAR", "RANQ_HOST_GOOGLE", "RANQ_HOST_BAIDU",
                                      "RANQ_HOST_ALEXA_DATA", "RANQ_HOST_ALEXA"};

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

TEST_F(ServiceHostsTest, UnsetVariablesKeepTheDefaults) {
    EXPECT_EQ(ServiceHosts::FromEnvironment(), ServiceHosts::Defaults());
    const ServiceHosts defaults = ServiceHosts::Defaults();
    for (const std::string* host :
         {&defaults.googleToolbar, &defaults.google, &defaults.baidu, &defaults.alexaData, &defaults.alexa}) {
        EXPECT_FALSE(host->empty());
    }
}

TEST_F(ServiceHostsTest, EachVariableSetsItsOwnHost) {
    ::setenv("RANQ_HOST_GOOGLE_TOOLBAR", "127.0.0.1:1", 1);
    ::setenv("RANQ_HOST_GOOGLE", "127.0.0.1:2", 1);
    ::setenv("RANQ_HOST_BAIDU", "localhost:3", 1);
    ::setenv("RANQ_HOST_ALEXA_DATA", "[::1]:4", 1);
    ::setenv("RANQ_HOST_ALEXA", "127.0.0.1", 1);
    const ServiceHosts hosts = ServiceHosts::FromEnvironment();
    EXPECT_EQ(hosts.googleToolbar, "127.0.0.1:1");
    EXPECT_EQ(hosts.google, "127.0.0.1:2");
    EXPECT_EQ(hosts.baidu, "localhost:3");
    EXPECT_EQ(hosts.alexaData, "[::1]:4");
    EXPECT_EQ(hosts.alexa, "127.0.0.1");
}

TEST_F(ServiceHostsTest, UnusableValuesAreIgnored) {
    for (const std::string& bad :
         {std::string(), std::string("a b"), std::string("h/x"), std::string("h?x"), std::string("u@h"),
          std::string("h#x"), std::string("h\r\nX: y"), std::string(256, 'h'), std::string("h\\x")}) {
        SCOPED_TRACE(bad);
        ::setenv("RANQ_HOST_GOOGLE", bad.c_str(), 1);
        EXPECT_EQ(ServiceHosts::FromEnvironment().google, ServiceHosts::Defaults().google);
    }
}

} // namespace
} // namespace ranq
