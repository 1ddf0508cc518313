// The registrable domain of a site address, through the Public Suffix List (libpsl): the part of the
// host a person or company can register, one label below a public suffix. "www.example.co.uk/path" gives
// "example.co.uk", "blog.example.com" gives "example.com", and under a private suffix such as "github.io"
// the user's own name stays: "me.github.io". International names are compared in their ASCII (xn--)
// form, so "例子.中国" and "xn--fsqu00a.xn--fiqs8s" are the same domain.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ranq {

struct AddressDomain {
    // The address's host in lowercase ASCII (an international name in its xn-- form), without a final
    // dot; empty when the address names no usable host.
    std::string host;
    // The registrable domain of the host; empty when it has none (an IP address, a bare public suffix,
    // a name without a dot).
    std::string domain;
    // Why there is no domain, in a few words for people; empty when there is one.
    std::string problem;
};

// address: a site address as the list holds it (GBK bytes; plain ASCII in the common case), with or
// without a scheme, user part, port, path, query or fragment.
[[nodiscard]] AddressDomain RegistrableDomainOf(std::string_view address);

// A domain name (UTF-8, any letter case, an optional final dot) in lowercase ASCII, an international name
// in its xn-- form; nothing when it is not a usable name (empty, longer than 253 bytes, an empty or
// too long label, a character no host name holds).
[[nodiscard]] std::optional<std::string> AsciiDomainName(std::string_view utf8Name);

// The names a rank list is searched for, in order: the host itself (without a leading "www.") when a list
// could name it apart from its registrable domain, then the registrable domain. Empty without a domain.
[[nodiscard]] std::vector<std::string> ListLookupNames(const AddressDomain& address);

} // namespace ranq
