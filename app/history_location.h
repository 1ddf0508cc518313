// Where the figure history lives: "RANQ-history.sqlite" beside the result store (so it follows the store's
// directory rules: beside the executable, or in the XDG data directory, or beside the file RANQ_STORE or
// --store names); the environment variable RANQ_HISTORY names another file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ranq {

inline constexpr std::string_view kHistoryFileName = "RANQ-history.sqlite";

// The history file for a store path: historyVariable (RANQ_HISTORY) when it is set and not empty,
// otherwise kHistoryFileName in the store's directory. Empty when the store path is empty too.
[[nodiscard]] std::string ResolveHistoryPath(const std::optional<std::string>& historyVariable,
                                             const std::string& storePath);
// The same with RANQ_HISTORY taken from this process's environment.
[[nodiscard]] std::string CurrentHistoryPath(const std::string& storePath);

} // namespace ranq
