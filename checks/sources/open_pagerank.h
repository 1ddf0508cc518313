// Open PageRank: a PageRank-like 0-10 figure and a rank per domain, from a web API that takes a key per
// user (sent in the API-OPR request header, and nowhere else: never in an address, a message or a log).
//
// One GET asks for up to 100 domains: /api/v1.0/getPageRank?domains%5B%5D=a.com&domains%5B%5D=b.com.
// The answer is JSON: {"status_code":200,"response":[{"status_code":200,"page_rank_decimal":4.71,
// "rank":"12345","domain":"a.com",...},...]}, with a status per domain (404: the domain is unknown).
#pragma once

#include "checks/sources/figure_source.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ranq {

class AbortSignal;

// Domains asked in one request at most.
inline constexpr std::size_t kOpenPageRankBatch = 100;
inline constexpr std::string_view kOpenPageRankPath = "/api/v1.0/getPageRank";
inline constexpr std::string_view kOpenPageRankKeyHeader = "API-OPR";

// The API's address on `host` ("host" or "host:port"): https, except for a loopback host (the simulator,
// a local proxy), which is asked over plain http; so the key never crosses a network unencrypted.
[[nodiscard]] std::string OpenPageRankEndpoint(std::string_view host);

// What is wrong with a key (never quoting it); empty when it can be sent. A key is 1 to 256 printable
// ASCII characters without blanks: anything else could not stand in a request header.
[[nodiscard]] std::string OpenPageRankKeyProblem(std::string_view key);

struct OpenPageRankOptions {
    std::string endpoint; // see OpenPageRankEndpoint
    std::string key;
    std::chrono::milliseconds timeout{30'000}; // per request; 0: none
    std::shared_ptr<const AbortSignal> abort;
};

// The figures of each domain asked, read from one answer's body.
[[nodiscard]] std::vector<SourceFigures> ReadOpenPageRankAnswer(std::string_view body,
                                                                std::span<const std::string> domains);

class OpenPageRankSource final : public FigureSource {
public:
    explicit OpenPageRankSource(OpenPageRankOptions options);
    ~OpenPageRankSource() override;
    OpenPageRankSource(const OpenPageRankSource&) = delete;
    OpenPageRankSource& operator=(const OpenPageRankSource&) = delete;

    [[nodiscard]] const SourceInfo& Info() const override;
    [[nodiscard]] std::size_t BatchSize() const override { return kOpenPageRankBatch; }
    // Asks for the registrable domains of the addresses, each domain once, 100 to a request.
    [[nodiscard]] std::vector<SourceFigures> Ask(std::span<const std::string> addresses) override;

    // Requests sent so far.
    [[nodiscard]] long RequestCount() const { return requests_.load(); }

private:
    // The figures of up to kOpenPageRankBatch domains from one request.
    [[nodiscard]] std::vector<SourceFigures> Request(std::span<const std::string> domains);

    OpenPageRankOptions options_;
    std::string keyProblem_;
    // Once the service refused the key (or its request limit), the rest of the run does not ask again.
    std::optional<QueryOutcome> refused_;
    std::atomic<long> requests_{0};
};

} // namespace ranq
