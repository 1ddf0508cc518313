// Where the indexed rank lists live: $XDG_CACHE_HOME/RANQ/, by default ~/.cache/RANQ/. They can be
// made again from their lists at any time, which is what a cache directory is for.
#pragma once

#include "checks/sources/source_catalog.h"

#include <optional>
#include <string>

namespace ranq {

// xdgCacheHome when it is an absolute path, else home + "/.cache"; then "/RANQ". Empty when neither
// gives an absolute path.
[[nodiscard]] std::string SourceCacheDirectory(const std::optional<std::string>& xdgCacheHome,
                                               const std::optional<std::string>& home);
// The same from this process's XDG_CACHE_HOME and HOME.
[[nodiscard]] std::string CurrentSourceCacheDirectory();
// The index file of a list in that directory.
[[nodiscard]] std::string IndexPathOf(const std::string& cacheDirectory, SourceId list);

} // namespace ranq
