/*
 * Picks the history file's path: a non-empty RANQ_HISTORY value wins, otherwise the history file
 * name replaces the store file's name after its last '/'. CurrentHistoryPath only reads the
 * environment and passes it on.
 */
#include "app/history_location.h"

#include <cstdlib>

namespace ranq {

std::string ResolveHistoryPath(const std::optional<std::string>& historyVariable,
                               const std::string& storePath) {
    if (historyVariable && !historyVariable->empty()) {
        return *historyVariable;
    }
    if (storePath.empty()) {
        return {};
    }
    // For "/data/RANQ.sqlite" this gives "/data/RANQ-history.sqlite"; a store name without '/'
    // gives the bare history name.
    const std::size_t slash = storePath.rfind('/');
    if (slash == std::string::npos) {
        return std::string(kHistoryFileName);
    }
    return storePath.substr(0, slash + 1) + std::string(kHistoryFileName);
}

std::string CurrentHistoryPath(const std::string& storePath) {
    const char* variable = std::getenv("RANQ_HISTORY");
    return ResolveHistoryPath(variable != nullptr ? std::optional<std::string>(variable) : std::nullopt,
                              storePath);
}

} // namespace ranq
