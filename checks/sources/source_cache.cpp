/*
 * Works out the directory of the list indexes from XDG_CACHE_HOME or HOME, and the path of a
 * list's index file in it.
 */
#include "checks/sources/source_cache.h"

#include <cstdlib>

namespace ranq {

std::string SourceCacheDirectory(const std::optional<std::string>& xdgCacheHome,
                                 const std::optional<std::string>& home) {
    // A relative XDG directory is to be ignored, as the base directory rules say.
    if (xdgCacheHome && xdgCacheHome->starts_with('/')) {
        return *xdgCacheHome + "/RANQ";
    }
    if (home && home->starts_with('/')) {
        // A HOME of "/" gives "/.cache/RANQ" rather than "//.cache/RANQ"; a variable set to an
        // empty string is not absolute, so it falls through.
        return (*home == "/" ? std::string() : *home) + "/.cache/RANQ";
    }
    return {};
}

std::string CurrentSourceCacheDirectory() {
    const auto variable = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    };
    return SourceCacheDirectory(variable("XDG_CACHE_HOME"), variable("HOME"));
}

std::string IndexPathOf(const std::string& cacheDirectory, SourceId list) {
    return cacheDirectory + "/" + std::string(InfoOf(list).indexFileName);
}

} // namespace ranq
