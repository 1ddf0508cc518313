/*
 * Asks the Open PageRank web API about the registrable domains of addresses and turns its JSON
 * answer into two figures per domain: a score and a rank. Ask maps each address to a domain, asks
 * each domain only once, and splits the domains into batches of kOpenPageRankBatch. Request builds
 * one GET for a batch, sends the key only in a request header through KeyedClient, reads at most 4
 * MiB of answer and hands the body to ReadOpenPageRankAnswer. A Blocked outcome (key refused or
 * limit reached) is stored in refused_, and every later batch and Ask call is then skipped without
 * a request.
 */
#include "checks/sources/open_pagerank.h"

#include "checks/sources/registrable_domain.h"
#include "checks/sources/transfer_words.h"
#include "http/url_parts.h"
#include "http/w3_client.h"
#include "util/abort_signal.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string.h>
#include <unordered_map>

namespace ranq {
namespace {

constexpr const char* kUserAgent = "RANQ/1.0";
// 4 << 20 is 4,194,304 bytes, the 4 MiB named in the TooLarge message; kPiece is the 16 KiB read
// buffer; kMaxKey matches the 256 in the key message.
constexpr std::size_t kMaxAnswer = std::size_t{4} << 20;
constexpr std::uint32_t kPiece = 16 * 1024;
constexpr std::size_t kMaxKey = 256;

const char* const kKeyRefused =
    "Open PageRank refused the key: check RANQ_OPENPAGERANK_KEY or OpenPageRankKey in the settings";

// Sends the key in its header with a GET, and wipes it when done.
class KeyedClient final : public W3Client {
public:
    // The whole header line, "API-OPR: <key>\r\n", lives in this one string, so the key needs
    // wiping in only one place.
    explicit KeyedClient(std::string_view key) : header_(std::string(kOpenPageRankKeyHeader) + ": ") {
        header_.append(key).append("\r\n");
    }
    // explicit_bzero overwrites the key-bearing header, and the compiler may not drop this as a
    // dead store the way it could a plain memset.
    ~KeyedClient() override { ::explicit_bzero(header_.data(), header_.size()); }
    KeyedClient(const KeyedClient&) = delete;
    KeyedClient& operator=(const KeyedClient&) = delete;

