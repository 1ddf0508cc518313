/*
 * Builds the query address for each of the ten checks, fetches it, reads the figure from the
 * answer and says why the figure is empty when it is. Check sends a CheckId to PageRank,
 * AlexaData, GoogleCount or BaiduCount. Each of these composes an address from the configured
 * host, an encoded term and, except for Alexa, a token derived from the clock, then hands it to
 * Ask. Ask fetches the page, applies the reader for that service, and Classify turns an empty
 * figure into an outcome. The string-returning methods at the end keep only Check's text.
 */
#include "checks/check_url.h"

#include "checks/block_markers.h"
#include "checks/extraction_pattern.h"
#include "checks/query_patterns.h"
#include "checks/toolbar_checksum.h"
#include "http/internet_library.h"
#include "util/md5_checksum.h"
#include "util/url_encoding.h"

#include <chrono>
#include <string_view>
#include <utility>

namespace ranq {

namespace {

// Each Google format takes two markers: the encoded term, then the request token. The link check
// reuses the site format.
constexpr const char* kGoogleSiteQuery = "hl=en&newwindow=1&q=%s&aq=f&aqi=&aql=&oq=&gs_rfai=&timestamp=%s";
constexpr const char* kGoogleLinkQuery = kGoogleSiteQuery;
constexpr const char* kGoogleFuzzyQuery =
    "hl=en&newwindow=1&safe=strict&q=%s&meta=&aq=f&aqi=g-c1g1&aql=&oq=&gs_rfai=&timestamp=%s";
constexpr const char* kGoogleExactQuery =
    "hl=en&source=hp&q=%s&meta=&aq=f&aqi=g1&aql=&oq=&gs_rfai=&timestamp=%s";
// Takes one marker, the encoded bare host.
constexpr const char* kAlexaDataQuery = "cli=10&dat=snba&ver=7.0&cdt=alx_vw=20&wid=12206&act=00000000000&ss="
                                        "1680x1050&bw=964&t=0&ttl=35371&vis=1&rq=4"
                                        "&url=%s";
constexpr const char* kAlexaAccessId = "+rJ583ko2716pB";

// Replaces the "%s" markers of `format` in order by `arguments`, whatever their length.
std::string Compose(std::string_view format, std::initializer_list<std::string_view> arguments) {
    // Format size plus argument sizes is an upper bound, because each replaced "%s" frees two
    // bytes. A marker with no argument left is dropped, and surplus arguments are ignored:
    // Compose("a%sb%s", {"X"}) gives "aXb".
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

// Takes its argument by value, so the caller's string stays unencoded.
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

// Only the Baidu reader asks FinishValue for digits only.
std::string ExtractFinished(const std::string& page, std::string_view pattern, bool digitsOnly) {
    std::string value;
    ExtractValue(page, pattern, value, 0, false);
    FinishValue(value, digitsOnly);
    return value;
}

// Why a query's figure is empty, when it is: the fetch's own failure first, then the signs of a
// refusal, then a page that simply lacks the figure.
QueryOutcome Classify(const FetchResult& fetch, const std::string& figure, bool hostMissing) {
    if (!figure.empty()) {
        return {Outcome::Ok, {}};
    }
    // A NotFound fetch is held back until after the block checks, so a refusal page that came with
    // such a fetch is reported as Blocked.
    if (fetch.outcome.kind != Outcome::Ok && fetch.outcome.kind != Outcome::NotFound) {
        return fetch.outcome;
    }
    for (const std::string& url : fetch.redirects) {
        if (const BlockMarker* marker = FindUrlBlockMarker(url)) {
            return {Outcome::Blocked, "redirected to a " + std::string(marker->what) + " (" +
                                          std::string(HostOfUrl(url)) + ")"};
        }
    }
    if (const BlockMarker* marker = FindPageBlockMarker(fetch.body)) {
        return {Outcome::Blocked, std::string(marker->what)};
    }
    // A missing host is reported before the fetch's own NotFound.
    if (hostMissing) {
        return {Outcome::NotFound, "the address has no host to ask about"};
    }
    if (fetch.outcome.kind == Outcome::NotFound) {
        return fetch.outcome;
    }
    return {Outcome::NotFound, "the page has no figure"};
}

} // namespace

// Whole seconds since the system clock's epoch.
CheckClock SystemCheckClock() {
    return [] {
        return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
    };
}

CCheckUrl::CCheckUrl(ServiceHosts hosts, CheckClock clock)
    : hosts_(std::move(hosts)), clock_(std::move(clock)) {
    // A null clock is replaced so that MakeRequestToken can always call clock_.
    if (!clock_) {
        clock_ = SystemCheckClock();
    }
    // Here rather than in the first query, so that a query that waited for its turn at a service (see the
    // run's service gates) goes out as soon as its turn comes, the first one included.
    inet::InitialiseLibrary();
}

CCheckUrl::~CCheckUrl() = default;

void CCheckUrl::SetAbortSignal(std::shared_ptr<const AbortSignal> signal) {
    abort_ = std::move(signal);
}

void CCheckUrl::SetQueryTimeout(std::chrono::milliseconds timeout) {
    // A negative timeout is clamped to zero.
    queryTimeout_ = timeout > std::chrono::milliseconds::zero() ? timeout : std::chrono::milliseconds::zero();
}

// The search starts after "://", so the scheme's slashes survive. The query is cut first, then
// everything from the first slash: "example.com/a?b=c/d" gives "example.com".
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

// A time of 3000000000 seconds keeps its low 32 bits, which read as signed give -1294967296. The
// digest is then taken of that decimal text.
void CCheckUrl::MakeRequestToken(std::string& token) const {
    // The low 32 bits of the seconds, read as a signed number.
    const auto seconds = static_cast<std::int32_t>(static_cast<std::uint32_t>(clock_() & 0xFFFFFFFF));
    token = CMD5Checksum::DigestOfBuffer(std::to_string(seconds));
}

// Readers run only when the fetch succeeded; otherwise the text stays empty and Classify gives the
// reason. The missing-host test uses the address as the caller gave it.
QueryResult CCheckUrl::Ask(const std::string& url, Reader reader, const std::string& address) const {
    const FetchResult fetch = FetchPage(url);
    QueryResult result;
    if (fetch.ok()) {
        switch (reader) {
        case Reader::PageRank:
            // The body must begin with "Rank_1:". The reader takes what follows the last colon and
            // stops at the first non-digit, so "Rank_1:1:6\n" gives "6".
            if (fetch.body.compare(0, 7, "Rank_1:") == 0) {
                result.text = fetch.body.substr(fetch.body.rfind(':') + 1);
                if (const std::size_t other = result.text.find_first_not_of("0123456789");
                    other != std::string::npos) {
                    result.text.resize(other);
                }
            }
            break;
        case Reader::GoogleCount:
            result.text = ExtractFinished(fetch.body, kGoogleCountPattern, false);
            break;
        case Reader::BaiduCount:
            result.text = ExtractFinished(fetch.body, kBaiduCountPattern, true);
            break;
        case Reader::AlexaData:
            result.text = ExtractFinished(fetch.body, kAlexaDataPattern, false);
            break;
        case Reader::AlexaSearch:
            result.text = ExtractFinished(fetch.body, kAlexaSearchPattern, false);
            break;
        }
    }
    result.outcome = Classify(fetch, result.text, BareHost(address).empty());
    return result;
}

QueryResult CCheckUrl::PageRank(const std::string& address) const {
    std::string site = address;
    CutToHost(site);
    if (site.find("://") == std::string::npos) {
        site.insert(0, "http://");
    }
    // The checksum covers the address as it is; the request carries it encoded.
    const std::string checksum = ToolbarChecksum(site);
    std::string token;
    MakeRequestToken(token);
    // The arguments fill the markers in order: toolbar host, checksum, encoded site, token.
    const std::string url = Compose(
        "http://%s/search?client=navclient-auto&ch=%s&ie=UTF-8&oe=UTF-8&features=Rank&q=info:%s&timestamp=%s",
        {hosts_.googleToolbar, checksum, Encoded(site), token});
    return Ask(url, Reader::PageRank, address);
}

QueryResult CCheckUrl::GoogleCount(const std::string& term, const char* queryFormat,
                                   const std::string& address) const {
    std::string token;
    MakeRequestToken(token);
    // The caller's format supplies both markers: the encoded term, then the token.
    const std::string url =
        "http://" + hosts_.google + "/search?" + Compose(queryFormat, {Encoded(term), token});
    return Ask(url, Reader::GoogleCount, address);
}

QueryResult CCheckUrl::BaiduCount(const std::string& term, const std::string& address) const {
    std::string token;
    MakeRequestToken(token);
    const std::string url = Compose("http://%s/s?wd=%s&timestamp=%s", {hosts_.baidu, Encoded(term), token});
    return Ask(url, Reader::BaiduCount, address);
}

// No token is used here; kAlexaAccessId goes into the path as it stands.
QueryResult CCheckUrl::AlexaData(const std::string& address) const {
    const std::string url = "http://" + hosts_.alexaData + "/data/" + kAlexaAccessId + "?" +
                            Compose(kAlexaDataQuery, {Encoded(BareHost(address))});
    return Ask(url, Reader::AlexaData, address);
}

QueryResult CCheckUrl::Check(CheckId id, const std::string& address) const {
    switch (id) {
    case CheckId::GooglePageRank:
        return PageRank(address);
    case CheckId::AlexaTrafficRank:
        return AlexaData(address);
    case CheckId::GoogleSite:
        return GoogleCount("site:" + BareHost(address), kGoogleSiteQuery, address);
    case CheckId::GoogleLink:
        return GoogleCount("link:" + address, kGoogleLinkQuery, address);
    case CheckId::GoogleFuzzy:
        return GoogleCount(address, kGoogleFuzzyQuery, address);
    case CheckId::GoogleExact:
        return GoogleCount("\"" + address + "\"", kGoogleExactQuery, address);
    case CheckId::BaiduSite:
        return BaiduCount("site:" + BareHost(address), address);
    case CheckId::BaiduLink:
        return BaiduCount("link:" + address, address);
    case CheckId::BaiduFuzzy:
        return BaiduCount(address, address);
    case CheckId::BaiduExact:
        break;
    }
    return BaiduCount("\"" + address + "\"", address);
}

// These wrappers drop the outcome, so an empty string does not tell a refusal from a page without
// the figure.
std::string CCheckUrl::GooglePageRank(const std::string& address) const {
    return Check(CheckId::GooglePageRank, address).text;
}

std::string CCheckUrl::GoogleSiteCount(const std::string& address) const {
    return Check(CheckId::GoogleSite, address).text;
}

std::string CCheckUrl::GoogleLinkCount(const std::string& address) const {
    return Check(CheckId::GoogleLink, address).text;
}

std::string CCheckUrl::GoogleFuzzyCount(const std::string& address) const {
    return Check(CheckId::GoogleFuzzy, address).text;
}

std::string CCheckUrl::GoogleExactCount(const std::string& address) const {
    return Check(CheckId::GoogleExact, address).text;
}

std::string CCheckUrl::BaiduSiteCount(const std::string& address) const {
    return Check(CheckId::BaiduSite, address).text;
}

std::string CCheckUrl::BaiduLinkCount(const std::string& address) const {
    return Check(CheckId::BaiduLink, address).text;
}

std::string CCheckUrl::BaiduFuzzyCount(const std::string& address) const {
    return Check(CheckId::BaiduFuzzy, address).text;
}

std::string CCheckUrl::BaiduExactCount(const std::string& address) const {
    return Check(CheckId::BaiduExact, address).text;
}

std::string CCheckUrl::AlexaTrafficRank(const std::string& address) const {
    return Check(CheckId::AlexaTrafficRank, address).text;
}

// Does not go through Check: it uses hosts_.alexa rather than alexaData, no token, and the
// AlexaSearch reader.
std::string CCheckUrl::AlexaTrafficRankFromSearchPage(const std::string& address) const {
    const std::string url =
        Compose("http://%s/search?q=%s&r=site_screener&p=bigtop", {hosts_.alexa, Encoded(BareHost(address))});
    return Ask(url, Reader::AlexaSearch, address).text;
}

} // namespace ranq
