#include "checks/check_url.h"

#include "checks/body_decoder.h"
#include "checks/extraction_pattern.h"
#include "checks/query_patterns.h"
#include "checks/toolbar_checksum.h"
#include "http/abort_signal.h"
#include "http/internet_library.h"
#include "http/url_parts.h"
#include "http/w3_client.h"
#include "util/md5_checksum.h"
#include "util/url_encoding.h"

#include <array>
#include <chrono>
#include <cstring>
#include <string_view>
#include <utility>

namespace ranq {

namespace {

constexpr const char* kUserAgent = "Mozilla/4.0 (compatible; )";
constexpr std::uint32_t kReadPiece = 8191;

constexpr const char* kGoogleSiteQuery = "hl=en&newwindow=1&q=%s&aq=f&aqi=&aql=&oq=&gs_rfai=&timestamp=%s";
constexpr const char* kGoogleLinkQuery = kGoogleSiteQuery;
constexpr const char* kGoogleFuzzyQuery =
    "hl=en&newwindow=1&safe=strict&q=%s&meta=&aq=f&aqi=g-c1g1&aql=&oq=&gs_rfai=&timestamp=%s";
constexpr const char* kGoogleExactQuery =
    "hl=en&source=hp&q=%s&meta=&aq=f&aqi=g1&aql=&oq=&gs_rfai=&timestamp=%s";
constexpr const char* kAlexaDataQuery = "cli=10&dat=snba&ver=7.0&cdt=alx_vw=20&wid=12206&act=00000000000&ss="
                                        "1680x1050&bw=964&t=0&ttl=35371&vis=1&rq=4"
                                        "&url=%s";
constexpr const char* kAlexaAccessId = "+rJ583ko2716pB";

// Replaces the "%s" markers of `format` in order by `arguments`, whatever their length.
std::string Compose(std::string_view format, std::initializer_list<std::string_view> arguments) {
    std::string out;
    std::size_t reserve = format.size();
    for (const std::string_view argument : arguments) {
        reserve += argument.size();
    }
    out.reserve(reserve);
    const auto* next = arguments.begin();
    std::size_t from = 0;
    for (std::size_t at = format.find("%s"); at != std::string_view::npos; at = format.find("%s", from)) {
        out.append(format.substr(from, at - from));
        if (next != arguments.end()) {
            out.append(*next++);
        }
        from = at + 2;
    }
    out.append(format.substr(from));
    return out;
}

std::string Encoded(std::string text) {
    UrlEncode(text, kQueryEncodeSet);
    return text;
}

// The address after CutToHost without its scheme: host, and a user part or port when present.
std::string BareHost(const std::string& address) {
    std::string host = address;
    CCheckUrl::CutToHost(host);
    if (const std::size_t scheme = host.find("://"); scheme != std::string::npos) {
        host.erase(0, scheme + 3);
    }
    return host;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool IsRedirect(std::int32_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307;
}

std::string ExtractFinished(const std::string& page, std::string_view pattern, bool digitsOnly) {
    std::string value;
    ExtractValue(page, pattern, value, 0, false);
    FinishValue(value, digitsOnly);
    return value;
}

} // namespace

CheckClock SystemCheckClock() {
    return [] {
        return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
    };
}

CCheckUrl::CCheckUrl(ServiceHosts hosts, CheckClock clock)
    : m_hosts(std::move(hosts)), m_clock(std::move(clock)) {
    if (!m_clock) {
        m_clock = SystemCheckClock();
    }
}

CCheckUrl::~CCheckUrl() = default;

void CCheckUrl::SetAbortSignal(std::shared_ptr<const AbortSignal> signal) {
    m_abort = std::move(signal);
}

bool CCheckUrl::FetchPage(const std::string& url, std::string& body) const {
    body.clear();
    // The URL is a C string to the client: whatever follows a NUL byte is not part of it.
    std::string current = url.substr(0, url.find('\0'));
    const std::size_t first = current.find_first_not_of(' ');
    if (first == std::string::npos) {
        return false;
    }
    current = current.substr(first, current.find_last_not_of(' ') - first + 1);

    // One request, then at most kMaxRedirects more; a redirect loop ends there.
    for (int request = 0; request <= kMaxRedirects; ++request) {
        body.clear();
        if (current.empty() || (m_abort && m_abort->Aborted())) {
            return false;
        }
        const UrlParts parts = SplitUrl(current);
        // A relative Location names no server to connect to.
        if (parts.host.empty()) {
            return false;
        }
        W3Client client;
        client.SetAbortSignal(m_abort);
        if (!client.Connect(current.c_str(), nullptr, nullptr, kUserAgent)) {
            client.Close();
            return false;
        }
        if (!client.Request(parts.path.c_str(), RequestKind::Get, nullptr)) {
            client.Close();
            return false;
        }
        const std::int32_t status = client.QueryStatusCode();
        if (status == 200) {
            const char* encodingHeader = client.QueryHeader(inet::kQueryContentEncoding);
            const std::string encoding = encodingHeader != nullptr ? encodingHeader : "";
            std::array<char, kReadPiece + 1> buffer{};
            for (std::uint32_t got = client.Response(buffer.data(), kReadPiece); got > 0;
                 got = client.Response(buffer.data(), kReadPiece)) {
                if (body.size() + got > kMaxReceivedBody) {
                    client.Close();
                    body.clear();
                    return false;
                }
                body.append(buffer.data(), got);
            }
            client.Close();
            // An abort ends the reading like a read failure would; a cut-off page must not yield a figure.
            if (m_abort && m_abort->Aborted()) {
                body.clear();
                return false;
            }
            if (!encoding.empty()) {
                std::string decoded;
                if (!DecodeBodyBounded(body, EqualsIgnoringCase(encoding, "gzip"), kMaxDecodedBody,
                                       decoded)) {
                    body.clear();
                    return false;
                }
                body = std::move(decoded);
            }
            return !body.empty();
        }
        if (!IsRedirect(status)) {
            client.Close();
            return false;
        }
        const char* location = client.QueryHeader(inet::kQueryLocation);
        if (location == nullptr) {
            client.Close();
            return false;
        }
        std::string next = location;
        client.Close();
        current = std::move(next);
    }
    body.clear();
    return false;
}

void CCheckUrl::CutToHost(std::string& address) {
    const std::size_t scheme = address.find("://");
    const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    if (const std::size_t query = address.find('?', start); query != std::string::npos) {
        address.resize(query);
    }
    if (const std::size_t slash = address.find('/', start); slash != std::string::npos) {
        address.resize(slash);
    }
}

void CCheckUrl::MakeRequestToken(std::string& token) const {
    // The low 32 bits of the seconds, read as a signed number.
    const auto seconds = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_clock() & 0xFFFFFFFF));
    token = CMD5Checksum::DigestOfBuffer(std::to_string(seconds));
}