    // Replaces the plain GET so that the key header line goes out with the request.
    bool RequestGet(const char* path, const char* referrer) override {
        if (!PrepareRequest(path, referrer, RequestKind::Get)) {
            return false;
        }
        if (!inet::SendRequest(request_, header_, {})) {
            return Fail("request failed...");
        }
        return true;
    }

private:
    std::string header_;
};

bool IsLoopbackHost(std::string_view host) {
    std::string_view name = host;
    if (name.starts_with('[')) {
        name = name.substr(1, name.find(']') == std::string_view::npos ? name.size() : name.find(']') - 1);
        return name == "::1";
    }
    name = name.substr(0, name.find(':'));
    return name == "localhost" ||
           (name.starts_with("127.") && name.find_first_not_of("0123456789.") == std::string_view::npos);
}

// Lowercases only A to Z, so the bytes of a UTF-8 name pass through unchanged.
std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return lower;
}

// Gives count domains the same outcome for both of their figures, for answers that fail as a
// whole.
std::vector<SourceFigures> AllWith(std::size_t count, const QueryOutcome& outcome) {
    return std::vector<SourceFigures>(count, SameOutcomeFigures(InfoOf(SourceId::OpenPageRank), outcome));
}

// A refusal by status, as the API or its HTTP answer gives it; nothing for any other status.
std::optional<QueryOutcome> Refusal(long status) {
    // The statuses 401, 403 and 429 all give Blocked, which Ask takes as the signal to stop asking
    // for the rest of the run.
    if (status == 401 || status == 403) {
        return QueryOutcome{Outcome::Blocked,
                            std::string(kKeyRefused) + " (status " + std::to_string(status) + ")"};
    }
    if (status == 429) {
        return QueryOutcome{Outcome::Blocked,
                            "Open PageRank's request limit for the key was reached (status 429)"};
    }
    return std::nullopt;
}

// The score as text: two decimals ("4.71", "10.00").
std::optional<std::string> ScoreText(const nlohmann::json& value) {
    // A number is used as it is. A string must be consumed in full by strtod: "4.71" passes, while
    // "4.71x" and "" do not.
    double score = 0;
    if (value.is_number()) {
        score = value.get<double>();
    } else if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        char* end = nullptr;
        score = std::strtod(text.c_str(), &end);
        if (text.empty() || end == nullptr || *end != '\0') {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    // Written as a negation so that NaN (strtod accepts "nan") fails as well, along with
    // infinities and anything outside 0 to 10.
    if (!(score >= 0 && score <= 10)) {
        return std::nullopt;
    }
    char text[16];
    // Since the score is at most 10, the longest text is "10.00", well within 16 bytes.
    std::snprintf(text, sizeof text, "%.2f", score);
    return std::string(text);
}

// The rank as decimal digits.
std::optional<std::string> RankText(const nlohmann::json& value) {
    // Only numbers above zero pass, so 0 and negative ranks give nothing. A string must be 1 to 12
    // digits and not all zeros, so "000" is refused while "0012" is kept as it is, leading zeros
    // and all.
    if (value.is_number_unsigned() || (value.is_number_integer() && value.get<long long>() > 0)) {
        return std::to_string(value.get<unsigned long long>());
    }
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (!text.empty() && text.size() <= 12 && text.find_first_not_of("0123456789") == std::string::npos &&
            text.find_first_not_of('0') != std::string::npos) {
            return text;
        }
    }
    return std::nullopt;
}

SourceFigures DomainFigures(const nlohmann::json& item) {
    // An item with no integer status_code counts as 200, so a bare item with a score and a rank is
    // still read.
    const long status = item.contains("status_code") && item["status_code"].is_number_integer()
                            ? item["status_code"].get<long>()
                            : 200;
    if (status == 404) {
        return SameOutcomeFigures(InfoOf(SourceId::OpenPageRank),
                                  {Outcome::NotFound, "Open PageRank does not know this domain"});
    }
    if (status != 200) {
        return SameOutcomeFigures(InfoOf(SourceId::OpenPageRank),
                                  {Outcome::HttpError, "Open PageRank answered status " +
                                                           std::to_string(status) + " for this domain"});
    }
    // figures[0] is the score and figures[1] the rank; each is Ok or NotFound on its own, so an
    // answer with a score but no rank still yields the score.
    SourceFigures figures(2);
    const auto score =
        item.contains("page_rank_decimal") ? ScoreText(item["page_rank_decimal"]) : std::nullopt;
    figures[0] = score ? QueryResult{*score, {Outcome::Ok, {}}}
                       : QueryResult{{}, {Outcome::NotFound, "Open PageRank gives no score for this domain"}};
    const auto rank = item.contains("rank") ? RankText(item["rank"]) : std::nullopt;
    figures[1] = rank ? QueryResult{*rank, {Outcome::Ok, {}}}
                      : QueryResult{{}, {Outcome::NotFound, "Open PageRank gives no rank for this domain"}};
    return figures;
}

} // namespace

// Only loopback hosts get plain http, so a key sent to any other host goes over TLS.
std::string OpenPageRankEndpoint(std::string_view host) {
    return (IsLoopbackHost(host) ? "http://" : "https://") + std::string(host) +
           std::string(kOpenPageRankPath);
}

// Rejects bytes up to 0x20 (controls and the space) and from 0x7F up (DEL and all non-ASCII),
// which could break the header line. The messages never contain the key itself.
std::string OpenPageRankKeyProblem(std::string_view key) {
    if (key.empty()) {
        return "no Open PageRank key: set RANQ_OPENPAGERANK_KEY or OpenPageRankKey in the settings";
    }
    if (key.size() > kMaxKey) {
        return "the Open PageRank key is longer than 256 characters";
    }
    for (const char c : key) {
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
            return "the Open PageRank key holds a blank, a control character or a byte outside ASCII";
        }
    }
    return {};
}

