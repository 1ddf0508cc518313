// Registrable domains through the Public Suffix List: subdomains, multi-label and private suffixes,
// international names in Unicode (as the list keeps them: GBK) and in their xn-- form, and hosts that
// have no domain.
#include "checks/sources/registrable_domain.h"
#include "util/code_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ranq {
namespace {

struct DomainCase {
    std::string address;
    std::string host;
    std::string domain;
    std::vector<std::string> lookups; // the names a list is searched for
};

TEST(RegistrableDomainTest, AddressesGiveTheirRegistrableDomain) {
    const std::string chinese = Utf8ToAnsi("例子.中国");
    const std::string chineseWww = Utf8ToAnsi("http://www.例子.中国/路径");
    const std::string idn = "xn--fsqu00a.xn--fiqs8s";
    const DomainCase cases[] = {
        {"www.example.co.uk/path", "www.example.co.uk", "example.co.uk", {"example.co.uk"}},
        {"example.co.uk", "example.co.uk", "example.co.uk", {"example.co.uk"}},
        {"http://user:pw@Blog.Example.COM:8080/a?b#c",
         "blog.example.com",
         "example.com",
         {"blog.example.com", "example.com"}},
        {"  https://www.www.example.com.  ",
         "www.www.example.com",
         "example.com",
         {"www.example.com", "example.com"}},
        {"example.com?x=/y", "example.com", "example.com", {"example.com"}},
        // A private suffix: the user's own name under it is the registrable domain.
        {"me.github.io", "me.github.io", "me.github.io", {"me.github.io"}},
        {"www.me.github.io/blog", "www.me.github.io", "me.github.io", {"me.github.io"}},
        {"a.b.blogspot.com", "a.b.blogspot.com", "b.blogspot.com", {"a.b.blogspot.com", "b.blogspot.com"}},
        // A wildcard rule: every name under kawasaki.jp is a suffix.
        {"x.yy.zz.kawasaki.jp",
         "x.yy.zz.kawasaki.jp",
         "yy.zz.kawasaki.jp",
         {"x.yy.zz.kawasaki.jp", "yy.zz.kawasaki.jp"}},
        // "www" is the domain's own name here, not a subdomain to drop.
        {"www.com", "www.com", "www.com", {"www.com"}},
        // International names: Unicode (GBK in the list) and the xn-- form are one domain.
        {chinese, idn, idn, {idn}},
        {chineseWww, "www." + idn, idn, {idn}},
        {"www.xn--fsqu00a.xn--fiqs8s", "www." + idn, idn, {idn}},
        {"WWW.XN--FSQU00A.XN--FIQS8S.", "www." + idn, idn, {idn}},
        {Utf8ToAnsi("Bücher.DE"), "xn--bcher-kva.de", "xn--bcher-kva.de", {"xn--bcher-kva.de"}},
    };
    for (const DomainCase& c : cases) {
        SCOPED_TRACE(c.address);
        const AddressDomain got = RegistrableDomainOf(c.address);
        EXPECT_EQ(got.host, c.host);
        EXPECT_EQ(got.domain, c.domain);
        EXPECT_EQ(got.problem, "");
        EXPECT_EQ(ListLookupNames(got), c.lookups);
    }
}

TEST(RegistrableDomainTest, HostsWithoutDomainSayWhy) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "the address names no host"},
        {"   ", "the address names no host"},
        {"http://", "the address names no host"},
        {"http:///path", "the address names no host"},
        {"127.0.0.1", "an IP address has no domain"},
        {"http://10.1.2.3:8080/x", "an IP address has no domain"},
        {"[::1]:80", "an IP address has no domain"},
        {"localhost", "a name without a dot is no registered domain"},
        {"co.uk", "a public suffix is no registered domain"},
        {"github.io", "a public suffix is no registered domain"},
        {"exa mple.com", "the host is not a usable domain name"},
        {"a..b.com", "the host is not a usable domain name"},
        {"bad!name.com", "the host is not a usable domain name"},
        {std::string(64, 'a') + ".com", "the host is not a usable domain name"},
    };
    for (const auto& [address, problem] : cases) {
        SCOPED_TRACE(address);
        const AddressDomain got = RegistrableDomainOf(address);
        EXPECT_EQ(got.domain, "");
        EXPECT_EQ(got.problem, problem);
        EXPECT_TRUE(ListLookupNames(got).empty());
    }
}

TEST(RegistrableDomainTest, AsciiNamesAreLowerCaseAndBounded) {
    EXPECT_EQ(AsciiDomainName("Example.COM."), "example.com");
    EXPECT_EQ(AsciiDomainName("例子.中国"), "xn--fsqu00a.xn--fiqs8s");
    EXPECT_EQ(AsciiDomainName("under_score.example.com"), "under_score.example.com");
    std::string longest;
    while (longest.size() + 64 <= 253) {
        longest += std::string(63, 'a') + ".";
    }
    longest += std::string(253 - longest.size(), 'b');
    ASSERT_EQ(longest.size(), 253U);
    EXPECT_EQ(AsciiDomainName(longest), longest);
    EXPECT_EQ(AsciiDomainName(longest + "b"), std::nullopt);
    for (const std::string& bad :
         std::vector<std::string>{"", ".", "a..b", ".a", "a b", std::string("a\0b", 3), "\xFF\xFE.com"}) {
        EXPECT_EQ(AsciiDomainName(bad), std::nullopt) << bad;
    }
}

} // namespace
} // namespace ranq
