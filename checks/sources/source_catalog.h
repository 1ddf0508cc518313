// The figure sources beside the ten queries: rank lists downloaded once and an API asked per run.
//
// Each source has a name (as --sources and the settings spell it), its figure columns (shown after the
// twelve columns of the list, in catalogue order), where its data comes from (a list's download address,
// which the user may change, or the API's host), and the file its list is indexed into.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ranq {

// In catalogue order: the order of their columns.
enum class SourceId : std::uint8_t { Tranco, Majestic, OpenPageRank };

inline constexpr int kSourceCount = 3;

// Where a source's figures come from.
enum class SourceKind : std::uint8_t {
    List, // a file of domains and figures, downloaded when the user asks and indexed on disk
    Api,  // a web service asked for the run's addresses
};

struct FigureColumn {
    // The result store's key and the JSON member of the figure: ASCII letters only.
    std::string_view key;
    // The column heading, in the list's bilingual style (English name, a blank, Chinese), UTF-8.
    std::string_view heading;
};

struct SourceInfo {
    SourceId id;
    std::string_view name;  // "tranco", "majestic", "openpagerank"
    std::string_view title; // "Tranco", "Majestic Million", "Open PageRank"
    SourceKind kind;
    std::span<const FigureColumn> columns;
    // List: the download address; Api: the endpoint on its default host.
    std::string_view defaultUrl;
    // List: the settings key that changes the download address; empty for an API.
    std::string_view urlSettingKey;
    // List: the index file's name in the cache directory; empty for an API.
    std::string_view indexFileName;
};

[[nodiscard]] std::span<const SourceInfo, kSourceCount> AllSources();
[[nodiscard]] const SourceInfo& InfoOf(SourceId id);
// The source a name stands for (letter case ignored); nothing for any other name.
[[nodiscard]] std::optional<SourceId> SourceFromName(std::string_view name);

struct SourceSelection {
    std::vector<SourceId> ids; // each once, in catalogue order
    std::string error;         // what was wrong; empty when the text was usable
};

// "tranco,majestic" (blanks around the names allowed, letter case ignored, a name given twice counts once;
// "" or "none" selects nothing). An unknown name gives an error naming the sources there are.
[[nodiscard]] SourceSelection ParseSourceList(std::string_view text);
// The selection written back as ParseSourceList reads it ("" for none).
[[nodiscard]] std::string SourceListText(std::span<const SourceId> ids);
// "tranco, majestic, openpagerank": the names a message offers.
[[nodiscard]] std::string SourceNamesText();

// One extra column of the list: which source and which of its figures.
struct SourceColumn {
    SourceId source;
    int figure; // index into InfoOf(source).columns
};

// The extra columns of the enabled sources, in order (empty when none is enabled).
[[nodiscard]] std::vector<SourceColumn> SourceColumnsOf(std::span<const SourceId> enabled);
[[nodiscard]] const FigureColumn& FigureOf(const SourceColumn& column);

} // namespace ranq