std::vector<SourceFigures> ReadOpenPageRankAnswer(std::string_view body,
                                                  std::span<const std::string> domains) {
    // The last argument turns off exceptions, so malformed JSON yields a discarded value instead
    // of throwing.
    const nlohmann::json answer = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) {
        return AllWith(domains.size(), {Outcome::BadBody, "Open PageRank's answer is not the expected JSON"});
    }
    // A top-level status is optional; when it is absent the answer is read as if it were 200.
    if (answer.contains("status_code") && answer["status_code"].is_number_integer()) {
        const long status = answer["status_code"].get<long>();
        if (const auto refusal = Refusal(status)) {
            return AllWith(domains.size(), *refusal);
        }
        if (status != 200) {
            return AllWith(domains.size(),
                           {Outcome::HttpError, "Open PageRank answered status " + std::to_string(status)});
        }
    }
    if (!answer.contains("response") || !answer["response"].is_array()) {
        return AllWith(domains.size(), {Outcome::BadBody, "Open PageRank's answer holds no list of domains"});
    }
    // Items are keyed by their lowercased domain, and try_emplace keeps the first item when a
    // domain repeats. The asked domain is looked up exactly as given.
    std::unordered_map<std::string, const nlohmann::json*> byDomain;
    for (const nlohmann::json& item : answer["response"]) {
        if (item.is_object() && item.contains("domain") && item["domain"].is_string()) {
            byDomain.try_emplace(LowerAscii(item["domain"].get_ref<const std::string&>()), &item);
        }
    }
    std::vector<SourceFigures> figures;
    figures.reserve(domains.size());
    // The result follows the order of domains, one entry each, whether or not the answer named
    // them.
    for (const std::string& domain : domains) {
        const auto found = byDomain.find(domain);
        figures.push_back(
            found != byDomain.end()
                ? DomainFigures(*found->second)
                : SameOutcomeFigures(InfoOf(SourceId::OpenPageRank),
                                     {Outcome::NotFound, "Open PageRank's answer left the domain out"}));
    }
    return figures;
}

// keyProblem_ reads options_.key after the move, which works because options_ is declared before
// keyProblem_.
OpenPageRankSource::OpenPageRankSource(OpenPageRankOptions options)
    : options_(std::move(options)), keyProblem_(OpenPageRankKeyProblem(options_.key)) {}

OpenPageRankSource::~OpenPageRankSource() {
    ::explicit_bzero(options_.key.data(), options_.key.size());
}

const SourceInfo& OpenPageRankSource::Info() const {
    return InfoOf(SourceId::OpenPageRank);
}

std::vector<SourceFigures> OpenPageRankSource::Request(std::span<const std::string> domains) {
    // The stop is checked before connecting, after a failed request and after reading, so a
    // stopped run reports Stopped instead of a network failure.
    const auto aborted = [this] { return options_.abort && options_.abort->Aborted(); };
    if (aborted()) {
        return AllWith(domains.size(), {Outcome::Stopped, "the run was stopped"});
    }
    std::string url = options_.endpoint;
    // The domains are appended as they are: a.com and b.com give
    // endpoint?domains%5B%5D=a.com&domains%5B%5D=b.com.
    for (std::size_t i = 0; i < domains.size(); ++i) {
        url += i == 0 ? "?" : "&";
        url += "domains%5B%5D=" + domains[i];
    }
    const UrlParts parts = SplitUrl(url);
    // The count goes up even when the connection later fails, so RequestCount counts attempts.
    ++requests_;
    KeyedClient client(options_.key);
    client.SetAbortSignal(options_.abort);
    // A timeout of zero sets no deadline.
    if (options_.timeout > std::chrono::milliseconds::zero()) {
        client.SetDeadline(std::chrono::steady_clock::now() + options_.timeout);
    }
    if (!client.Connect(url.c_str(), nullptr, nullptr, kUserAgent)) {
        client.Close();
        return AllWith(domains.size(), {Outcome::Network, "the Open PageRank address is not usable"});
    }
    // LastError is read before Close, and a stop takes priority over the network wording.
    if (!client.Request(parts.path.c_str(), RequestKind::Get, nullptr)) {
        const inet::ErrorCode error = client.LastError();
        client.Close();
        return AllWith(domains.size(),
                       aborted() ? QueryOutcome{Outcome::Stopped, "the run was stopped"}
                                 : QueryOutcome{Outcome::Network, TransferFailureWords(error, false)});
    }
    const std::int32_t status = client.QueryStatusCode();
    if (const auto refusal = Refusal(status)) {
        client.Close();
        return AllWith(domains.size(), *refusal);
    }
    if (status != 200) {
        client.Close();
        return AllWith(domains.size(), {Outcome::HttpError, "HTTP " + std::to_string(status)});
    }
    std::string body;
    std::vector<char> buffer(kPiece);
    // Response returning 0 ends the loop. The size is checked before each append, so the body
    // never grows past kMaxAnswer.
    for (std::uint32_t got = client.Response(buffer.data(), kPiece); got > 0;
         got = client.Response(buffer.data(), kPiece)) {
        if (body.size() + got > kMaxAnswer) {
            client.Close();
            return AllWith(domains.size(),
                           {Outcome::TooLarge, "Open PageRank's answer is larger than 4 MiB"});
        }
        body.append(buffer.data(), got);
    }
    // A zero return can mean either the end of the body or a failure, so the error code decides,
    // and it must be read before Close.
    const inet::ErrorCode readError = client.LastError();
    client.Close();
    if (aborted()) {
        return AllWith(domains.size(), {Outcome::Stopped, "the run was stopped"});
    }
    if (readError != inet::ErrorCode::None) {
        return AllWith(domains.size(), {Outcome::Network, TransferFailureWords(readError, true)});
    }
    return ReadOpenPageRankAnswer(body, domains);
}

