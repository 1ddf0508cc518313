/*
 * Holds the fixed catalogue of figure sources and turns source names into ids and back.
 * ParseSourceList reads a comma-separated choice, ignoring letter case and repeats, and returns it
 * in catalogue order; SourceListText writes it back. SourceColumnsOf and FigureOf map the enabled
 * sources to their figure columns.
 */
#include "checks/sources/source_catalog.h"

#include <algorithm>

namespace ranq {
namespace {

constexpr std::array<FigureColumn, 1> kTrancoColumns{{
    {"Tranco", "Tranco 排名"},
}};

// The global rank, and the number of class C subnets that link to the domain: the list's link figure.
constexpr std::array<FigureColumn, 2> kMajesticColumns{{
    {"MajRank", "Majestic 排名"},
    {"MajSubnets", "Majestic 引用子网"},
}};

// The 0-10 figure with its decimals, and the domain's place among all the service ranks.
constexpr std::array<FigureColumn, 2> kOpenPageRankColumns{{
    {"OprScore", "OpenPR 评级"},
    {"OprRank", "OpenPR 排名"},
}};

// InfoOf indexes this array by the SourceId value, so the entries must stay in enum order and
// number kSourceCount.
constexpr std::array<SourceInfo, kSourceCount> kSources{{
    {SourceId::Tranco, "tranco", "Tranco", SourceKind::List, kTrancoColumns,
     "https://tranco-list.eu/top-1m.csv.zip", "TrancoUrl", "tranco.idx"},
    {SourceId::Majestic, "majestic", "Majestic Million", SourceKind::List, kMajesticColumns,
     "https://downloads.majestic.com/majestic_million.csv", "MajesticUrl", "majestic.idx"},
    {SourceId::OpenPageRank, "openpagerank", "Open PageRank", SourceKind::Api, kOpenPageRankColumns,
     "https://openpagerank.com/api/v1.0/getPageRank", "", ""},
}};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    // std::ranges::equal fails when the lengths differ; only ASCII A-Z are folded, so every other
    // byte must match exactly.
    return std::ranges::equal(a, b, [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

std::span<const SourceInfo, kSourceCount> AllSources() {
    return kSources;
}

const SourceInfo& InfoOf(SourceId id) {
    return kSources[static_cast<std::size_t>(id)];
}

std::optional<SourceId> SourceFromName(std::string_view name) {
    for (const SourceInfo& info : kSources) {
        if (SameIgnoringCase(name, info.name)) {
            return info.id;
        }
    }
    return std::nullopt;
}

std::string SourceNamesText() {
    std::string text;
    for (const SourceInfo& info : kSources) {
        text += text.empty() ? "" : ", ";
        text += info.name;
    }
    return text;
}

SourceSelection ParseSourceList(std::string_view text) {
    SourceSelection selection;
    // "none" counts only as the whole text; as one item among others it is an unknown name.
    if (SameIgnoringCase(Trimmed(text), "none")) {
        return selection;
    }
    std::array<bool, kSourceCount> chosen{};
    // Empty items are skipped, so "" and " , ," select nothing; "Majestic, tranco,TRANCO" marks
    // two entries and gives [Tranco, Majestic].
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = Trimmed(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (item.empty()) {
            continue;
        }
        const std::optional<SourceId> id = SourceFromName(item);
        if (!id) {
            std::string shown;
            // The unknown name is shown as at most 40 bytes, with anything outside printable ASCII
            // turned into '?', so the message stays one readable line.
            for (const char c : item.substr(0, 40)) {
                shown +=
                    static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F ? c : '?';
            }
            selection.ids.clear();
            selection.error = "no source is called \"" + shown + "\" (there are " + SourceNamesText() + ")";
            return selection;
        }
        chosen[static_cast<std::size_t>(*id)] = true;
    }
    for (const SourceInfo& info : kSources) {
        if (chosen[static_cast<std::size_t>(info.id)]) {
            selection.ids.push_back(info.id);
        }
    }
    return selection;
}

std::string SourceListText(std::span<const SourceId> ids) {
    std::string text;
    for (const SourceId id : ids) {
        // The names are joined with bare commas, which ParseSourceList reads back to the same ids.
        text += text.empty() ? "" : ",";
        text += InfoOf(id).name;
    }
    return text;
}

std::vector<SourceColumn> SourceColumnsOf(std::span<const SourceId> enabled) {
    std::vector<SourceColumn> columns;
    // This is the same catalogue walk as the RunSources constructor over MakeSources, so for the
    // same enabled set both give the columns in the same order.
    for (const SourceInfo& info : kSources) {
        if (std::ranges::find(enabled, info.id) == enabled.end()) {
            continue;
        }
        for (std::size_t figure = 0; figure < info.columns.size(); ++figure) {
            columns.push_back({info.id, static_cast<int>(figure)});
        }
    }
    return columns;
}

const FigureColumn& FigureOf(const SourceColumn& column) {
    // column.figure indexes the source's own column span, as SourceColumnsOf produced it.
    return InfoOf(column.source).columns[static_cast<std::size_t>(column.figure)];
}

} // namespace ranq
