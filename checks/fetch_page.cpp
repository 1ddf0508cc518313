// CCheckUrl::FetchPage: one page by HTTP GET, through its redirects, within the query time-out.
#include "checks/check_url.h"
#include "checks/redirect_location.h"
#include "http/internet_library.h"
#include "http/url_parts.h"
#include "http/w3_client.h"
#include "util/abort_signal.h"
#include "util/compressed_body.h"
#include "util/text_utils.h"

#include <zlib.h>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace ranq {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Handed to every Connect call below, unchanged across redirects.
constexpr const char* kUserAgent = "Mozilla/4.0 (compatible; )";
// Each Response call asks for at most this many bytes; the buffer below is one byte longer than a
// piece.
constexpr std::uint32_t kReadPiece = 8191;

// Only these four statuses are followed; any other status but 200 (308 included) ends the fetch as
// a failure.
bool IsRedirect(std::int32_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307;
}

// Services answer scripts they refuse with "forbidden", "too many requests" or "unavailable".
bool IsRefusal(std::int32_t status) {
    // These become Outcome::Blocked rather than HttpError, so the caller can tell a refusal from a
    // broken service.
    return status == 403 || status == 429 || status == 503;
}

// "30 s", "0.3 s", "1.25 s".
std::string Seconds(std::chrono::milliseconds time) {
    // Adding 1000 pads the remainder to three digits before the trailing zeros go: 1250 ms gives
    // "1", then "1250" becomes "250" and then "25", so "1.25 s"; 5 ms gives "005", so "0.005 s".
    const long long ms = time.count();
    std::string text = std::to_string(ms / 1000);
    if (const long long rest = ms % 1000; rest != 0) {
        std::string fraction = std::to_string(1000 + rest).substr(1);
        fraction.erase(fraction.find_last_not_of('0') + 1);
        text.append(".").append(fraction);
    }
    return text + " s";
}

// Whole mebibytes, rounded down by the shift: 64 << 20 bytes gives "64 MiB".
std::string MiB(std::size_t bytes) {
    return std::to_string(bytes >> 20) + " MiB";
}

// A piece of a service's text as a detail shows it: short, and printable.
std::string Printable(std::string_view text) {
    // At most 16 bytes, with control and non-ASCII bytes shown as '?', so a detail never carries
    // raw bytes from the service.
    std::string shown(text.substr(0, 16));
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
            c = '?';
        }
    }
    return shown;
}

std::string SchemeOf(std::string_view url) {
    return Printable(url.substr(0, url.find(':')));
}

// Builds the result of one fetch as it goes.
class Fetch {
public:
    // The deadline is fixed once, here, so all requests of one fetch, redirects included, share a
    // single budget; a timeout of zero or less leaves no deadline, and DeadlinePassed is then
    // always false.
    Fetch(std::chrono::milliseconds timeout, std::shared_ptr<const AbortSignal> abort)
        : timeout_(timeout), abort_(std::move(abort)) {
        if (timeout_ > std::chrono::milliseconds::zero()) {
            deadline_ = SteadyClock::now() + timeout_;
        }
    }

    [[nodiscard]] const std::optional<SteadyClock::time_point>& deadline() const { return deadline_; }
    [[nodiscard]] bool Aborted() const { return abort_ && abort_->Aborted(); }
    // `slack` covers a transfer that gave up at the deadline as the client's clock rounded it.
    [[nodiscard]] bool DeadlinePassed(std::chrono::milliseconds slack = {}) const {
        return deadline_ && SteadyClock::now() + slack >= *deadline_;
    }

    // The body is cleared so a failed result never carries part of a page; result_ is moved out,
    // so one Fetch yields exactly one result.
    FetchResult Fail(Outcome kind, std::string detail) {
        result_.body.clear();
        // An abort makes any transfer fail; the failure is the stop, whatever it looked like.
        result_.outcome = Aborted() ? QueryOutcome{Outcome::Stopped, "the run was stopped"}
                                    : QueryOutcome{kind, std::move(detail)};
        return std::move(result_);
    }

    FetchResult Succeed(std::string body) {
        result_.body = std::move(body);
        // A 200 answer with an empty body counts as NotFound, not Ok.
        result_.outcome = result_.body.empty()
                              ? QueryOutcome{Outcome::NotFound, "the service answered an empty page"}
                              : QueryOutcome{Outcome::Ok, {}};
        return std::move(result_);
    }

    void Redirected(std::string url) { result_.redirects.push_back(std::move(url)); }

