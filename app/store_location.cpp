/*
 * Gathers the location inputs from the environment and the executable's directory.
 * ResolveStorePath then takes the first usable one in a fixed order: the explicit path,
 * RANQ_STORE, beside the executable, XDG_DATA_HOME, then HOME.
 */
#include "app/store_location.h"

#include "util/file_helpers.h"

#include <cstdlib>
#include <unistd.h>

namespace ranq {
namespace {

// An unset variable gives nothing, while a set but empty one gives an empty string, which Usable
// rejects.
std::optional<std::string> Variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

bool Usable(const std::optional<std::string>& value) {
    return value.has_value() && !value->empty();
}

} // namespace

StoreLocationInputs CurrentStoreLocationInputs(std::optional<std::string> explicitPath) {
    StoreLocationInputs inputs;
    inputs.explicitPath = std::move(explicitPath);
    inputs.storeVariable = Variable("RANQ_STORE");
    inputs.moduleDirectory = ModuleDirectory();
    inputs.xdgDataHome = Variable("XDG_DATA_HOME");
    inputs.home = Variable("HOME");
    return inputs;
}

std::string ResolveStorePath(const StoreLocationInputs& inputs) {
    if (Usable(inputs.explicitPath)) {
        return *inputs.explicitPath;
    }
    if (Usable(inputs.storeVariable)) {
        return *inputs.storeVariable;
    }
    if (!inputs.moduleDirectory.empty()) {
        const std::string beside = inputs.moduleDirectory + "/" + kStoreFileName;
        // An existing file keeps portable use even in a read-only directory; without one, the
        // directory must be writable.
        if (FileExists(beside) || ::access(inputs.moduleDirectory.c_str(), W_OK) == 0) {
            return beside;
        }
    }
    // A relative value such as "data" is skipped and falls through to HOME.
    if (Usable(inputs.xdgDataHome) && inputs.xdgDataHome->front() == '/') {
        return *inputs.xdgDataHome + "/RANQ/" + kStoreFileName;
    }
    if (Usable(inputs.home)) {
        return *inputs.home + "/.local/share/RANQ/" + kStoreFileName;
    }
    // With nothing usable the path is empty.
    return {};
}

} // namespace ranq
