#include "app/settings.h"

#include "app/private_profile.h"
#include "app/profile_update.h"
#include "checks/sources/open_pagerank.h"
#include "util/file_descriptor.h"
#include "util/file_helpers.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ranq {
namespace {

constexpr mode_t kPrivateMode = 0600;

// A stored value as a warning quotes it: printable ASCII, at most 40 bytes.
std::string Quoted(std::string_view value) {
    constexpr std::size_t kShown = 40;
    std::string shown = "\"";
    for (std::size_t i = 0; i < value.size() && i < kShown; ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        shown += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    if (value.size() > kShown) {
        shown += "...";
    }
    return shown + "\"";
}

// Decimal digits only, no sign, within [low, high].
std::optional<int> WholeNumber(std::string_view text, int low, int high) {
    if (text.empty() || text.size() > 9) {
        return std::nullopt;
    }
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

FileWriteResult Refused(std::string reason) {
    return FileWriteResult{false, std::move(reason)};
}

FileWriteResult ErrnoFailure(const char* step) {
    return Refused(std::string(step) + ": " + std::strerror(errno));
}

} // namespace

std::string ResolveSettingsPath(const std::optional<std::string>& settingsVariable,
                                const std::string& storePath) {
    if (settingsVariable && !settingsVariable->empty()) {
        return *settingsVariable;
    }
    if (storePath.empty()) {
        return {};
    }
    const std::size_t slash = storePath.rfind('/');
    if (slash == std::string::npos) {
        return std::string(kSettingsFileName);
    }
    return storePath.substr(0, slash + 1) + std::string(kSettingsFileName);
}

std::string ListUrlOf(const SourceSettingsValues& settings, SourceId list) {
    const std::string& own = list == SourceId::Majestic ? settings.majesticUrl : settings.trancoUrl;
    return own.empty() ? std::string(InfoOf(list).defaultUrl) : own;
}

std::string OpenPageRankKeyOf(const SourceSettingsValues& settings,
                              const std::optional<std::string>& keyVariable) {
    return keyVariable && !keyVariable->empty() ? *keyVariable : settings.openPageRankKey;
}

std::string CurrentOpenPageRankKey(const SourceSettingsValues& settings) {
    const char* variable = std::getenv("RANQ_OPENPAGERANK_KEY");
    return OpenPageRankKeyOf(settings,
                             variable != nullptr ? std::optional<std::string>(variable) : std::nullopt);
}

std::string CurrentSettingsPath(const std::string& storePath) {
    const char* variable = std::getenv("RANQ_SETTINGS");
    return ResolveSettingsPath(variable != nullptr ? std::optional<std::string>(variable) : std::nullopt,
                               storePath);
}

SettingsFile SettingsFile::Load(const std::string& path) {
    SettingsFile file;
    BoundedFileRead read = ReadRegularFile(path, SettingsFile::kSizeLimit);
    if (read.status == BoundedFileRead::Status::Failed) {
        file.readable_ = false;
        const std::string reason = read.tooLarge
                                       ? std::string("it is larger than 1 MiB, too large for a settings file")
                                       : read.reason;
        file.warnings_.push_back("Cannot read the settings file " + path + " (" + reason +
                                 "); using the default settings.");
        return file;
    }
    if (read.status == BoundedFileRead::Status::Missing) {
        return file;
    }
    file.text_ = std::move(read.text);
    const PrivateProfile profile = PrivateProfile::Parse(file.text_);
    const auto warn = [&](std::string_view key, std::string_view value, std::string_view wanted,
                          std::string_view fallback) {
        file.warnings_.push_back(path + ": " + std::string(key) + "=" + Quoted(value) + " is not " +
                                 std::string(wanted) + "; using " + std::string(fallback) + ".");
    };
    Settings& values = file.values_;
    if (const auto timeout = profile.Find(kSettingsSection, kQueryTimeoutKey)) {
        if (const auto seconds =
                WholeNumber(*timeout, Settings::kMinQueryTimeoutSeconds, Settings::kMaxQueryTimeoutSeconds)) {
            values.queryTimeoutSeconds = *seconds;
        } else {
            warn(kQueryTimeoutKey, *timeout, "a whole number of seconds from 1 to 600",
                 std::to_string(Settings::kDefaultQueryTimeoutSeconds));
        }
    }
    if (const auto skip = profile.Find(kSettingsSection, kSkipDeadServicesKey)) {
        if (*skip == "1" || *skip == "0") {
            values.skipDeadServices = *skip == "1";
        } else {
            warn(kSkipDeadServicesKey, *skip, "1 or 0", "1");
        }
    }
    if (const auto history = profile.Find(kSettingsSection, kHistoryKey)) {
        if (*history == "1" || *history == "0") {
            values.keepHistory = *history == "1";
        } else {
            warn(kHistoryKey, *history, "1 or 0", "1");
        }
    }
    const auto readCount = [&](std::string_view key, int high, int& out, int fallback) {
        if (const auto text = profile.Find(kSettingsSection, key)) {
            if (const auto count = WholeNumber(*text, 1, high)) {
                out = *count;
            } else {
                warn(key, *text, "a whole number from 1 to " + std::to_string(high),
                     std::to_string(fallback));
            }
        }
    };
    readCount(kJobsKey, Settings::kMaxJobs, values.jobs, 1);
    readCount(kPerServiceKey, Settings::kMaxPerService, values.perService, Settings::kDefaultPerService);
    // Empty: the gap each host gets by default.
    if (const auto gap = profile.Find(kSettingsSection, kGapMsKey); gap && !gap->empty()) {
        if (const auto ms = WholeNumber(*gap, 0, Settings::kMaxGapMs)) {
            values.gapMs = *ms;
        } else {
            warn(kGapMsKey, *gap, "empty or a whole number of milliseconds from 0 to 60000",
                 "the default gap");
        }
    }
    file.hadParallelKeys_ = profile.Find(kSettingsSection, kJobsKey).has_value() ||
                            profile.Find(kSettingsSection, kPerServiceKey).has_value() ||
                            profile.Find(kSettingsSection, kGapMsKey).has_value();
    if (const auto sources = profile.Find(kSettingsSection, kSourcesKey)) {
        file.present_.sources = true;
        const SourceSelection selection = ParseSourceList(*sources);
        if (selection.error.empty()) {
            file.sources_.sources = selection.ids;
        } else {
            file.warnings_.push_back(path + ": " + std::string(kSourcesKey) + "=" + Quoted(*sources) + ": " +
                                     selection.error + "; using none.");
        }
    }
    if (const auto key = profile.Find(kSettingsSection, kOpenPageRankKeyKey)) {
        file.present_.openPageRankKey = true;
        file.sources_.openPageRankKey = std::string(*key);
        // The key itself is never quoted, here or anywhere.
        if (const std::string problem = OpenPageRankKeyProblem(*key); !key->empty() && !problem.empty()) {
            file.warnings_.push_back(path + ": " + std::string(kOpenPageRankKeyKey) + " is not usable (" +
                                     problem + "); Open PageRank will be skipped.");
        }
        struct stat info {};
        if (!key->empty() && ::stat(path.c_str(), &info) == 0 && (info.st_mode & 077) != 0) {
            file.warnings_.push_back(path +
                                     " holds the Open PageRank key and other users may read it; make it "
                                     "private (chmod 600 " +
                                     path + ").");
        }
    }
    for (const SourceId list : {SourceId::Tranco, SourceId::Majestic}) {
        const std::string_view urlKey = InfoOf(list).urlSettingKey;
        if (const auto url = profile.Find(kSettingsSection, urlKey)) {
            (list == SourceId::Tranco ? file.present_.trancoUrl : file.present_.majesticUrl) = true;
            (list == SourceId::Tranco ? file.sources_.trancoUrl : file.sources_.majesticUrl) =
                std::string(*url);
        }
    }
    return file;
}

void SettingsFile::SetValues(const Settings& values) {
    values_ = values;
    values_.queryTimeoutSeconds = std::clamp(values.queryTimeoutSeconds, Settings::kMinQueryTimeoutSeconds,
                                             Settings::kMaxQueryTimeoutSeconds);
    values_.jobs = std::clamp(values.jobs, 1, Settings::kMaxJobs);
    values_.perService = std::clamp(values.perService, 1, Settings::kMaxPerService);
    if (values.gapMs) {
        values_.gapMs = std::clamp(*values.gapMs, 0, Settings::kMaxGapMs);
    }
}

FileWriteResult SettingsFile::Save(const std::string& path) const {
    if (!readable_) {
        return Refused("the file could not be read, so it is not replaced");
    }
    const ResolvedPath resolved = ResolveFileLinks(path);
    if (!resolved.error.empty()) {
        return Refused(resolved.error);
    }
    const std::string& target = resolved.path;
    // The file is made private before anything is written into it: a new one is created empty with
    // mode 0600, an existing one loses any group and other bits. The atomic replacement keeps the
    // permissions of the file it replaces.
    bool created = false;
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            return Refused("it is not a regular file");
        }
        if ((info.st_mode & 07777) != kPrivateMode && ::chmod(target.c_str(), kPrivateMode) != 0) {
            return ErrnoFailure("cannot make the file private");
        }
    } else {
        if (errno != ENOENT) {
            return ErrnoFailure("cannot look at the file");
        }
        CreateDirectoryPath(ContainingDirectory(target));
        const FileDescriptor fd(
            ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kPrivateMode));
        if (!fd.IsOpen()) {
            return ErrnoFailure("cannot create the file");
        }
        created = true;
        if (::fchmod(fd.get(), kPrivateMode) != 0) {
            ::unlink(target.c_str());
            return ErrnoFailure("cannot make the file private");
        }
    }
    std::string text = text_;
    SetProfileValue(text, kSettingsSection, kQueryTimeoutKey, std::to_string(values_.queryTimeoutSeconds));
    SetProfileValue(text, kSettingsSection, kSkipDeadServicesKey, values_.skipDeadServices ? "1" : "0");
    if (!values_.keepHistory || PrivateProfile::Parse(text_).Find(kSettingsSection, kHistoryKey)) {
        SetProfileValue(text, kSettingsSection, kHistoryKey, values_.keepHistory ? "1" : "0");
    }
    const Settings defaults;
    if (hadParallelKeys_ || values_.jobs != defaults.jobs || values_.perService != defaults.perService ||
        values_.gapMs != defaults.gapMs) {
        SetProfileValue(text, kSettingsSection, kJobsKey, std::to_string(values_.jobs));
        SetProfileValue(text, kSettingsSection, kPerServiceKey, std::to_string(values_.perService));
        SetProfileValue(text, kSettingsSection, kGapMsKey,
                        values_.gapMs ? std::to_string(*values_.gapMs) : "");
    }
    // The optional keys: written when set, or kept up to date where the file has them.
    if (present_.sources || !sources_.sources.empty()) {
        SetProfileValue(text, kSettingsSection, kSourcesKey, SourceListText(sources_.sources));
    }
    if (present_.openPageRankKey || !sources_.openPageRankKey.empty()) {
        SetProfileValue(text, kSettingsSection, kOpenPageRankKeyKey, sources_.openPageRankKey);
    }
    if (present_.trancoUrl || !sources_.trancoUrl.empty()) {
        SetProfileValue(text, kSettingsSection, InfoOf(SourceId::Tranco).urlSettingKey, sources_.trancoUrl);
    }
    if (present_.majesticUrl || !sources_.majesticUrl.empty()) {
        SetProfileValue(text, kSettingsSection, InfoOf(SourceId::Majestic).urlSettingKey,
                        sources_.majesticUrl);
    }
    FileWriteResult result = WriteFileAtomically(target, text);
    if (!result.ok && created) {
        ::unlink(target.c_str());
    }
    return result;
}

} // namespace ranq
