// Fetching a rank list and indexing it: `ranq-cli sources update` and the window's menu entry.
//
// The list is downloaded (or read from a file the user names), indexed, and only then does the new
// index take the old one's place, in one rename: a download that breaks, a list that holds nothing
// usable or a stop leaves the previous list in use, unchanged.
#pragma once

#include "checks/sources/rank_index.h"
#include "checks/sources/source_catalog.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ranq {

class AbortSignal;

enum class UpdateStage : std::uint8_t { Downloading, Indexing };

struct UpdateProgress {
    UpdateStage stage = UpdateStage::Downloading;
    std::uint64_t done = 0;  // bytes downloaded, or bytes of the list indexed
    std::uint64_t total = 0; // 0 when unknown
};

struct ListUpdateRequest {
    SourceId list = SourceId::Tranco;
    std::string cacheDirectory;          // see source_cache.h
    std::string url;                     // where to download the list from, when no file is given
    std::optional<std::string> fromFile; // a CSV, or the zip it came in, that the user already has
    std::function<void(const UpdateProgress&)> progress; // on the updating thread
    std::shared_ptr<const AbortSignal> abort;
    // Seconds since 1970 UTC; the system clock when unset.
    std::function<std::int64_t()> clock;
};

struct ListUpdateResult {
    bool ok = false;
    std::string error; // why not, in a sentence (UTF-8)
    RankListInfo info; // the new index's, when ok
};

// Only for lists (SourceKind::List); an API source gives an error.
[[nodiscard]] ListUpdateResult UpdateList(const ListUpdateRequest& request);

// The installed index's facts; nothing, with `error` saying why, when there is none or it is damaged.
[[nodiscard]] std::optional<RankListInfo> InstalledList(const std::string& cacheDirectory, SourceId list,
                                                        std::string& error);

// "Wed, 21 Oct 2015 07:28:00 GMT" (or the two older HTTP date forms) as "2015-10-21"; empty when the
// text is no date.
[[nodiscard]] std::string DayOfHttpDate(std::string_view text);
// 1234567 as "1,234,567".
[[nodiscard]] std::string WithThousands(std::uint64_t value);
// Seconds since 1970 as the UTC day "YYYY-MM-DD".
[[nodiscard]] std::string DayOfTime(std::int64_t seconds);

} // namespace ranq