    // The failure of a transfer, in words. `reading`: the head had come, the body broke off.
    FetchResult Broken(inet::ErrorCode error, bool reading) {
        // A Timeout is the query deadline when that has passed (allowing 20 ms of rounding),
        // otherwise the connect time-out; the wording quotes the default TransferSettings values.
        switch (error) {
        case inet::ErrorCode::Timeout:
            if (DeadlinePassed(std::chrono::milliseconds(20))) {
                return NoAnswerInTime();
            }
            return Fail(Outcome::Network,
                        "no connection within " +
                            Seconds(std::chrono::milliseconds(inet::TransferSettings{}.connectTimeoutMs)));
        case inet::ErrorCode::Stalled:
            return Fail(Outcome::Network,
                        "no data for " +
                            Seconds(std::chrono::seconds(inet::TransferSettings{}.stallTimeoutSeconds)));
        default:
            break;
        }
        // Once the head had come, every other error is reported as a broken-off body without its
        // particular cause.
        if (reading) {
            return Fail(Outcome::Network, "the connection closed before the whole page arrived");
        }
        switch (error) {
        case inet::ErrorCode::NameNotResolved:
            return Fail(Outcome::Network, "host not found");
        case inet::ErrorCode::CannotConnect:
            return Fail(Outcome::Network, "connection refused");
        case inet::ErrorCode::ConnectionReset:
            return Fail(Outcome::Network, "connection reset");
        case inet::ErrorCode::ConnectionAborted:
            return Fail(Outcome::Network, "the connection closed without an answer");
        case inet::ErrorCode::InvalidServerResponse:
            return Fail(Outcome::Network, "the answer was not HTTP");
        case inet::ErrorCode::SecureFailure:
            return Fail(Outcome::Network, "TLS failure");
        case inet::ErrorCode::OutOfMemory:
            return Fail(Outcome::Network, "out of memory");
        default:
            return Fail(Outcome::Network, "the connection failed");
        }
    }

    // Reports the whole query time-out, not the time left.
    FetchResult NoAnswerInTime() { return Fail(Outcome::Network, "no answer within " + Seconds(timeout_)); }

private:
    std::chrono::milliseconds timeout_;
    std::shared_ptr<const AbortSignal> abort_;
    std::optional<SteadyClock::time_point> deadline_;
    FetchResult result_;
};

} // namespace

// Drops the outcome and redirect list; Fail has already emptied the body whenever the result is
// false.
bool CCheckUrl::FetchPage(const std::string& url, std::string& body) const {
    FetchResult result = FetchPage(url);
    body = std::move(result.body);
    return result.ok();
}

