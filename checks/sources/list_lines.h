// The lines of the two rank lists: Tranco's "rank,domain" and the Majestic Million's
// "GlobalRank,TldRank,Domain,TLD,RefSubNets,RefIPs,..." (with its heading line).
#pragma once

#include "checks/sources/source_catalog.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ranq {

// Figures per domain a list keeps: Tranco its rank; Majestic its global rank and referring subnets.
inline constexpr int kMaxListFields = 2;
// A figure the line did not give (Majestic's subnets may be left empty).
inline constexpr std::uint32_t kNoFigure = 0xFFFFFFFFU;
// Longer lines are no list lines: a domain name has at most 253 bytes.
inline constexpr std::size_t kMaxListLine = 4096;

[[nodiscard]] int ListFieldCount(SourceId list);

struct ListEntry {
    std::string domain; // lowercase ASCII, as AsciiDomainName gives it
    std::array<std::uint32_t, kMaxListFields> fields{kNoFigure, kNoFigure};
};

enum class LineKind : std::uint8_t {
    Entry,  // a domain and its figures
    Header, // the list's heading line
    Blank,  // nothing but blanks
    Odd,    // anything else: skipped and counted
};

// Reads one list's lines in order; the first line may be a heading (Majestic's names the columns, and its
// columns are then found by name). Never fails on any input: a line it cannot read is Odd.
class ListLineParser {
public:
    explicit ListLineParser(SourceId list);

    // One line without its line end. `complete` is false for a line cut at kMaxListLine (then Odd).
    [[nodiscard]] LineKind Parse(std::string_view line, bool complete, ListEntry& entry);

private:
    [[nodiscard]] LineKind ReadHeader(std::string_view line);

    SourceId list_;
    bool first_ = true;
    std::size_t rankColumn_ = 0;
    std::size_t domainColumn_ = 1;
    std::size_t subnetsColumn_ = 0;
};

} // namespace ranq
