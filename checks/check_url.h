// The check engine: fetches a service's answer page and cuts one figure out of it.
#pragma once

#include "checks/service_hosts.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ranq {

class AbortSignal;

// Seconds since 1970-01-01 00:00 UTC; injected so that tests can fix the request token.
using CheckClock = std::function<std::int64_t()>;

// The system clock as a CheckClock.
[[nodiscard]] CheckClock SystemCheckClock();

// One object serves any number of queries, one after the other, on one thread. Every query returns
// the figure as the service printed it, or the empty text for every kind of failure.
class CCheckUrl {
public:
    // Bounds of one FetchPage: redirects followed, body bytes as received, body bytes after decoding.
    static constexpr int kMaxRedirects = 10;
    static constexpr std::size_t kMaxReceivedBody = std::size_t{64} << 20;
    static constexpr std::size_t kMaxDecodedBody = std::size_t{256} << 20;

    explicit CCheckUrl(ServiceHosts hosts = ServiceHosts::FromEnvironment(),
                       CheckClock clock = SystemCheckClock());
    virtual ~CCheckUrl();
    CCheckUrl(const CCheckUrl&) = delete;
    CCheckUrl& operator=(const CCheckUrl&) = delete;

    // Every later fetch hands this signal to its client, so raising it fails the transfer in progress
    // at once. A null signal detaches.
    void SetAbortSignal(std::shared_ptr<const AbortSignal> signal);

    [[nodiscard]] const ServiceHosts& Hosts() const { return m_hosts; }

    // GET `url` (leading and trailing spaces ignored), following 301/302/303/307 through their absolute
    // Location (at most kMaxRedirects times) and undoing a gzip/deflate Content-Encoding. True when a
    // 200 answer left a non-empty body; `body` is empty whenever the result is false.
    [[nodiscard]] bool FetchPage(const std::string& url, std::string& body) const;

    // Cuts `address` at the first '?' and then the first '/' after its "://" (scheme, user part and
    // port stay): "scheme://host:81/a?b" becomes "scheme://host:81".
    static void CutToHost(std::string& address);

    // 32 lowercase hex digits: the MD5 of the clock's seconds (low 32 bits as signed decimal).
    void MakeRequestToken(std::string& token) const;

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
    [[nodiscard]] std::string GoogleCount(const std::string& term, const char* queryFormat) const;
    [[nodiscard]] std::string BaiduCount(const std::string& term) const;

    ServiceHosts m_hosts;
    CheckClock m_clock;
    std::shared_ptr<const AbortSignal> m_abort;
};

} // namespace ranq