FetchResult CCheckUrl::FetchPage(const std::string& url) const {
    // A new Fetch per call, so the deadline counts from now.
    Fetch fetch(queryTimeout_, abort_);
    // The URL is a C string to the client: whatever follows a NUL byte is not part of it.
    std::string current = url.substr(0, url.find('\0'));
    // Only spaces are trimmed, not other white space; an address of spaces only fails before any
    // request is made.
    const std::size_t first = current.find_first_not_of(' ');
    if (first == std::string::npos) {
        return fetch.Fail(Outcome::Network, "no address to ask");
    }
    current = current.substr(first, current.find_last_not_of(' ') - first + 1);

    // One request, then at most kMaxRedirects more; a redirect loop ends there.
    for (int request = 0; request <= kMaxRedirects; ++request) {
        // Request 0 is the address asked; with kMaxRedirects at 10 there are at most 11 requests
        // in all.
        const bool redirected = request > 0;
        // Checked before every request, so an abort or an expired deadline also stops a redirect
        // chain between hops.
        if (fetch.Aborted()) {
            return fetch.Fail(Outcome::Stopped, {});
        }
        if (fetch.DeadlinePassed()) {
            return fetch.NoAnswerInTime();
        }
        const UrlParts parts = SplitUrl(current);
        // Exactly http and https: "httpxyz" is some other scheme, not a kind of http.
        if (!IsWebScheme(parts.scheme)) {
            // Any scheme but http and https is refused before connecting, with wording that says
            // whether the user's address or a redirect named it.
            return fetch.Fail(Outcome::HttpError, std::string(redirected ? "redirected to" : "asked for") +
                                                      " an unsupported address (" + SchemeOf(current) + ":)");
        }
        // A missing host is the user's address at fault (Network) on the first request, but the
        // service's (HttpError) after a redirect.
        if (parts.host.empty()) {
            return redirected ? fetch.Fail(Outcome::HttpError, "redirected to an address without a host")
                              : fetch.Fail(Outcome::Network, "no host to ask");
        }
        // A new client for each request; every path below closes it before returning or following
        // a redirect.
        W3Client client;
        client.SetAbortSignal(abort_);
        // The client gets the same deadline, so a slow transfer breaks off at the query time-out,
        // not only between requests.
        client.SetDeadline(fetch.deadline());
        // Connecting only takes the address apart; nothing is sent yet.
        if (!client.Connect(current.c_str(), nullptr, nullptr, kUserAgent)) {
            client.Close();
            return redirected ? fetch.Fail(Outcome::HttpError, "redirected to an unusable address")
                              : fetch.Fail(Outcome::Network, "the service address is not usable");
        }
        // A failed Request means no head came, so Broken is told the body was not being read.
        if (!client.Request(parts.path.c_str(), RequestKind::Get, nullptr)) {
            const inet::ErrorCode error = client.LastError();
            client.Close();
            return fetch.Broken(error, false);
        }
        const std::int32_t status = client.QueryStatusCode();
        if (status == 200) {
            // The header is copied before the body is read, since the client is closed afterwards.
            const char* encodingHeader = client.QueryHeader(inet::kQueryContentEncoding);
            const std::string encoding = encodingHeader != nullptr ? encodingHeader : "";
            std::string body;
            std::array<char, kReadPiece + 1> buffer{};
            for (std::uint32_t got = client.Response(buffer.data(), kReadPiece); got > 0;
                 got = client.Response(buffer.data(), kReadPiece)) {
                // Checked before appending, so the body never exceeds kMaxReceivedBody; a body of
                // exactly that size still passes.
                if (body.size() + got > kMaxReceivedBody) {
                    client.Close();
                    return fetch.Fail(Outcome::TooLarge, "the page is larger than " + MiB(kMaxReceivedBody));
                }
                body.append(buffer.data(), got);
            }
            // Reading ends at the end of the body or at a failure; only the end gives a page. A body
            // shorter than its Content-Length, a reset or an abort must not yield a figure.
            const inet::ErrorCode readError = client.LastError();
            client.Close();
            if (readError != inet::ErrorCode::None) {
                return fetch.Broken(readError, true);
            }
            // An abort raised after a clean read still discards the page.
            if (fetch.Aborted()) {
                return fetch.Fail(Outcome::Stopped, {});
            }
            // Any Content-Encoding is decoded: "gzip" in any letter case sets the gzip flag, and
            // every other value, deflate included, is passed with the flag false.
            if (!encoding.empty()) {
                std::string decoded;
                const std::int32_t decodedSize =
                    DecompressBody(body, decoded, EqualsIgnoringAsciiCase(encoding, "gzip"), kMaxDecodedBody);
                // Z_MEM_ERROR is taken as going past kMaxDecodedBody; any other negative result
                // means the data could not be decoded.
                if (decodedSize == Z_MEM_ERROR) {
                    return fetch.Fail(Outcome::TooLarge,
                                      "the page unpacks to more than " + MiB(kMaxDecodedBody));
                }
                if (decodedSize < 0) {
                    return fetch.Fail(Outcome::BadBody,
                                      "the page's " + Printable(encoding) + " encoding cannot be undone");
                }
                body = std::move(decoded);
            }
            return fetch.Succeed(std::move(body));
        }
        if (!IsRedirect(status)) {
            client.Close();
            return fetch.Fail(IsRefusal(status) ? Outcome::Blocked : Outcome::HttpError,
                              "HTTP " + std::to_string(status));
        }
        // Location is read before Close; a missing header becomes empty text, which
        // ResolveLocation reports as Empty.
        const char* location = client.QueryHeader(inet::kQueryLocation);
        const std::string locationText = location != nullptr ? location : "";
        client.Close();
        // Resolved against the address just asked, so a relative Location works at every hop of
        // the chain.
        ResolvedLocation next = ResolveLocation(current, locationText);
        switch (next.problem) {
        case LocationProblem::None:
            break;
        case LocationProblem::Empty:
            return fetch.Fail(Outcome::HttpError, "HTTP " + std::to_string(status) + " without a Location");
        case LocationProblem::UnsupportedScheme:
            return fetch.Fail(Outcome::HttpError,
                              "redirected to an unsupported address (" + SchemeOf(next.url) + ":)");
        case LocationProblem::NoHost:
            return fetch.Fail(Outcome::HttpError, "redirected to an address without a host");
        }
        // The resolved address is both recorded and asked next.
        fetch.Redirected(next.url);
        current = std::move(next.url);
    }
    // Reached only when all 11 requests answered with a redirect.
    return fetch.Fail(Outcome::HttpError, "more than " + std::to_string(kMaxRedirects) + " redirects");
}

} // namespace ranq
