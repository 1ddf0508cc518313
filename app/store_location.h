// Where the result store lives: "RANQ.ini" beside the executable when that directory is writable or already
// holds the file (portable use); otherwise $XDG_DATA_HOME/RANQ/RANQ.ini (default ~/.local/share/RANQ/).
// The environment variable RANQ_STORE names another file; an explicit path (ranq-cli --store) wins over all.
#pragma once

#include <optional>
#include <string>

namespace ranq {

inline constexpr const char* kStoreFileName = "RANQ.ini";

struct StoreLocationInputs {
    std::optional<std::string> explicitPath;  // e.g. from a command-line option
    std::optional<std::string> storeVariable; // RANQ_STORE
    std::string moduleDirectory;              // the executable's directory
    std::optional<std::string> xdgDataHome;   // XDG_DATA_HOME
    std::optional<std::string> home;          // HOME
};

// The inputs taken from this process: its executable's directory and environment.
[[nodiscard]] StoreLocationInputs CurrentStoreLocationInputs(std::optional<std::string> explicitPath = {});

// The store path for the given inputs. Empty values count as unset; a relative XDG_DATA_HOME is ignored,
// as the XDG rules say. Empty when no location can be named (no usable directory at all).
[[nodiscard]] std::string ResolveStorePath(const StoreLocationInputs& inputs);

} // namespace ranq