std::vector<SourceFigures> OpenPageRankSource::Ask(std::span<const std::string> addresses) {
    // Addresses without a domain get their outcome right away; the rest are filled from
    // domainFigures at the end.
    std::vector<SourceFigures> figures(addresses.size());
    // A bad key or an earlier refusal skips everything before any domain is worked out.
    if (!keyProblem_.empty()) {
        return AllWith(addresses.size(), {Outcome::Skipped, keyProblem_});
    }
    if (refused_) {
        return AllWith(addresses.size(), {Outcome::Skipped, "not asked again: " + refused_->detail});
    }
    // Each domain is asked once however many addresses share it.
    std::vector<std::string> domains;
    std::map<std::string, std::size_t> domainIndex;
    // SIZE_MAX marks an address that has no domain, so the final loop leaves its figures alone.
    std::vector<std::size_t> addressDomain(addresses.size(), SIZE_MAX);
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const AddressDomain domain = RegistrableDomainOf(addresses[i]);
        if (domain.domain.empty()) {
            figures[i] = SameOutcomeFigures(Info(), {Outcome::NotFound, domain.problem});
            continue;
        }
        // For three addresses whose domains are x, y, x, this gives domains [x, y] and
        // addressDomain [0, 1, 0].
        const auto [at, added] = domainIndex.try_emplace(domain.domain, domains.size());
        if (added) {
            domains.push_back(domain.domain);
        }
        addressDomain[i] = at->second;
    }
    std::vector<SourceFigures> domainFigures;
    domainFigures.reserve(domains.size());
    // With 250 domains the batches hold 100, 100 and 50.
    for (std::size_t first = 0; first < domains.size(); first += kOpenPageRankBatch) {
        const std::size_t count = std::min(kOpenPageRankBatch, domains.size() - first);
        std::vector<SourceFigures> batch =
            refused_ ? AllWith(count, {Outcome::Skipped, "not asked again: " + refused_->detail})
                     : Request(std::span(domains).subspan(first, count));
        // On a refusal Request gives every domain the same outcome, so the first figure of the
        // first domain stands for the whole batch; later batches then get Skipped with no request
        // sent.
        if (!refused_ && !batch.empty() && !batch.front().empty() &&
            batch.front().front().outcome.kind == Outcome::Blocked) {
            refused_ = batch.front().front().outcome;
        }
        std::move(batch.begin(), batch.end(), std::back_inserter(domainFigures));
    }
    // Every address that shares a domain gets a copy of that domain's figures.
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (addressDomain[i] != SIZE_MAX) {
            figures[i] = domainFigures[addressDomain[i]];
        }
    }
    return figures;
}

} // namespace ranq
