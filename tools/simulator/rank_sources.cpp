/*
 * Made-up data the simulator serves for the figure sources: a Tranco-style rank CSV, a
 * Majestic-style CSV, an in-memory zip wrapper, and Open PageRank-style JSON answers. Both lists
 * name domains through DomainAt, so the same names appear in each. Scores and refusals in the JSON
 * come from a hash of the domain, so a given domain always gets the same answer.
 */
#include "tools/simulator/rank_sources.h"

#include <zip.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace ranq::sim {
namespace {

constexpr int kListSize = 1000;

// The well-known head of both lists, in Tranco's order.
constexpr std::array<std::string_view, 12> kKnownDomains = {
    "google.com",  "facebook.com", "microsoft.com",          "apple.com",
    "youtube.com", "baidu.com",    "wikipedia.org",          "example.com",
    "example.org", "bbc.co.uk",    "xn--fsqu00a.xn--fiqs8s", "github.com",
};

std::uint64_t Hash(std::string_view text) {
    // A 64-bit xor-then-multiply hash over the bytes. It depends only on the text, keeping answers
    // stable across runs.
    std::uint64_t h = 1469598103934665603ULL;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
    return h;
}

std::string DomainAt(int rank) {
    // Ranks start at 1. Ranks 1..12 take the fixed head; later ranks get synthetic names, e.g. 13
    // gives "site-13.example".
    if (rank <= static_cast<int>(kKnownDomains.size())) {
        return std::string(kKnownDomains[static_cast<std::size_t>(rank - 1)]);
    }
    return "site-" + std::to_string(rank) + ".example";
}

struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipSourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};

} // namespace

std::string TrancoCsv() {
    std::string csv;
    for (int rank = 1; rank <= kListSize; ++rank) {
        // One "rank,domain" line per rank 1..1000, CRLF-ended, with no header.
        csv += std::to_string(rank) + "," + DomainAt(rank) + "\r\n";
    }
    return csv;
}

std::string MajesticCsv() {
    std::string csv = "GlobalRank,TldRank,Domain,TLD,RefSubNets,RefIPs,IDN_Domain,IDN_TLD,PrevGlobalRank,"
                      "PrevTldRank,PrevRefSubNets,PrevRefIPs\n";
    // Majestic orders by referring subnets: the made-up order swaps neighbours of the Tranco order.
    for (int rank = 1; rank <= kListSize; ++rank) {
        // Odd ranks take the next domain and even ranks the previous one. Rank 1 gets facebook.com
        // and rank 2 google.com; 999 and 1000 swap too, because 1000 is even.
        const int source = rank % 2 == 1 && rank < kListSize ? rank + 1 : (rank % 2 == 0 ? rank - 1 : rank);
        const std::string domain = DomainAt(source);
        // Text after the last dot, e.g. "bbc.co.uk" gives "uk".
        const std::string tld = domain.substr(domain.rfind('.') + 1);
        // Falls with rank: rank 1 gives 500017 subnets and 750025 IPs; rank 1000 gives 517 and
        // 775.
        const long subnets = 500000L / rank + 17;
        const long ips = subnets * 3 / 2;
        csv += std::to_string(rank) + "," + std::to_string(rank) + "," + domain + "," + tld + "," +
               std::to_string(subnets) + "," + std::to_string(ips) + "," + domain + "," + tld + "," +
               std::to_string(rank) + "," + std::to_string(rank) + "," + std::to_string(subnets) + "," +
               std::to_string(ips) + "\n";
    }
    return csv;
}

std::string ZipArchive(std::string_view memberName, std::string_view content) {
    zip_error_t error;
    zip_error_init(&error);
    // An empty growable buffer that zip_close writes the finished archive into.
    zip_source_t* rawBuffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    if (rawBuffer == nullptr) {
        return {};
    }
    const std::unique_ptr<zip_source_t, ZipSourceFree> buffer(rawBuffer);
    // The archive takes the buffer over; keeping a reference lets it outlive zip_close, which fills it.
    zip_source_keep(buffer.get());
    std::unique_ptr<zip_t, ZipDiscard> archive(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, nullptr));
    if (!archive) {
        zip_source_free(buffer.get()); // the reference kept for the archive that did not come
        return {};
    }
    zip_source_t* data = zip_source_buffer(archive.get(), content.data(), content.size(), 0);
    if (data == nullptr) {
        return {};
    }
    const std::string name(memberName);
    if (zip_file_add(archive.get(), name.c_str(), data, ZIP_FL_ENC_UTF_8) < 0) {
        // The archive takes ownership of a source only when zip_file_add succeeds, so on failure
        // it is freed here.
        zip_source_free(data);
        return {};
    }
    if (zip_close(archive.get()) != 0) {
        return {};
    }
    (void)archive.release(); // closed
    zip_stat_t stat;
    // The buffer now holds the archive; it is stat'ed for its size, then opened and read back in
    // one piece.
    if (zip_source_stat(buffer.get(), &stat) != 0 || zip_source_open(buffer.get()) != 0) {
        return {};
    }
    std::string bytes(static_cast<std::size_t>(stat.size), '\0');
    const zip_int64_t got = zip_source_read(buffer.get(), bytes.data(), bytes.size());
    zip_source_close(buffer.get());
    if (got != static_cast<zip_int64_t>(bytes.size())) {
        return {};
    }
    return bytes;
}

std::string OpenPageRankAnswer(std::span<const std::string> domains) {
    std::string json = "{\"status_code\":200,\"response\":[";
    for (std::size_t i = 0; i < domains.size(); ++i) {
        const std::string& domain = domains[i];
        // Only names a JSON string can hold as they are: the client asks for ASCII domain names.
        std::string shown;
        for (const char c : domain) {
            // Quote, backslash and control characters become '?', so the text needs no JSON
            // escaping.
            shown += c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 ? '?' : c;
        }
        const std::uint64_t h = Hash(domain);
        json += i == 0 ? "" : ",";
        // Domains ending in ".invalid" are always not found. Others are not found when the hash is
        // 3 mod 8, except names starting with "example.".
        if (domain.ends_with(".invalid") || (h % 8 == 3 && !domain.starts_with("example."))) {
            json += "{\"status_code\":404,\"error\":\"Domain not found\",\"page_rank_integer\":0,"
                    "\"page_rank_decimal\":0,\"rank\":null,\"domain\":\"" +
                    shown + "\"}";
            continue;
        }
        // 0..1000 hundredths: 734 gives "7.34" and integer 7, and 1000 gives "10.00" and integer
        // 10.
        const unsigned hundredths = static_cast<unsigned>(h % 1001);
        std::array<char, 16> score{};
        std::snprintf(score.data(), score.size(), "%u.%02u", hundredths / 100, hundredths % 100);
        json +=
            "{\"status_code\":200,\"error\":\"\",\"page_rank_integer\":" + std::to_string(hundredths / 100) +
            ",\"page_rank_decimal\":" + score.data() + ",\"rank\":\"" + std::to_string(h % 9'000'000 + 1) +
            "\",\"domain\":\"" + shown + "\"}";
    }
    json += "],\"last_updated\":\"1st Jan 2024\"}";
    return json;
}

// The answer for a request carrying the wrong key.
std::string OpenPageRankKeyRefusal() {
    return "{\"status_code\":401,\"error\":\"Invalid API key\"}";
}

} // namespace ranq::sim
