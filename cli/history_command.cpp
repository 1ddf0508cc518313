/*
 * Implements "ranq-cli history". ParseHistoryCommandLine turns the arguments into one action:
 * help, one address, all records, or prune. RunHistoryCommand finds the history file from the
 * resolved store path, opens it read-only, and dispatches. A missing file is not an error: the
 * action gets a null database and reports an empty result. ShowAddress prints records as JSON, CSV
 * or a table with trend lines. ExportAll streams every record through OutputFile, which replaces a
 * regular file only after the whole output was written. Prune deletes records older than a number
 * of days.
 */
#include "cli/history_command.h"

#include "app/history_db.h"
#include "app/history_format.h"
#include "app/history_location.h"
#include "app/history_series.h"
#include "app/history_writer.h"
#include "app/store_location.h"
#include "app/utf8_to_gbk.h"
#include "cli/argument_walk.h"
#include "cli/console_ui.h"
#include "cli/exit_status.h"
#include "util/file_descriptor.h"
#include "util/file_helpers.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace ranq::cli {
namespace {

// One day in HistoryTime units, which this product takes to be milliseconds.
constexpr HistoryTime kDay = 24LL * 3600 * 1000;
// The widest trend line of a column, in characters.
constexpr std::size_t kTrendWidth = 24;

void Say(std::FILE* err, const std::string& text) {
    std::fprintf(err, "ranq-cli: %s\n", text.c_str());
}

void Write(std::FILE* out, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), out);
}

// Five digits at most, so std::stoi cannot overflow; 0 is accepted and makes the cutoff the
// present moment.
std::optional<int> Days(const std::string& text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const int value = std::stoi(text);
    return value <= kMaxPruneDays ? std::optional<int>(value) : std::nullopt;
}

// Control characters would move the cursor; the table shows them as '?'.
std::string Printable(std::string text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = '?';
        }
    }
    return text;
}