std::string CCheckUrl::GooglePageRank(const std::string& address) const {
    std::string site = address;
    CutToHost(site);
    if (site.find("://") == std::string::npos) {
        site.insert(0, "http://");
    }
    // The checksum covers the address as it is; the request carries it encoded.
    const std::string checksum = ToolbarChecksum(site);
    std::string token;
    MakeRequestToken(token);
    const std::string url = Compose(
        "http://%s/search?client=navclient-auto&ch=%s&ie=UTF-8&oe=UTF-8&features=Rank&q=info:%s&timestamp=%s",
        {m_hosts.googleToolbar, checksum, Encoded(site), token});
    std::string body;
    if (!FetchPage(url, body) || body.compare(0, 7, "Rank_1:") != 0) {
        return {};
    }
    std::string rank = body.substr(body.rfind(':') + 1);
    if (const std::size_t other = rank.find_first_not_of("0123456789"); other != std::string::npos) {
        rank.resize(other);
    }
    return rank;
}

std::string CCheckUrl::GoogleCount(const std::string& term, const char* queryFormat) const {
    std::string token;
    MakeRequestToken(token);
    const std::string url =
        "http://" + m_hosts.google + "/search?" + Compose(queryFormat, {Encoded(term), token});
    std::string body;
    if (!FetchPage(url, body)) {
        return {};
    }
    return ExtractFinished(body, kGoogleCountPattern, false);
}

std::string CCheckUrl::GoogleSiteCount(const std::string& address) const {
    return GoogleCount("site:" + BareHost(address), kGoogleSiteQuery);
}

std::string CCheckUrl::GoogleLinkCount(const std::string& address) const {
    return GoogleCount("link:" + address, kGoogleLinkQuery);
}

std::string CCheckUrl::GoogleFuzzyCount(const std::string& address) const {
    return GoogleCount(address, kGoogleFuzzyQuery);
}

std::string CCheckUrl::GoogleExactCount(const std::string& address) const {
    return GoogleCount("\"" + address + "\"", kGoogleExactQuery);
}

std::string CCheckUrl::BaiduCount(const std::string& term) const {
    std::string token;
    MakeRequestToken(token);
    const std::string url = Compose("http://%s/s?wd=%s&timestamp=%s", {m_hosts.baidu, Encoded(term), token});
    std::string body;
    if (!FetchPage(url, body)) {
        return {};
    }
    return ExtractFinished(body, kBaiduCountPattern, true);
}

std::string CCheckUrl::BaiduSiteCount(const std::string& address) const {
    return BaiduCount("site:" + BareHost(address));
}

std::string CCheckUrl::BaiduLinkCount(const std::string& address) const {
    return BaiduCount("link:" + address);
}

std::string CCheckUrl::BaiduFuzzyCount(const std::string& address) const {
    return BaiduCount(address);
}

std::string CCheckUrl::BaiduExactCount(const std::string& address) const {
    return BaiduCount("\"" + address + "\"");
}

std::string CCheckUrl::AlexaTrafficRank(const std::string& address) const {
    const std::string url = "http://" + m_hosts.alexaData + "/data/" + kAlexaAccessId + "?" +
                            Compose(kAlexaDataQuery, {Encoded(BareHost(address))});
    std::string body;
    if (!FetchPage(url, body)) {
        return {};
    }
    return ExtractFinished(body, kAlexaDataPattern, false);
}

std::string CCheckUrl::AlexaTrafficRankFromSearchPage(const std::string& address) const {
    const std::string url = Compose("http://%s/search?q=%s&r=site_screener&p=bigtop",
                                    {m_hosts.alexa, Encoded(BareHost(address))});
    std::string body;
    if (!FetchPage(url, body)) {
        return {};
    }
    return ExtractFinished(body, kAlexaSearchPattern, false);
}

} // namespace ranq
