/*
 * Builds or rebuilds a rank list's index in the cache directory. UpdateList takes the list from a
 * local file, or downloads it into a TemporaryFile. It dates the list by the file's modification
 * day or the Last-Modified header. It then streams the lines through ReadListLines, ListLineParser
 * and RankIndexBuilder and writes the index. Every failure returns an error that also says whether
 * a list already in use is kept.
 */
#include "checks/sources/list_update.h"

#include "checks/sources/list_download.h"
#include "checks/sources/list_file.h"
#include "checks/sources/list_lines.h"
#include "checks/sources/source_cache.h"
#include "util/abort_signal.h"
#include "util/file_descriptor.h"
#include "util/file_helpers.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ranq {
namespace {

// Removes a temporary file when its owner goes.
class TemporaryFile {
public:
    // Creates "<directory>/.<stem>-XXXXXX" with mode 0600.
    TemporaryFile(const std::string& directory, const std::string& stem) {
        // The leading dot hides the file from plain listings. mkstemp replaces the six Xs and
        // creates the file opened read-write.
        std::string pattern = directory + "/." + stem + "-XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        // An empty path_ marks failure: callers check path() and read error(), and the destructor
        // then unlinks nothing.
        if (fd >= 0) {
            fd_.Reset(fd);
            path_ = std::move(pattern);
        } else {
            error_ = std::strerror(errno);
        }
    }
    // Runs on every return from UpdateList, so a downloaded list does not stay behind in the cache
    // directory.
    ~TemporaryFile() {
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
    }
    // A copy would unlink the same path a second time.
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    [[nodiscard]] int fd() const { return fd_.get(); }
    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] const std::string& error() const { return error_; }

private:
    FileDescriptor fd_;
    std::string path_;
    std::string error_;
};

std::int64_t SystemSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// An address as the index and messages show it: without a user name and password.
std::string ShownAddress(const std::string& url) {
    const std::size_t scheme = url.find("://");
    const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t end = url.find_first_of("/?#", start);
    const std::size_t at = url.rfind('@', end == std::string::npos ? url.size() : end);
    if (at == std::string::npos || at < start) {
        return url;
    }
    return url.substr(0, start) + url.substr(at + 1);
}

} // namespace

// Commas go before every index whose distance from the end is a multiple of three. 1234567 has 7
// digits, so commas go before indexes 1 and 4, giving "1,234,567".
std::string WithThousands(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            grouped += ',';
        }
        grouped += digits[i];
    }
    return grouped;
}

// gmtime_r gives the UTC day; a time it cannot convert yields an empty string.
std::string DayOfTime(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (::gmtime_r(&time, &parts) == nullptr) {
        return {};
    }
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%04d-%02d-%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday);
    return text.data();
}

// Token order does not matter. A token containing ':' (the time) is skipped. A four-digit number
// is the year, the first number of one or two digits is the day, and a later two-digit number is
// the year, 70 to 99 as 19xx and the rest as 20xx. The first word whose first three letters name a
// month sets the month, so weekday and zone names are passed over.
std::string DayOfHttpDate(std::string_view text) {
    static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
    int day = 0;
    int month = 0;
    int year = 0;
    while (!text.empty()) {
        const std::size_t start = text.find_first_not_of(" ,-\t");
        if (start == std::string_view::npos) {
            break;
        }
        text.remove_prefix(start);
        const std::size_t end = text.find_first_of(" ,-\t");
        const std::string_view token = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end);
        if (token.find(':') != std::string_view::npos) {
            continue;
        }
        if (token.find_first_not_of("0123456789") == std::string_view::npos) {
            const int value = token.size() <= 4 ? std::atoi(std::string(token).c_str()) : -1;
            if (token.size() == 4 && year == 0) {
                year = value;
            } else if (token.size() <= 2 && day == 0) {
                day = value;
            } else if (token.size() == 2 && year == 0) {
                year = value + (value >= 70 ? 1900 : 2000);
            }
            continue;
        }
        if (token.size() >= 3 && month == 0) {
            std::string name(token.substr(0, 3));
            for (char& c : name) {
                c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            }
            for (std::size_t m = 0; m < kMonths.size(); ++m) {
                if (name == kMonths[m]) {
                    month = static_cast<int>(m) + 1;
                }
            }
        }
    }
    // An empty result makes UpdateList fall back to the current day.
    if (day < 1 || day > 31 || month == 0 || year < 1970 || year > 9999) {
        return {};
    }
    std::array<char, 32> out{};
    std::snprintf(out.data(), out.size(), "%04d-%02d-%02d", year, month, day);
    return out.data();
}

std::optional<RankListInfo> InstalledList(const std::string& cacheDirectory, SourceId list,
                                          std::string& error) {
    if (cacheDirectory.empty()) {
        error = "no cache directory (neither XDG_CACHE_HOME nor HOME is set)";
        return std::nullopt;
    }
    const std::string path = IndexPathOf(cacheDirectory, list);
    if (!FileExists(path)) {
        error = "not downloaded yet";
        return std::nullopt;
    }
    std::optional<RankIndex> index = RankIndex::Open(path, ListFieldCount(list), error);
    if (!index) {
        return std::nullopt;
    }
    return index->Info();
}