// A file written from start to end: a regular file (or none) is replaced as the store is (a temporary
// file beside it, flushed to disk, renamed over it), so a failure leaves the previous file whole; "-" is
// stdout; a device or a pipe is written in place.
class OutputFile {
public:
    OutputFile(const std::optional<std::string>& path, std::FILE* standardOut) {
        // With no path or "-", the given stream is used and nothing is owned or replaced.
        if (!path || *path == "-") {
            stream_ = standardOut;
            return;
        }
        target_ = *path;
        struct stat info {};
        // An existing file that is not regular, such as a device or a pipe, is written in place
        // because it cannot be renamed over; a directory is refused; a path that does not exist
        // yet goes the temporary-file way below.
        if (::stat(target_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            if (S_ISDIR(info.st_mode)) {
                error_ = "is a directory";
                return;
            }
            stream_ = std::fopen(target_.c_str(), "wb");
            owned_ = stream_ != nullptr;
            if (!owned_) {
                error_ = std::strerror(errno);
            }
            return;
        }
        // The process id keeps concurrent runs apart; the name extends the target's path, so the
        // temporary sits in the same directory and the rename stays on one file system.
        temporary_ = target_ + ".tmp-" + std::to_string(::getpid());
        const int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        // When fdopen fails the descriptor is closed here; on success the FILE owns it.
        if (fd < 0 || (stream_ = ::fdopen(fd, "wb")) == nullptr) {
            error_ = std::strerror(errno);
            if (fd >= 0) {
                ::close(fd);
            }
            temporary_.clear();
            return;
        }
        owned_ = true;
    }
    // If Finish never ran or failed, the temporary is removed and the target keeps its previous
    // content.
    ~OutputFile() {
        if (owned_) {
            std::fclose(stream_);
        }
        if (!temporary_.empty()) {
            ::unlink(temporary_.c_str());
        }
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    [[nodiscard]] std::FILE* Stream() const { return stream_; }
    [[nodiscard]] const std::string& Error() const { return error_; }

    // Flushes, and puts a replacement in place. False, with Error() set, when anything failed.
    bool Finish() {
        if (!error_.empty()) {
            return false;
        }
        if (std::fflush(stream_) != 0 || std::ferror(stream_) != 0) {
            // errno may be 0 when the stream's error flag was set by an earlier write; EIO is
            // reported then.
            error_ = std::strerror(errno != 0 ? errno : EIO);
            return false;
        }
        if (temporary_.empty()) {
            return true;
        }
        // The data reaches the disk before the rename, so the target is either the old file or the
        // whole new one.
        const bool synced = ::fsync(::fileno(stream_)) == 0;
        const int closed = std::fclose(stream_);
        // The stream is closed even when fsync failed, so the destructor never closes it twice.
        owned_ = false;
        if (!synced || closed != 0 || ::rename(temporary_.c_str(), target_.c_str()) != 0) {
            error_ = std::strerror(errno);
            return false;
        }
        // The temporary name is gone after the rename; clearing it keeps the destructor from
        // unlinking that path.
        temporary_.clear();
        // Syncing the directory makes the rename itself durable; failing to open or sync it is
        // ignored, since the new file is already in place.
        const FileDescriptor directory(
            ::open(ContainingDirectory(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (directory.IsOpen()) {
            ::fsync(directory.get());
        }
        return true;
    }

private:
    std::FILE* stream_ = nullptr;
    bool owned_ = false;
    std::string target_;
    std::string temporary_;
    std::string error_;
};

// One check of the address: its figures by column.
struct CheckLine {
    HistoryTime time = 0;
    // Pointers into the caller's record vector, valid only while that vector lives unchanged.
    std::map<int, const HistoryRecord*> figures;
};

// "▁" to "█": eight levels.
constexpr std::array<std::string_view, 8> kBlocks = {"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};

// A trend line of at most width characters over the checks, oldest at the left: each character stands
// for a run of checks and shows the last number among them, on a logarithmic scale for counts; a blank
// where none of them gave a number.
std::string Trend(const std::vector<CheckLine>& checks, int column, bool logarithmic, std::size_t width) {
    // Negative values count as 0; log10(v + 1) maps 0 to 0, 9 to 1 and 99 to 2, so counts of very
    // different sizes fit one line.
    const auto level = [logarithmic](std::int64_t value) {
        const double v = static_cast<double>(std::max<std::int64_t>(value, 0));
        return logarithmic ? std::log10(v + 1) : v;
    };
    const std::size_t n = checks.size();
    const std::size_t cells = std::min(n, width);
    std::vector<std::optional<double>> values(cells);
    for (std::size_t cell = 0; cell < cells; ++cell) {
        // Integer division spreads n checks evenly over the cells: with 50 checks in 24 cells,
        // cell 0 covers checks 0 and 1, cell 1 covers 2 and 3, and runs are 2 or 3 long; with n at
        // most width, each cell is one check.
        const std::size_t begin = cell * n / cells;
        const std::size_t end = (cell + 1) * n / cells;
        for (std::size_t i = begin; i < end; ++i) {
            const auto found = checks[i].figures.find(column);
            // Later checks overwrite earlier ones, so the run's last number wins; a record without
            // a number leaves the cell as it was.
            if (found != checks[i].figures.end() && found->second->value) {
                values[cell] = level(*found->second->value);
            }
        }
    }
    double low = INFINITY;
    double high = -INFINITY;
    for (const std::optional<double>& v : values) {
        if (v) {
            low = std::min(low, *v);
            high = std::max(high, *v);
        }
    }
    std::string line;
    for (const std::optional<double>& v : values) {
        if (!v) {
            line += ' ';
            continue;
        }
        // Scaled between the line's lowest and highest values onto 0 to 7, e.g. low 1, high 3, v 2
        // gives lround(3.5) = 4, "▅"; a flat line or a single value uses level 3.
        const std::size_t index =
            high > low ? static_cast<std::size_t>(std::lround((*v - low) / (high - low) * 7)) : 3;
        line += kBlocks[std::min<std::size_t>(index, 7)];
    }
    // A line without any number trims to empty.
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    return line;
}

// Needs at least one record, since the header reads the first and last check; records of one time
// form one check only when adjacent, so they must come ordered by time.
void PrintTable(std::FILE* out, const std::string& address, const std::vector<HistoryRecord>& records) {
    std::vector<CheckLine> checks;
    std::vector<int> columns;
    for (const HistoryRecord& record : records) {
        if (checks.empty() || checks.back().time != record.time) {
            checks.push_back({record.time, {}});
        }
        checks.back().figures[record.column] = &record;
        if (std::find(columns.begin(), columns.end(), record.column) == columns.end()) {
            columns.push_back(record.column);
        }
    }
    // Columns are sorted by number, whatever order they first appear in.
    std::sort(columns.begin(), columns.end());
    const std::size_t count = checks.size();
    Write(out, Printable(address) + ": " + std::to_string(count) + (count == 1 ? " check" : " checks") +
                   ", " + FormatHistoryMinute(checks.front().time) + " to " +
                   FormatHistoryMinute(checks.back().time) + " UTC\n\n");

    // The table: a time column, one column per figure, and the trend line under each figure.
    const std::vector<FigureSeries> series = BuildFigureSeries(records);
    const std::string timeHeading = "Time (UTC)";
    const std::string trendHeading = "Trend";
    std::vector<std::string> headings;
    std::vector<std::string> trends;
    std::vector<std::size_t> widths;
    for (const int column : columns) {
        headings.push_back(HistoryFigureHeading(column));
        const auto line = std::find_if(series.begin(), series.end(),
                                       [column](const FigureSeries& s) { return s.column == column; });
        trends.push_back(line == series.end() ? std::string()
                                              : Trend(checks, column, line->logarithmic, kTrendWidth));
        // Starts each width from the heading and the trend line; the loop below widens it for the
        // cells.
        widths.push_back(std::max(DisplayWidth(headings.back()), DisplayWidth(trends.back())));
    }
    const auto cellText = [](const CheckLine& check, int column) -> std::string {
        const auto found = check.figures.find(column);
        if (found == check.figures.end()) {
            return {};
        }
        const HistoryRecord& record = *found->second;
        // A failed figure shows "-" even when its record holds text.
        return IsFailure(record.outcome) ? "-" : Printable(record.text);
    };
    for (const CheckLine& check : checks) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            widths[c] = std::max(widths[c], DisplayWidth(cellText(check, columns[c])));
        }
    }
    // At least 16 columns for the time, more if the heading were longer.
    const std::size_t timeWidth = std::max<std::size_t>(16, timeHeading.size());
    std::string line;
    const auto emit = [&](const std::string& first, const auto& cell) {
        line = first;
        line.append(timeWidth - DisplayWidth(first) + 2, ' ');
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const std::string text = cell(c);
            line += text;
            line.append(widths[c] - DisplayWidth(text) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        line += '\n';
        Write(out, line);
    };
    emit(timeHeading, [&](std::size_t c) { return headings[c]; });
    for (const CheckLine& check : checks) {
        emit(FormatHistoryMinute(check.time), [&](std::size_t c) { return cellText(check, columns[c]); });
    }
    emit(trendHeading, [&](std::size_t c) { return trends[c]; });
}

// The records of one address (all its spellings), from `since` on.
int ShowAddress(HistoryDb* db, const HistoryOptions& options, HistoryTime since, const std::string& path,
                std::FILE* out, std::FILE* err) {
    std::string ansi;
    // ForAddress takes the address in GBK, so an address that does not convert is refused before
    // the database is asked.
    if (!Utf8ToGbk().Convert(options.address, ansi)) {
        Say(err, "the address is not UTF-8, or holds a character that GBK cannot hold");
        return kExitUsage;
    }
    std::vector<HistoryRecord> records;
    if (db != nullptr) {
        const HistoryStatus status = db->ForAddress(ansi, since, [&](const HistoryRecord& record) {
            // Returning true keeps the walk going through every record.
            records.push_back(record);
            return true;
        });
        if (!status.ok) {
            Say(err, status.error);
            return kExitFailed;
        }
    }
    // With no database each format prints its empty form: "[" and "]" lines, a lone CSV header, or
    // the sentence below.
    switch (options.format) {
    case HistoryOptions::Format::Json:
        Write(out, "[\n");
        for (std::size_t i = 0; i < records.size(); ++i) {
            Write(out, HistoryJson(records[i]) + (i + 1 < records.size() ? ",\n" : "\n"));
        }
        Write(out, "]\n");
        break;
    case HistoryOptions::Format::Csv:
        Write(out, HistoryCsvHeader());
        for (const HistoryRecord& record : records) {
            Write(out, HistoryCsvLine(record));
        }
        break;
    case HistoryOptions::Format::Table:
        if (records.empty()) {
            Write(out, "No history of " + Printable(options.address) +
                           (options.since ? " since " + *options.since : std::string()) + " in " + path +
                           (db == nullptr ? " (there is no such file yet)" : "") + ".\n");
        } else {
            // The heading uses the address as the first record stores it, which may differ in
            // letter case from what was typed.
            PrintTable(out, records.front().AddressUtf8(), records);
        }
        break;
    }
    std::fflush(out);
    return kExitDone;
}

int ExportAll(HistoryDb* db, const HistoryOptions& options, HistoryTime since, std::FILE* out,
              std::FILE* err) {
    // Opened before the database is read, so an unwritable target fails before any work.
    OutputFile file(options.output, out);
    if (file.Stream() == nullptr) {
        Say(err, "cannot write " + options.output.value_or("-") + ": " + file.Error());
        return kExitFailed;
    }
    const bool json = options.format == HistoryOptions::Format::Json;
    Write(file.Stream(), json ? std::string("[\n") : HistoryCsvHeader());
    bool first = true;
    if (db != nullptr) {
        std::string text;
        const HistoryStatus status = db->ForAll(since, [&](const HistoryRecord& record) {
            if (json) {
                // A comma goes before every record but the first, so the streamed JSON stays valid
                // without knowing the count beforehand.
                text = first ? "" : ",\n";
                text += HistoryJson(record);
            } else {
                text = HistoryCsvLine(record);
            }
            first = false;
            Write(file.Stream(), text);
            // A write error on the output returns false and stops the walk early.
            return std::ferror(file.Stream()) == 0;
        });
        if (!status.ok) {
            // On this early return the destructor removes a file's temporary, so the target is
            // untouched; what reached stdout stays there.
            Say(err, status.error + "; " + options.output.value_or("stdout") + " is incomplete");
            return kExitFailed;
        }
    }
    if (json) {
        // An export with no record is "[\n]\n"; otherwise the last record's line is ended before
        // the bracket.
        Write(file.Stream(), first ? "]\n" : "\n]\n");
    }
    if (!file.Finish()) {
        Say(err, "cannot write " + options.output.value_or("stdout") + ": " + file.Error());
        return kExitFailed;
    }
    return kExitDone;
}

int Prune(HistoryDb* db, const HistoryOptions& options, const std::string& path, std::FILE* out,
          std::FILE* err) {
    // Example: --prune 30 removes records older than now minus 30 days; --prune 0 removes
    // everything older than now.
    const HistoryTime before = HistoryNow() - options.pruneDays * kDay;
    if (db == nullptr) {
        Write(out, "No history file " + path + "; nothing to prune.\n");
        return kExitDone;
    }
    std::int64_t removed = 0;
    const HistoryStatus status = db->Prune(before, removed);
    if (!status.ok) {
        // Records may already have been removed when pruning fails partway, and the message
        // reports how many.
        Say(err, status.error + " (" + std::to_string(removed) + " records were removed before that)");
        return kExitFailed;
    }
    Write(out, "Removed " + std::to_string(removed) + (removed == 1 ? " record" : " records") +
                   " older than " + FormatHistoryTime(before) + " from " + path + ".\n");
    return kExitDone;
}

} // namespace

HistoryParse ParseHistoryCommandLine(const std::vector<std::string>& args) {
    HistoryOptions options;
    std::vector<std::string> positional;
    bool all = false;
    bool json = false;
    bool csv = false;
    std::optional<int> prune;
    ArgumentWalk walk(args);
    ArgumentWalk::Argument arg;
    while (walk.Next(arg)) {
        if (arg.positional) {
            positional.push_back(arg.text);
            continue;
        }
        const std::string& name = arg.name;
        const std::optional<std::string>& value = arg.value;
        const auto takeValue = [&walk, &arg] { return walk.TakeValue(arg); };
        if (name == "--help" || name == "-h") {
            options.action = HistoryOptions::Action::Help;
            // --help returns at once; later arguments are neither read nor checked.
            return {options, {}};
        }
        // A "=value" on these options is refused before they are handled.
        if (value && (name == "--all" || name == "--json" || name == "--csv")) {
            return {std::nullopt, name + " takes no value"};
        }
        if (name == "--all") {
            all = true;
        } else if (name == "--json") {
            json = true;
        } else if (name == "--csv") {
            csv = true;
        } else if (name == "--since") {
            const std::optional<std::string> v = takeValue();
            if (!v || !ParseHistoryTime(*v)) {
                return {std::nullopt,
                        "--since takes a date (YYYY-MM-DD) or a time (YYYY-MM-DDTHH:MM[:SS]), in UTC"};
            }
            options.since = *v;
        } else if (name == "--prune") {
            const std::optional<std::string> v = takeValue();
            prune = v ? Days(*v) : std::nullopt;
            if (!prune) {
                return {std::nullopt,
                        "--prune takes a whole number of days from 0 to " + std::to_string(kMaxPruneDays)};
            }
        } else if (name == "--store") {
            const std::optional<std::string> v = takeValue();
            if (!v || v->empty()) {
                return {std::nullopt, "--store takes a file name"};
            }
            options.storeFile = *v;
        } else {
            // Unlike the main command line, the message shows the name without its "=value".
            return {std::nullopt, "unknown option " + name};
        }
    }
    // Checked before --prune's own rules, so "--prune 1 --json --csv" reports this conflict first.
    if (json && csv) {
        return {std::nullopt, "--json and --csv exclude each other"};
    }
    options.format = json ? HistoryOptions::Format::Json
                          : (csv ? HistoryOptions::Format::Csv : HistoryOptions::Format::Table);
    if (prune) {
        // --prune combines only with --store.
        if (all || json || csv || options.since || !positional.empty()) {
            return {std::nullopt, "--prune takes no address, --all, --json, --csv or --since"};
        }
        options.action = HistoryOptions::Action::Prune;
        options.pruneDays = *prune;
        return {options, {}};
    }
    // With --all the single address position names the output file instead.
    if (all) {
        if (!json && !csv) {
            return {std::nullopt, "--all needs --csv or --json"};
        }
        if (positional.size() > 1) {
            return {std::nullopt, "--all takes at most one output file"};
        }
        options.action = HistoryOptions::Action::All;
        if (!positional.empty()) {
            options.output = positional.front();
        }
        return {options, {}};
    }
    // An empty address "" is refused like a missing one.
    if (positional.size() != 1 || positional.front().empty()) {
        return {std::nullopt, positional.empty() ? "history needs an address, --all or --prune"
                                                 : "history takes one address"};
    }
    options.address = positional.front();
    return {options, {}};
}

std::string HistoryUsageText() {
    return "Usage: ranq-cli history ADDRESS [--json|--csv] [--since DATE] [--store FILE]\n"
           "       ranq-cli history --all --csv|--json [FILE] [--since DATE] [--store FILE]\n"
           "       ranq-cli history --prune DAYS [--store FILE]\n"
           "\n"
           "Shows the figure history RANQ keeps of every check (RANQ-history.sqlite beside the result\n"
           "store, or the file RANQ_HISTORY names).\n"
           "\n"
           "  ADDRESS          one address's checks (letter case ignored), oldest first: a table with a\n"
           "                   trend line per figure, or with --json / --csv one record per figure\n"
           "  --all            every record of every address, as CSV or JSON, into FILE (default stdout)\n"
           "  --since DATE     only records from DATE on: YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS], in UTC\n"
           "  --prune DAYS     remove the records older than DAYS days\n"
           "  --store FILE     the history beside this result store\n"
           "  -h, --help       this text\n";
}

int RunHistoryCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    const HistoryParse parsed = ParseHistoryCommandLine(args);
    if (!parsed.options) {
        std::fprintf(err, "ranq-cli: %s\n\n%s", parsed.error.c_str(), HistoryUsageText().c_str());
        return kExitUsage;
    }
    const HistoryOptions& options = *parsed.options;
    if (options.action == HistoryOptions::Action::Help) {
        Write(out, HistoryUsageText());
        return kExitDone;
    }
    // The store is located as the main command locates it, and the history path derives from it;
    // an empty path means no place could be derived.
    const std::string storePath = ResolveStorePath(CurrentStoreLocationInputs(options.storeFile));
    const std::string path = CurrentHistoryPath(storePath);
    if (path.empty()) {
        Say(err, "no place for the history: set RANQ_HISTORY or use --store FILE");
        return kExitFailed;
    }
    // Reading never creates the file; pruning writes into an existing one only.
    HistoryOpen opened = HistoryDb::Open(path, {HistoryDb::Access::Read});
    if (opened.status == HistoryOpen::Status::Failed) {
        Say(err, opened.error);
        return kExitFailed;
    }
    // Any outcome other than Failed that brings no database leaves db null, and each action then
    // reports an empty history.
    HistoryDb* db = opened.db ? &*opened.db : nullptr;
    // The parser has already accepted the text, so the 0 here is only a fallback.
    const HistoryTime since = options.since ? ParseHistoryTime(*options.since).value_or(0) : 0;
    switch (options.action) {
    case HistoryOptions::Action::Address:
        return ShowAddress(db, options, since, path, out, err);
    case HistoryOptions::Action::All:
        return ExportAll(db, options, since, out, err);
    case HistoryOptions::Action::Prune:
        return Prune(db, options, path, out, err);
    // Help already returned above; the case is listed only so that every action appears in the
    // switch.
    case HistoryOptions::Action::Help:
        break;
    }
    return kExitDone;
}

} // namespace ranq::cli
