/*
 * Turns single list lines into ListEntry values. SplitFields cuts a line into fields, and Count
 * reads a figure. ListLineParser::Parse picks the rank, domain and, for Majestic, subnet columns,
 * using Majestic's fixed positions unless a heading names them. A parser serves one list and must
 * see its lines in file order, since only the first non-blank line can be a heading.
 */
#include "checks/sources/list_lines.h"

#include "checks/sources/registrable_domain.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace ranq {
namespace {

// Majestic's documented column order, used when a list comes without its heading.
constexpr std::size_t kMajesticRank = 0;
constexpr std::size_t kMajesticDomain = 2;
constexpr std::size_t kMajesticSubnets = 4;
// Fields past this many are not looked at.
constexpr std::size_t kMaxFields = 32;

// Only spaces and tabs are dropped; a text of nothing but blanks becomes empty.
std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Splits a CSV line; a field may stand in double quotes (a comma inside stays, "" is a quote). Blanks
// around a field go.
std::vector<std::string> SplitFields(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t i = 0;
    // Stops after kMaxFields fields and leaves the rest unread. A trailing comma yields a final
    // empty field: "a," gives "a" and "".
    while (fields.size() < kMaxFields) {
        std::string field;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        if (i < line.size() && line[i] == '"') {
            for (++i; i < line.size(); ++i) {
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        field += '"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += line[i];
            }
            // Text between the closing quote and the next comma is dropped. A quote that is never
            // closed takes the rest of the line.
            const std::size_t comma = line.find(',', i);
            i = comma == std::string_view::npos ? line.size() : comma;
        } else {
            const std::size_t comma = line.find(',', i);
            const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
            field = Trimmed(line.substr(i, end - i));
            i = end;
        }
        fields.push_back(std::move(field));
        if (i >= line.size()) {
            break;
        }
        ++i; // the comma
    }
    return fields;
}

// Decimal digits only, at most what 32 bits hold below kNoFigure.
std::optional<std::uint32_t> Count(std::string_view text) {
    text = Trimmed(text);
    // Ten digits at most keep the value within 64 bits while it is built.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // kNoFigure itself is refused because it marks a missing figure, so "4294967295" gives
    // nothing.
    if (value >= kNoFigure) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

} // namespace

int ListFieldCount(SourceId list) {
    return list == SourceId::Majestic ? 2 : 1;
}

// Other lists keep the member defaults: rank 0 and domain 1.
ListLineParser::ListLineParser(SourceId list) : list_(list) {
    if (list_ == SourceId::Majestic) {
        rankColumn_ = kMajesticRank;
        domainColumn_ = kMajesticDomain;
        subnetsColumn_ = kMajesticSubnets;
    }
}

LineKind ListLineParser::ReadHeader(std::string_view line) {
    const std::vector<std::string> names = SplitFields(line);
    if (list_ != SourceId::Majestic) {
        // Tranco publishes no heading; "rank,domain" is taken as one all the same.
        return names.size() >= 2 && SameIgnoringCase(names[0], "rank") && SameIgnoringCase(names[1], "domain")
                   ? LineKind::Header
                   : LineKind::Odd;
    }
    std::optional<std::size_t> rank;
    std::optional<std::size_t> domain;
    std::optional<std::size_t> subnets;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (SameIgnoringCase(names[i], "GlobalRank")) {
            rank = i;
        } else if (SameIgnoringCase(names[i], "Domain")) {
            domain = i;
        } else if (SameIgnoringCase(names[i], "RefSubNets")) {
            subnets = i;
        }
    }
    // A heading without both names counts as Odd and leaves the default columns in place.
    if (!rank || !domain) {
        return LineKind::Odd;
    }
    rankColumn_ = *rank;
    domainColumn_ = *domain;
    // No field can have index kMaxFields, because SplitFields returns at most that many fields, so
    // Parse then never fills the subnets figure.
    subnetsColumn_ = subnets.value_or(kMaxFields); // none: the figure stays empty
    return LineKind::Header;
}

LineKind ListLineParser::Parse(std::string_view line, bool complete, ListEntry& entry) {
    // first_ is cleared at once, so only the first line can be a heading; a blank line restores it
    // below.
    const bool first = std::exchange(first_, false);
    if (first && line.starts_with("\xEF\xBB\xBF")) {
        line.remove_prefix(3);
    }
    // A cut line is Odd, even as the first line, and the chance of a heading is then gone.
    if (!complete) {
        return LineKind::Odd;
    }
    if (Trimmed(line).empty()) {
        first_ = first; // a heading may still follow blank lines
        return LineKind::Blank;
    }
    // A first line opening with a digit is data, as in a Majestic list without heading. Anything
    // else is only ever judged as a heading, never as an entry.
    if (first) {
        const std::string_view head = Trimmed(line);
        const bool startsWithFigure = head.front() >= '0' && head.front() <= '9';
        if (!startsWithFigure) {
            return ReadHeader(line);
        }
    }
    const std::vector<std::string> fields = SplitFields(line);
    if (rankColumn_ >= fields.size() || domainColumn_ >= fields.size()) {
        return LineKind::Odd;
    }
    const std::optional<std::uint32_t> rank = Count(fields[rankColumn_]);
    if (!rank || *rank == 0) {
        return LineKind::Odd;
    }
    std::optional<std::string> domain = AsciiDomainName(fields[domainColumn_]);
    if (!domain) {
        return LineKind::Odd;
    }
    entry.domain = std::move(*domain);
    // entry is written only here, so after any other result it still holds the previous entry. The
    // second figure stays kNoFigure for Tranco and for a missing or unreadable subnet field.
    entry.fields = {*rank, kNoFigure};
    if (list_ == SourceId::Majestic && subnetsColumn_ < fields.size()) {
        entry.fields[1] = Count(fields[subnetsColumn_]).value_or(kNoFigure);
    }
    return LineKind::Entry;
}

} // namespace ranq
