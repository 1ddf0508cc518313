// RANQ's settings, shared by the window and ranq-cli: a small private-profile file "RANQ-settings.ini"
// beside the result store (so it follows the store's directory rules: beside the executable, or in the
// XDG data directory, or beside the file RANQ_STORE or --store names); the environment variable
// RANQ_SETTINGS names another file.
//
//     [Settings]
//     QueryTimeout=30
//     SkipDeadServices=1
//     History=1
//
// Saving changes only the keys above and keeps every other key and section of the file as it stands,
// so that other features can keep their own settings there. The file is private to its user (mode 0600):
// it may come to hold secrets.
#pragma once

#include "app/atomic_file.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ranq {

inline constexpr std::string_view kSettingsFileName = "RANQ-settings.ini";
inline constexpr std::string_view kSettingsSection = "Settings";
inline constexpr std::string_view kQueryTimeoutKey = "QueryTimeout";
inline constexpr std::string_view kSkipDeadServicesKey = "SkipDeadServices";
inline constexpr std::string_view kHistoryKey = "History";

struct Settings {
    static constexpr int kDefaultQueryTimeoutSeconds = 30;
    static constexpr int kMinQueryTimeoutSeconds = 1;
    static constexpr int kMaxQueryTimeoutSeconds = 600;

    // How long one query may take, connect, redirects and page together.
    int queryTimeoutSeconds = kDefaultQueryTimeoutSeconds;
    // Whether a service that stopped answering is left out for the rest of a run.
    bool skipDeadServices = true;
    // Whether every figure a run obtains is also kept in the figure history (history_db.h). Off, a run
    // neither opens nor creates the history file.
    bool keepHistory = true;

    friend bool operator==(const Settings&, const Settings&) = default;
};

// The settings file for a store path: settingsVariable (RANQ_SETTINGS) when it is set and not empty,
// otherwise kSettingsFileName in the store's directory. Empty when the store path is empty too.
[[nodiscard]] std::string ResolveSettingsPath(const std::optional<std::string>& settingsVariable,
                                              const std::string& storePath);
// The same with RANQ_SETTINGS taken from this process's environment.
[[nodiscard]] std::string CurrentSettingsPath(const std::string& storePath);

// One settings file as read, ready to be changed and saved.
class SettingsFile {
public:
    // A file larger than this is not read: settings are a few lines, and a device must not be read on.
    static constexpr std::size_t kSizeLimit = std::size_t{1} << 20;

    // Reads the file. A missing file gives the defaults silently; a file that cannot be read, and every
    // value that is not valid, gives the default for what it could not read and a warning.
    [[nodiscard]] static SettingsFile Load(const std::string& path);
    // Settings for a file that is not there yet (or not wanted).
    SettingsFile() = default;

    [[nodiscard]] const Settings& Values() const { return values_; }
    // Takes the values, a time-out outside 1..600 brought to the nearest bound.
    void SetValues(const Settings& values);

    // What was wrong with the file, one sentence each (UTF-8, naming the file), for the front end to show.
    [[nodiscard]] const std::vector<std::string>& Warnings() const { return warnings_; }

    // Writes the values into the text read (every other line unchanged) and replaces the file atomically
    // (History only when it is off or the file names it already, so that a file saved with the history
    // on reads as it did before the key existed)
    // with mode 0600. A path that exists and is not a regular file is refused. A file that could not be
    // read when loading is not overwritten either, so that nothing of it is lost.
    [[nodiscard]] FileWriteResult Save(const std::string& path) const;

private:
    Settings values_;
    std::vector<std::string> warnings_;
    std::string text_;     // the file as read
    bool readable_ = true; // false: something is there that could not be read
};

} // namespace ranq
