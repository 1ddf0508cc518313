/*
 * Runs "ranq-cli sources". RunSourcesCommand answers a help flag found anywhere in the arguments;
 * otherwise it passes them to Parse, and the resulting options choose List or Update. List reads
 * the chosen store's settings and prints each source's columns and whether it is enabled, followed
 * by either the installed list and its address or where the Open PageRank key comes from and the
 * endpoint. Update fetches each named list in turn under one shared AbortSignal that the
 * SignalWatcher raises on a signal. On a terminal it draws a ProgressLine, and after each list it
 * prints a summary line.
 */
#include "cli/sources_command.h"

#include "app/settings.h"
#include "app/store_location.h"
#include "checks/service_hosts.h"
#include "checks/sources/list_update.h"
#include "checks/sources/open_pagerank.h"
#include "checks/sources/source_cache.h"
#include "cli/exit_status.h"
#include "cli/signal_watcher.h"
#include "util/abort_signal.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <unistd.h>

namespace ranq::cli {
namespace {

// Bytes as mebibytes with one decimal, e.g. 1572864 bytes gives "1.5".
std::string MiB(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

// Seconds since the epoch as local "YYYY-MM-DD HH:MM"; if localtime_r fails, the text stays empty.
std::string LocalTime(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char text[32] = "";
    if (::localtime_r(&time, &parts) != nullptr) {
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
    }
    return text;
}

// One progress line on a terminal: "Tranco: downloading [#####.......] 41% 9.2 of 22.5 MiB".
class ProgressLine {
public:
    explicit ProgressLine(std::FILE* out) : out_(out) {}
    // The leading \r and the trailing \x1b[K make each call overwrite the same terminal line and
    // clear any leftover of a longer earlier one. With a known total it draws a 24-cell bar: e.g.
    // 11 MiB done of 22 gives 11*24/22 = 12 filled cells and 50%.
    void Show(const std::string& title, const UpdateProgress& progress) {
        if (out_ == nullptr) {
            return;
        }
        const bool downloading = progress.stage == UpdateStage::Downloading;
        std::string line = "\r" + title + (downloading ? ": downloading " : ": indexing ");
        if (progress.total > 0) {
            // Clamped so that neither the bar nor the percent can run past its full value.
            const std::uint64_t done = std::min(progress.done, progress.total);
            constexpr int kBar = 24;
            const auto filled = static_cast<std::size_t>(done * kBar / progress.total);
            const int percent = static_cast<int>(done * 100 / progress.total);
            // Redrawing for every piece would only slow a fast download down.
            if (percent == lastPercent_ && progress.stage == lastStage_) {
                return;
            }
            // Remembered so that only a change of whole percent or of stage redraws the line.
            lastPercent_ = percent;
            lastStage_ = progress.stage;
            line.append(1, '[').append(filled, '#').append(kBar - filled, '.').append("] ");
            line.append(std::to_string(percent)).append("% ").append(MiB(done));
            line.append(" of ").append(MiB(progress.total)).append(" MiB");
        } else {
            // With no total, only the amount so far is shown, and every call redraws.
            line += MiB(progress.done) + " MiB";
        }
        std::fputs((line + "\x1b[K").c_str(), out_);
        std::fflush(out_);
        shown_ = true;
    }
    // Erases the line only if one was drawn, so quiet or non-terminal runs print nothing.
    // Resetting lastPercent_ makes the next list's first step draw even at the same percent.
    void End() {
        if (out_ != nullptr && shown_) {
            std::fputs("\r\x1b[K", out_);
            std::fflush(out_);
            shown_ = false;
        }
        lastPercent_ = -1;
    }

private:
    // Null when no progress is to be shown; Show then returns at once.
    std::FILE* out_;
    bool shown_ = false;
    int lastPercent_ = -1;
    UpdateStage lastStage_ = UpdateStage::Downloading;
};

// action is "list" or "update"; names holds each list at most once, in the order given.
struct SourcesOptions {
    std::string action = "list";
    std::vector<SourceId> names;
    std::optional<std::string> fromFile;
    std::optional<std::string> storeFile;
    bool quiet = false;
};

// args[0] is "sources", and an action counts only right after it. Long options take "--opt=value"
// or "--opt value", e.g. "--store=a.db" and "--store a.db" set the same field. On any error it
// fills error and returns nullopt.
std::optional<SourcesOptions> Parse(const std::vector<std::string>& args, std::string& error) {
    SourcesOptions options;
    std::size_t i = 1;
    if (i < args.size() && (args[i] == "list" || args[i] == "update")) {
        options.action = args[i++];
    }
    for (; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> value;
        // Only arguments starting with "--" are split at '=', so a bare word containing '=' is
        // taken whole as a name.
        if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        if (arg == "--from" || arg == "--store") {
            // The next argument is taken as the value even if it starts with '-', so "--from -q"
            // reads a file named -q.
            if (!value && i + 1 < args.size()) {
                value = args[++i];
            }
            if (!value || value->empty()) {
                error = arg + " needs a value";
                return std::nullopt;
            }
            (arg == "--from" ? options.fromFile : options.storeFile) = *value;
        } else if ((arg == "-q" || arg == "--quiet") && !value) {
            options.quiet = true;
        } else if (!arg.starts_with("-")) {
            const std::optional<SourceId> id = SourceFromName(arg);
            if (!id) {
                error = "no source is called " + arg + " (there are " + SourceNamesText() + ")";
                return std::nullopt;
            }
            if (options.action != "update") {
                error = "a source is named only after \"update\"";
                return std::nullopt;
            }
            if (InfoOf(*id).kind != SourceKind::List) {
                error = std::string(InfoOf(*id).title) + " is asked at each run; it has no list to update";
                return std::nullopt;
            }
            // Duplicates are dropped, so "update tranco tranco" fetches once.
            if (std::ranges::find(options.names, *id) == options.names.end()) {
                options.names.push_back(*id);
            }
        } else {
            error = "unknown option " + arg;
            return std::nullopt;
        }
    }
    // The check runs before the empty name list is filled in below, so --from with no name is
    // refused.
    if (options.fromFile && (options.action != "update" || options.names.size() != 1)) {
        error = "--from goes with \"update\" and one list's name: ranq-cli sources update tranco --from FILE";
        return std::nullopt;
    }
    // "update" with no names means every list source, in AllSources order.
    if (options.action == "update" && options.names.empty()) {
        for (const SourceInfo& info : AllSources()) {
            if (info.kind == SourceKind::List) {
                options.names.push_back(info.id);
            }
        }
    }
    return options;
}

// An empty settings path gives default settings rather than an error, and load warnings are
// reported without stopping the command.
SettingsFile LoadSettings(const std::optional<std::string>& storeFile) {
    const std::string storePath = ResolveStorePath(CurrentStoreLocationInputs(storeFile));
    const std::string settingsPath = CurrentSettingsPath(storePath);
    SettingsFile settings = settingsPath.empty() ? SettingsFile() : SettingsFile::Load(settingsPath);
    for (const std::string& warning : settings.Warnings()) {
        Error(warning);
    }
    return settings;
}

int List(const SourcesOptions& options) {
    const SettingsFile settings = LoadSettings(options.storeFile);
    const SourceSettingsValues& values = settings.SourceValues();
    const std::string cache = CurrentSourceCacheDirectory();
    for (const SourceInfo& info : AllSources()) {
        const bool enabled = std::ranges::find(values.sources, info.id) != values.sources.end();
        std::string columns;
        for (const FigureColumn& column : info.columns) {
            columns += (columns.empty() ? "" : ", ") + std::string(column.heading);
        }
        std::printf("%s (%s): %s; %s\n", std::string(info.name).c_str(), std::string(info.title).c_str(),
                    columns.c_str(), enabled ? "enabled" : "not enabled");
        if (info.kind == SourceKind::List) {
            std::string error;
            // When no list is installed, error says why, and the line pairs that reason with the
            // command that fetches the list.
            const std::optional<RankListInfo> list = InstalledList(cache, info.id, error);
            if (list) {
                std::printf("  list of %s, %s domains, indexed %s from %s\n", list->listDate.c_str(),
                            WithThousands(list->entries).c_str(), LocalTime(list->indexedAt).c_str(),
                            list->origin.c_str());
            } else {
                std::printf("  no list: %s (ranq-cli sources update %s)\n", error.c_str(),
                            std::string(info.name).c_str());
            }
            std::printf("  downloaded from %s\n", ListUrlOf(values, info.id).c_str());
        } else {
            // The key is never printed, only where it comes from.
            const char* variable = std::getenv("RANQ_OPENPAGERANK_KEY");
            // fromVariable only chooses the words printed; an empty variable counts as unset. If
            // the key has a problem, the problem text is printed instead.
            const bool fromVariable = variable != nullptr && *variable != '\0';
            const std::string key = CurrentOpenPageRankKey(values);
            const std::string problem = OpenPageRankKeyProblem(key);
            std::printf("  key: %s\n", problem.empty() ? (fromVariable ? "set by RANQ_OPENPAGERANK_KEY"
                                                                       : "set in the settings")
                                                       : problem.c_str());
            std::printf("  asked at %s\n",
                        OpenPageRankEndpoint(ServiceHosts::FromEnvironment().openPageRank).c_str());
        }
    }
    // Missing lists or keys are reported but leave the status at done.
    return kExitDone;
}

int Update(const SourcesOptions& options) {
    const SettingsFile settings = LoadSettings(options.storeFile);
    const std::string cache = CurrentSourceCacheDirectory();
    // Checked before the watcher exists, so a missing cache location fails at once.
    if (cache.empty()) {
        Error("no place for the lists: set XDG_CACHE_HOME or HOME");
        return kExitFailed;
    }
    auto abort = std::make_shared<AbortSignal>();
    // Ctrl+C, a kill or a closed terminal stop the update, and the lists in use stay as they were.
    SignalWatcher signals;
    // The callback runs on the watcher's thread and only raises the shared flag. UpdateList sees
    // it through request.abort, and this loop checks it between lists. It captures abort by
    // reference; signals is declared later, so it is destroyed, and its thread joined, before
    // abort.
    signals.Watch([&abort] { abort->Abort(); });
    // The bar goes only to a terminal on stderr, and never under -q.
    ProgressLine progress(!options.quiet && ::isatty(STDERR_FILENO) != 0 ? stderr : nullptr);
    int status = kExitDone;
    for (const SourceId id : options.names) {
        // A stop that comes between lists skips the rest.
        if (abort->Aborted()) {
            break;
        }
        const std::string title(InfoOf(id).title);
        ListUpdateRequest request;
        request.list = id;
        request.cacheDirectory = cache;
        request.url = ListUrlOf(settings.SourceValues(), id);
        if (options.fromFile) {
            std::error_code ignored;
            // If the path cannot be made absolute, the path is used as given.
            const std::filesystem::path absolute = std::filesystem::absolute(*options.fromFile, ignored);
            request.fromFile = absolute.empty() ? *options.fromFile : absolute.string();
        }
        request.abort = abort;
        // title and progress outlive the UpdateList call that uses this callback.
        request.progress = [&progress, &title](const UpdateProgress& step) { progress.Show(title, step); };
        const ListUpdateResult result = UpdateList(request);
        // Runs after every list, failed or not, so an error message never lands on the progress
        // line.
        progress.End();
        if (!result.ok && abort->Aborted()) {
            break; // the stop is told once, below
        }
        // A failed list sets the status to failed, but the remaining lists are still tried.
        if (!result.ok) {
            Error(result.error);
            status = kExitFailed;
            continue;
        }
        if (!options.quiet) {
            std::string skipped;
            if (result.info.skippedLines > 0) {
                skipped = " (" + WithThousands(result.info.skippedLines) + " lines skipped)";
            }
            std::printf("%s: list of %s, %s domains%s\n", title.c_str(), result.info.listDate.c_str(),
                        WithThousands(result.info.entries).c_str(), skipped.c_str());
            std::fflush(stdout);
        }
    }
    // A signal decides the status even if every list had finished, and it overrides a failure: the
    // hang-up status after SIGHUP, otherwise the interrupted one.
    if (signals.Interrupted()) {
        Error("interrupted; the lists in use stay as they were");
        return signals.InterruptedStatus();
    }
    return status;
}

} // namespace

bool IsSourcesCommand(const std::vector<std::string>& args) {
    return !args.empty() && args.front() == "sources";
}

// Help wins wherever it stands after "sources", e.g. "sources --bogus -h" prints the usage and
// returns done rather than a usage error.
int RunSourcesCommand(const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::fputs(SourcesUsageText().c_str(), stdout);
            return kExitDone;
        }
    }
    std::string error;
    const std::optional<SourcesOptions> options = Parse(args, error);
    if (!options) {
        // The message and the full usage go to stderr, with the usage status.
        std::fprintf(stderr, "ranq-cli: %s\n\n%s", error.c_str(), SourcesUsageText().c_str());
        return kExitUsage;
    }
    // Every action but "update" lists, including the default.
    return options->action == "update" ? Update(*options) : List(*options);
}

std::string SourcesUsageText() {
    return "Usage: ranq-cli sources [list] [--store FILE]\n"
           "       ranq-cli sources update [NAME...] [--from FILE] [--store FILE] [-q]\n"
           "Shows the figure sources, or downloads and indexes their rank lists.\n"
           "\n"
           "  list                 each source's figures, whether it is enabled, its list's date and size\n"
           "                       (the default)\n"
           "  update [NAME...]     download the named lists (tranco, majestic; all lists when none is\n"
           "                       named) and index them in $XDG_CACHE_HOME/RANQ (default ~/.cache/RANQ);\n"
           "                       a download that fails leaves the list in use as it was\n"
           "  --from FILE          take the list from FILE (its CSV, or the zip it comes in) instead of\n"
           "                       downloading it; goes with one NAME\n"
           "  --store FILE         the result store whose settings file names the download addresses\n"
           "  -q, --quiet          no progress bar and no summary\n"
           "\n"
           "Exit status: 0 done, 1 a list could not be downloaded, read or indexed, 2 wrong usage,\n"
           "130 stopped by Ctrl+C.\n";
}

} // namespace ranq::cli
