/*
 * Turns a site address into its lowercase ASCII host and its registrable domain.
 * RegistrableDomainOf first takes the host out of the address. It converts GBK bytes to UTF-8 when
 * any byte is above 0x7F, brings the name to ASCII through AsciiDomainName (libidn2 for
 * international names) and refuses IP addresses. It then asks libpsl for the registrable domain,
 * using a suffix list loaded once per process. ListLookupNames turns that result into the names a
 * rank list is searched for.
 */
#include "checks/sources/registrable_domain.h"

#include "util/code_page.h"

#include <idn2.h>
#include <libpsl.h>

#include <algorithm>
#include <memory>

namespace ranq {
namespace {

constexpr std::size_t kMaxNameLength = 253;
constexpr std::size_t kMaxLabelLength = 63;

struct PslFree {
    void operator()(psl_ctx_t* context) const { psl_free(context); }
};

// The newest list the system has (the publicsuffix package's file, or the one built into libpsl),
// loaded once and only read from then on, so any thread may use it.
const psl_ctx_t* SuffixList() {
    // A function-local static is initialised only once, even when several threads call this at the
    // same time; when psl_latest yields no list, the built-in one is used instead.
    static const std::unique_ptr<psl_ctx_t, PslFree> loaded(psl_latest(nullptr));
    return loaded ? loaded.get() : psl_builtin();
}

bool IsAscii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Lowercase letters, digits, '-' and '_' (some hosts carry it), labels of 1 to 63 bytes.
bool IsUsableAsciiName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameLength) {
        return false;
    }
    std::size_t label = 0;
    for (const char c : name) {
        if (c == '.') {
            if (label == 0) {
                return false;
            }
            label = 0;
            continue;
        }
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) {
            return false;
        }
        if (++label > kMaxLabelLength) {
            return false;
        }
    }
    // This refuses an empty last label; an empty label inside the name is caught at its dot, so
    // "a..b" and ".a" both fail.
    return label > 0;
}

struct Idn2Free {
    void operator()(char* text) const { idn2_free(text); }
};

// The host part of an address: after "scheme://" and a user part, up to a port, path, query or fragment.
std::string_view HostPart(std::string_view address) {
    const std::size_t first = address.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    address = address.substr(first, address.find_last_not_of(" \t") - first + 1);
    if (const std::size_t scheme = address.find("://"); scheme != std::string_view::npos) {
        address = address.substr(scheme + 3);
    }
    // The path is cut off before the user part is looked for, so an '@' in a path or query never
    // moves the host; when there are several, the last '@' counts.
    address = address.substr(0, address.find_first_of("/?#\\"));
    if (const std::size_t at = address.rfind('@'); at != std::string_view::npos) {
        address = address.substr(at + 1);
    }
    if (!address.empty() && address.front() == '[') {
        return address; // an IPv6 address, told apart by the caller
    }
    return address.substr(0, address.find(':'));
}

bool IsIpv4(std::string_view host) {
    return !host.empty() && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

} // namespace

std::optional<std::string> AsciiDomainName(std::string_view utf8Name) {
    while (!utf8Name.empty() && utf8Name.back() == '.') {
        utf8Name.remove_suffix(1);
    }
    // This limit before conversion only bounds the work; the 253-byte rule is applied to the ASCII
    // result by IsUsableAsciiName.
    if (utf8Name.empty() || utf8Name.size() > 4 * kMaxNameLength) {
        return std::nullopt;
    }
    std::string name;
    if (IsAscii(utf8Name)) {
        name.assign(utf8Name);
        for (char& c : name) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
    } else {
        // idn2 reads a NUL-terminated copy, so an embedded NUL would cut the name short; such
        // input is refused here.
        if (utf8Name.find('\0') != std::string_view::npos) {
            return std::nullopt;
        }
        const std::string terminated(utf8Name);
        char* converted = nullptr;
        if (idn2_to_ascii_8z(terminated.c_str(), &converted, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) !=
            IDN2_OK) {
            idn2_free(converted);
            return std::nullopt;
        }
        const std::unique_ptr<char, Idn2Free> owned(converted);
        name = owned.get();
        for (char& c : name) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
    }
    if (!IsUsableAsciiName(name)) {
        return std::nullopt;
    }
    return name;
}

AddressDomain RegistrableDomainOf(std::string_view address) {
    AddressDomain result;
    std::string_view host = HostPart(address);
    if (host.empty()) {
        result.problem = "the address names no host";
        return result;
    }
    if (host.front() == '[') {
        result.problem = "an IP address has no domain";
        return result;
    }
    // Addresses are kept in GBK; the suffix list and the rank lists speak UTF-8 and ASCII.
    const std::string utf8 = IsAscii(host) ? std::string(host) : AnsiToUtf8(host);
    const std::optional<std::string> ascii = AsciiDomainName(utf8);
    if (!ascii) {
        result.problem = "the host is not a usable domain name";
        return result;
    }
    result.host = *ascii;
    if (IsIpv4(result.host)) {
        result.problem = "an IP address has no domain";
        return result;
    }
    const psl_ctx_t* list = SuffixList();
    if (list == nullptr) {
        result.problem = "the public suffix list is not available";
        return result;
    }
    const char* domain = psl_registrable_domain(list, result.host.c_str());
    if (domain == nullptr) {
        // "localhost" gets the first reason, and a bare suffix such as "co.uk" gets the second.
        result.problem = result.host.find('.') == std::string::npos
                             ? "a name without a dot is no registered domain"
                             : "a public suffix is no registered domain";
        return result;
    }
    // The domain is the tail of the host that libpsl points into.
    result.domain = domain;
    return result;
}

std::vector<std::string> ListLookupNames(const AddressDomain& address) {
    std::vector<std::string> names;
    if (address.domain.empty()) {
        return names;
    }
    std::string_view host = address.host;
    if (host.starts_with("www.") && host.size() >= address.domain.size() + 4) {
        host.remove_prefix(4);
    }
    if (host != address.domain) {
        names.emplace_back(host);
    }
    names.push_back(address.domain);
    return names;
}

} // namespace ranq