ListUpdateResult UpdateList(const ListUpdateRequest& request) {
    ListUpdateResult result;
    const SourceInfo& source = InfoOf(request.list);
    const std::string title(source.title);
    if (source.kind != SourceKind::List) {
        result.error = title + " is not a list; there is nothing to update";
        return result;
    }
    std::string ignored;
    // This comes first so that every later error can say whether the old list stays; the reason it
    // might not exist is not needed.
    const bool hadList = InstalledList(request.cacheDirectory, request.list, ignored).has_value();
    const std::string keeping = hadList ? "; the list in use stays as it was" : "";
    if (request.cacheDirectory.empty()) {
        result.error = "no place for the lists: set XDG_CACHE_HOME or HOME";
        return result;
    }
    // The outcome of CreateDirectoryPath is judged only by DirectoryExists afterwards.
    CreateDirectoryPath(request.cacheDirectory);
    if (!DirectoryExists(request.cacheDirectory)) {
        result.error = "cannot create the directory " + request.cacheDirectory;
        return result;
    }
    const auto now = request.clock ? request.clock : std::function<std::int64_t()>(SystemSeconds);

    RankListInfo info;
    info.source = std::string(source.name);
    std::string listPath;
    // download lives until UpdateList returns. The temporary file therefore stays in place while
    // ReadListLines reopens it by path, and it is removed on return.
    std::optional<TemporaryFile> download;
    if (request.fromFile) {
        listPath = *request.fromFile;
        struct stat status {};
        if (::stat(listPath.c_str(), &status) != 0) {
            result.error = "cannot read " + listPath + ": " + std::strerror(errno) + keeping;
            return result;
        }
        info.listDate = DayOfTime(status.st_mtime);
        info.origin = listPath;
    } else {
        download.emplace(request.cacheDirectory, std::string(source.name) + ".download");
        if (download->path().empty()) {
            result.error = "cannot create a file in " + request.cacheDirectory + ": " + download->error();
            return result;
        }
        DownloadOptions options;
        options.abort = request.abort;
        if (request.progress) {
            options.progress = [&request](const DownloadProgress& progress) {
                request.progress({UpdateStage::Downloading, progress.received, progress.total});
            };
        }
        const DownloadResult fetched = DownloadToFile(request.url, download->fd(), options);
        if (!fetched.ok) {
            result.error = "cannot download the " + title + " list from " + ShownAddress(request.url) + ": " +
                           fetched.error + keeping;
            return result;
        }
        listPath = download->path();
        info.listDate = DayOfHttpDate(fetched.lastModified);
        if (info.listDate.empty()) {
            info.listDate = DayOfTime(now());
        }
        info.origin = ShownAddress(request.url);
    }

    RankIndexBuilder builder(ListFieldCount(request.list));
    ListLineParser parser(request.list);
    ListEntry entry;
    bool full = false;
    // The same entry is reused for every line. A domain the builder refuses sets full and stops
    // the read. Odd lines are counted for the messages.
    const ListLineSink sink = [&](std::string_view line, bool complete) {
        switch (parser.Parse(line, complete, entry)) {
        case LineKind::Entry:
            if (!builder.Add(entry.domain, entry.fields)) {
                full = true;
                return false;
            }
            break;
        case LineKind::Odd:
            ++info.skippedLines;
            break;
        case LineKind::Header:
        case LineKind::Blank:
            break;
        }
        return true;
    };
    ListReadProgress progress;
    if (request.progress) {
        progress = [&request](std::uint64_t done, std::uint64_t total) {
            request.progress({UpdateStage::Indexing, done, total});
        };
    }
    const ListFileRead read = ReadListLines(listPath, sink, progress, request.abort.get());
    const std::string what = request.fromFile ? listPath : "the downloaded " + title + " list";
    // full is checked before read.ok because the stop it caused also leaves read not ok, with an
    // empty error. Checking it first gives the specific message.
    if (full) {
        result.error = what + " holds more than " + WithThousands(RankIndexBuilder::kMaxEntries) +
                       " domains, more than any rank list" + keeping;
        return result;
    }
    if (!read.ok) {
        result.error = "cannot read " + what + ": " + read.error + keeping;
        return result;
    }
    // A file that reads without error but yields no entry is refused, so the index already in use
    // is not replaced.
    if (builder.size() == 0) {
        result.error = what + " holds no line of a " + title + " list (" + WithThousands(info.skippedLines) +
                       " lines skipped)" + keeping;
        return result;
    }
    // Checked again: ReadListLines looks at the abort only before each read, so an abort raised
    // after the last chunk would go unnoticed.
    if (request.abort && request.abort->Aborted()) {
        result.error = "stopped" + keeping;
        return result;
    }
    // indexedAt comes from the same clock as the fallback list date.
    info.indexedAt = now();
    std::string error;
    if (!builder.Write(IndexPathOf(request.cacheDirectory, request.list), info, error)) {
        result.error = error + keeping;
        return result;
    }
    result.ok = true;
    result.info = std::move(info);
    return result;
}

} // namespace ranq
