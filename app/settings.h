// RANQ's settings, shared by the window and ranq-cli: a small private-profile file "RANQ-settings.ini"
// beside the result store (so it follows the store's directory rules: beside the executable, or in the
// XDG data directory, or beside the file RANQ_STORE or --store names); the environment variable
// RANQ_SETTINGS names another file.
//
//     [Settings]
//     QueryTimeout=30
//     SkipDeadServices=1
//     History=1
//     Jobs=1
//     PerService=2
//     GapMs=
//     Sources=tranco,majestic,openpagerank
//     OpenPageRankKey=...
//     TrancoUrl=https://tranco-list.eu/top-1m.csv.zip
//     MajesticUrl=https://downloads.majestic.com/majestic_million.csv
//
// Sources, OpenPageRankKey, TrancoUrl and MajesticUrl are optional: saving writes them only when they
// differ from their defaults or stand in the file already, so a file without them stays without them.
// Saving changes only the keys above and keeps every other key and section of the file as it stands,
// so that other features can keep their own settings there. Jobs, PerService and GapMs (an empty GapMs:
// the default gap) are written together, and only when the file has one of them already or one differs
// from its default, so that a file saved with the defaults stays as it was. The file is private to its user
// (mode 0600): it holds the Open PageRank key, which no warning, message or log ever quotes.
#pragma once

#include "app/atomic_file.h"
#include "checks/sources/source_catalog.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ranq {

inline constexpr std::string_view kSettingsFileName = "RANQ-settings.ini";
inline constexpr std::string_view kSettingsSection = "Settings";
inline constexpr std::string_view kQueryTimeoutKey = "QueryTimeout";
inline constexpr std::string_view kSkipDeadServicesKey = "SkipDeadServices";
inline constexpr std::string_view kHistoryKey = "History";
inline constexpr std::string_view kJobsKey = "Jobs";
inline constexpr std::string_view kPerServiceKey = "PerService";
inline constexpr std::string_view kGapMsKey = "GapMs";
inline constexpr std::string_view kSourcesKey = "Sources";
inline constexpr std::string_view kOpenPageRankKeyKey = "OpenPageRankKey";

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

    static constexpr int kMaxJobs = 64;
    static constexpr int kDefaultPerService = 2;
    static constexpr int kMaxPerService = 64;
    static constexpr int kMaxGapMs = 60'000;

    // Rows checked at once; 1 checks one row after the other, each query after the one before.
    int jobs = 1;
    // Queries to one service host under way at once.
    int perService = kDefaultPerService;
    // The least time between the starts of two queries to one service host, in milliseconds; none: 1 s
    // to a host on the network, nothing to this machine (and nothing at all when rows are checked one
    // at a time).
    std::optional<int> gapMs = std::nullopt;

    friend bool operator==(const Settings&, const Settings&) = default;
};

// The settings of the figure sources beside the ten queries.
struct SourceSettingsValues {
    // The sources whose columns follow the twelve (none by default).
    std::vector<SourceId> sources;
    // The user's Open PageRank key; RANQ_OPENPAGERANK_KEY wins over it. Never to be shown.
    std::string openPageRankKey;
    // Where the rank lists are downloaded from; empty: their makers' own addresses.
    std::string trancoUrl;
    std::string majesticUrl;

    friend bool operator==(const SourceSettingsValues&, const SourceSettingsValues&) = default;
};

// The settings file for a store path: settingsVariable (RANQ_SETTINGS) when it is set and not empty,
// otherwise kSettingsFileName in the store's directory. Empty when the store path is empty too.
[[nodiscard]] std::string ResolveSettingsPath(const std::optional<std::string>& settingsVariable,
                                              const std::string& storePath);
// The same with RANQ_SETTINGS taken from this process's environment.
[[nodiscard]] std::string CurrentSettingsPath(const std::string& storePath);

// The download address of a rank list: the settings' own, else its maker's.
[[nodiscard]] std::string ListUrlOf(const SourceSettingsValues& settings, SourceId list);
// The Open PageRank key to use: keyVariable (RANQ_OPENPAGERANK_KEY) when it is set and not empty, else the
// settings' key.
[[nodiscard]] std::string OpenPageRankKeyOf(const SourceSettingsValues& settings,
                                            const std::optional<std::string>& keyVariable);
// The same with RANQ_OPENPAGERANK_KEY taken from this process's environment.
[[nodiscard]] std::string CurrentOpenPageRankKey(const SourceSettingsValues& settings);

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
    // Takes the values, each brought into its range (time-out 1..600, jobs 1..64, per service 1..64,
    // gap 0..60000).
    void SetValues(const Settings& values);
    [[nodiscard]] const SourceSettingsValues& SourceValues() const { return sources_; }
    void SetSourceValues(SourceSettingsValues values) { sources_ = std::move(values); }

    // What was wrong with the file, one sentence each (UTF-8, naming the file), for the front end to show.
    [[nodiscard]] const std::vector<std::string>& Warnings() const { return warnings_; }

    // Writes the values into the text read (every other line unchanged) and replaces the file atomically
    // (History only when it is off or the file names it already, so that a file saved with the history
    // on reads as it did before the key existed)
    // with mode 0600. A path that exists and is not a regular file is refused. A file that could not be
    // read when loading is not overwritten either, so that nothing of it is lost.
    [[nodiscard]] FileWriteResult Save(const std::string& path) const;

private:
    // Which optional keys the file has: those are written back even when set to their defaults.
    struct Present {
        bool sources = false;
        bool openPageRankKey = false;
        bool trancoUrl = false;
        bool majesticUrl = false;
    };

    Settings values_;
    SourceSettingsValues sources_;
    Present present_;
    std::vector<std::string> warnings_;
    std::string text_;             // the file as read
    bool readable_ = true;         // false: something is there that could not be read
    bool hadParallelKeys_ = false; // the file has Jobs, PerService or GapMs
};

} // namespace ranq
