// The simulator's stand-ins for the figure sources: a small Tranco list (a zip holding "top-1m.csv" of
// "rank,domain" lines, as the list's site publishes it, and the bare CSV), a small Majestic Million (its
// CSV with the heading line) and the Open PageRank API, which checks the key header as the real one does.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace ranq::sim {

// Paths the simulator serves them at.
inline constexpr std::string_view kTrancoZipPath = "/top-1m.csv.zip";
inline constexpr std::string_view kTrancoCsvPath = "/top-1m.csv";
inline constexpr std::string_view kMajesticCsvPath = "/majestic_million.csv";
// The day the simulated lists say they are of (their Last-Modified).
inline constexpr std::string_view kListLastModified = "Mon, 01 Jan 2024 06:00:00 GMT";
// The key the simulated API takes unless the simulator is given another.
inline constexpr std::string_view kSimulatorOpenPageRankKey = "ranq-simulator-key";

// Lists of 1,000 domains: well-known ones, example.com and example.org, a .co.uk domain, an
// international one (例子.中国, in its xn-- form) and made-up "site-N.example" names.
[[nodiscard]] std::string TrancoCsv();
[[nodiscard]] std::string MajesticCsv();
// A zip archive holding one file; its members are compressed (deflate).
[[nodiscard]] std::string ZipArchive(std::string_view memberName, std::string_view content);

// The API's JSON answer for the domains asked. Domains ending in ".invalid" and about one in eight
// others are unknown (status 404 for that domain); the others get a score from 0 to 10 with two
// decimals and a rank, both derived from the domain.
[[nodiscard]] std::string OpenPageRankAnswer(std::span<const std::string> domains);
// The answer to a wrong or missing key.
[[nodiscard]] std::string OpenPageRankKeyRefusal();

} // namespace ranq::sim
