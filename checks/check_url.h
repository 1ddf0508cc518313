// The check engine: fetches a service's answer page and cuts one figure out of it.
#pragma once

#include "checks/check_id.h"
#include "checks/query_outcome.h"
#include "checks/service_hosts.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ranq {

class AbortSignal;

// Seconds since 1970-01-01 00:00 UTC; injected so that tests can fix the request token.
using CheckClock = std::function<std::int64_t()>;

// The system clock as a CheckClock.
[[nodiscard]] CheckClock SystemCheckClock();

// What one fetch brought back.
struct FetchResult {
    // The body of the final 200 answer after decoding; empty whenever the fetch failed.
    std::string body;
    // Ok when the body holds at least one byte; otherwise why not (NotFound: an empty page).
    QueryOutcome outcome;
    // Every address a redirect led to, in order, as it was asked.
    std::vector<std::string> redirects;

    [[nodiscard]] bool ok() const { return outcome.kind == Outcome::Ok; }
};

// One object serves any number of queries, one after the other, on one thread. Every query returns
// the figure as the service printed it, or the empty text for every kind of failure; Check also
// says why.
class CCheckUrl {
public:
    // Bounds of one FetchPage: redirects followed, body bytes as received, body bytes after decoding.
    static constexpr int kMaxRedirects = 10;
    static constexpr std::size_t kMaxReceivedBody = std::size_t{64} << 20;
    static constexpr std::size_t kMaxDecodedBody = std::size_t{256} << 20;
    // How long one fetch may take, connect, redirects and body together.
    static constexpr std::chrono::milliseconds kDefaultQueryTimeout{30'000};

    explicit CCheckUrl(ServiceHosts hosts = ServiceHosts::FromEnvironment(),
                       CheckClock clock = SystemCheckClock());
    virtual ~CCheckUrl();
    CCheckUrl(const CCheckUrl&) = delete;
    CCheckUrl& operator=(const CCheckUrl&) = delete;

    // Every later fetch hands this signal to its client, so raising it fails the transfer in progress
    // at once. A null signal detaches.
    void SetAbortSignal(std::shared_ptr<const AbortSignal> signal);

    // The bound of every later fetch; 0 (or less) means none, leaving only the connect and stall
    // time-outs of each request.
    void SetQueryTimeout(std::chrono::milliseconds timeout);
    [[nodiscard]] std::chrono::milliseconds QueryTimeout() const { return queryTimeout_; }

    [[nodiscard]] const ServiceHosts& Hosts() const { return hosts_; }

    // GET `url` (leading and trailing spaces ignored), following 301/302/303/307 to their Location
    // (resolved against the address asked; at most kMaxRedirects times; http and https only) and
    // undoing a gzip/deflate Content-Encoding, all within the query time-out. True when a whole 200
    // answer left a non-empty body; `body` is empty whenever the result is false.
    [[nodiscard]] bool FetchPage(const std::string& url, std::string& body) const;
    // The same fetch, with its outcome and the redirects it followed.
    [[nodiscard]] FetchResult FetchPage(const std::string& url) const;

    // Cuts `address` at the first '?' and then the first '/' after its "://" (scheme, user part and
    // port stay): "scheme://host:81/a?b" becomes "scheme://host:81".
    static void CutToHost(std::string& address);

    // 32 lowercase hex digits: the MD5 of the clock's seconds (low 32 bits as signed decimal).
    void MakeRequestToken(std::string& token) const;

    // One of the ten queries with the reason for its figure: Ok when the figure was found; else the
    // fetch's failure; else Blocked when a redirect led to, or the page is, a refusal (captcha, consent,
    // security check...); else NotFound. Sends exactly the request of the named query below.
    [[nodiscard]] QueryResult Check(CheckId id, const std::string& address) const;

    // The ten queries. `address` is a site address as the user typed it (byte string).
    [[nodiscard]] std::string GooglePageRank(const std::string& address) const;
    [[nodiscard]] std::string GoogleSiteCount(const std::string& address) const;
    [[nodiscard]] std::string GoogleLinkCount(const std::string& address) const;
    [[nodiscard]] std::string GoogleFuzzyCount(const std::string& address) const;
    [[nodiscard]] std::string GoogleExactCount(const std::string& address) const;
    [[nodiscard]] std::string BaiduSiteCount(const std::string& address) const;
    [[nodiscard]] std::string BaiduLinkCount(const std::string& address) const;
    [[nodiscard]] std::string BaiduFuzzyCount(const std::string& address) const;
    [[nodiscard]] std::string BaiduExactCount(const std::string& address) const;
    [[nodiscard]] std::string AlexaTrafficRank(const std::string& address) const;
    // Not used by the checking run; reads the rank from the Alexa web site's search page instead.
    [[nodiscard]] std::string AlexaTrafficRankFromSearchPage(const std::string& address) const;

private:
    // How a query reads its figure out of the page.
    enum class Reader : std::uint8_t { PageRank, GoogleCount, BaiduCount, AlexaData, AlexaSearch };

    [[nodiscard]] QueryResult Ask(const std::string& url, Reader reader, const std::string& address) const;
    [[nodiscard]] QueryResult PageRank(const std::string& address) const;
    [[nodiscard]] QueryResult GoogleCount(const std::string& term, const char* queryFormat,
                                          const std::string& address) const;
    [[nodiscard]] QueryResult BaiduCount(const std::string& term, const std::string& address) const;
    [[nodiscard]] QueryResult AlexaData(const std::string& address) const;

    ServiceHosts hosts_;
    CheckClock clock_;
    std::shared_ptr<const AbortSignal> abort_;
    std::chrono::milliseconds queryTimeout_ = kDefaultQueryTimeout;
};

} // namespace ranq
