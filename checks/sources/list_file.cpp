/*
 * Turns a list file into a stream of lines for a ListLineSink. ReadListLines opens and checks the
 * path, then hands the descriptor to ReadZip when the first bytes mark a zip, or reads the file
 * itself. Both paths end in Pump, which reads fixed chunks, enforces the byte limit and the abort,
 * and feeds a LineSplitter that calls the sink once per line. The read lambdas set the result's
 * error before returning a negative count, which is how Pump learns of a failure.
 */
#include "checks/sources/list_file.h"

#include "checks/sources/list_lines.h"
#include "util/abort_signal.h"
#include "util/file_descriptor.h"

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace ranq {
namespace {

constexpr std::size_t kChunk = std::size_t{256} << 10;

// zip_discard closes the archive without writing anything back, which suits an archive opened
// read-only.
struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Cuts the byte stream into lines and hands them on.
class LineSplitter {
public:
    // The sink is held by reference, so it must outlive the splitter; Pump keeps both in one
    // scope.
    explicit LineSplitter(const ListLineSink& sink) : sink_(sink) {}

    // False when the sink asked to stop.
    bool Feed(std::string_view data) {
        // For the chunks "a\r" and then "\nb": the first emits "a" and, its CR being last, sets
        // skippingCr_. The second drops its leading LF and keeps "b" pending for a later chunk or
        // Finish.
        while (!data.empty()) {
            const std::size_t end = data.find_first_of("\r\n");
            const std::string_view piece = data.substr(0, end);
            if (skippingCr_ && end == 0 && data.front() == '\n') {
                // The LF of a CR LF whose CR ended the previous chunk.
                skippingCr_ = false;
                data.remove_prefix(1);
                continue;
            }
            skippingCr_ = false;
            Append(piece);
            // No line end is left, so the piece waits in line_ for the next chunk.
            if (end == std::string_view::npos) {
                return true;
            }
            if (!Emit()) {
                return false;
            }
            const bool cr = data[end] == '\r';
            data.remove_prefix(end + 1);
            if (cr) {
                if (data.empty()) {
                    skippingCr_ = true;
                } else if (data.front() == '\n') {
                    data.remove_prefix(1);
                }
            }
        }
        return true;
    }

    // An empty pending line is not sent, so a final LF or CR LF adds no empty last line.
    bool Finish() { return line_.empty() && !overlong_ ? true : Emit(); }

private:
    void Append(std::string_view piece) {
        if (overlong_) {
            return;
        }
        // The piece that crosses kMaxListLine is cut and overlong_ is set. Later pieces of the
        // same line are dropped until Emit, so the sink gets the cut line once, with complete
        // false.
        const std::size_t room = kMaxListLine - line_.size();
        if (piece.size() > room) {
            line_.append(piece.substr(0, room));
            overlong_ = true;
        } else {
            line_.append(piece);
        }
    }
    bool Emit() {
        const bool keepGoing = sink_(line_, !overlong_);
        line_.clear();
        overlong_ = false;
        return keepGoing;
    }

    const ListLineSink& sink_;
    std::string line_;
    bool overlong_ = false;
    bool skippingCr_ = false;
};

// Reads chunks with `read` (bytes read, 0 at the end, negative on failure) through the splitter.
template <typename Read>
void Pump(Read read, std::uint64_t total, const ListLineSink& sink, const ListReadProgress& progress,
          const AbortSignal* abort, ListFileRead& result) {
    LineSplitter splitter(sink);
    std::vector<char> buffer(kChunk);
    while (true) {
        // The abort is checked once per chunk, before the read.
        if (abort != nullptr && abort->Aborted()) {
            result.error = "stopped";
            return;
        }
        const std::int64_t got = read(buffer.data(), buffer.size());
        if (got < 0) {
            return; // the reader has set the error
        }
        if (got == 0) {
            break;
        }
        // Bytes are counted before splitting, so the chunk that crosses kMaxListBytes is refused
        // before any of its lines reach the sink. For a zip, these are unpacked bytes.
        result.bytes += static_cast<std::uint64_t>(got);
        if (result.bytes > kMaxListBytes) {
            result.error = "the list is larger than 1 GiB";
            return;
        }
        // A false from the sink is a stop, not an error: error stays empty and ok stays false.
        if (!splitter.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
            result.stopped = true;
            return;
        }
        if (progress) {
            progress(result.bytes, total);
        }
    }
    if (!splitter.Finish()) {
        result.stopped = true;
        return;
    }
    result.ok = true;
}

// The last four characters are compared ignoring ASCII case, so "LIST.CSV" matches; a name shorter
// than four characters never does.
bool EndsWithCsv(std::string_view name) {
    if (name.size() < 4) {
        return false;
    }
    std::string tail(name.substr(name.size() - 4));
    for (char& c : tail) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return tail == ".csv";
}

ListFileRead ReadZip(FileDescriptor fd, const ListLineSink& sink, const ListReadProgress& progress,
                     const AbortSignal* abort) {
    ListFileRead result;
    int error = 0;
    // zip_fdopen takes the descriptor over on success only.
    std::unique_ptr<zip_t, ZipCloser> archive(zip_fdopen(fd.get(), ZIP_RDONLY, &error));
    // On failure fd still owns the descriptor and closes it when it goes out of scope.
    if (!archive) {
        zip_error_t reason;
        zip_error_init_with_code(&reason, error);
        result.error = std::string("not a readable zip (") + zip_error_strerror(&reason) + ")";
        zip_error_fini(&reason);
        return result;
    }
    (void)fd.Release();
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    std::optional<zip_uint64_t> chosen;
    zip_uint64_t files = 0;
    std::optional<zip_uint64_t> onlyFile;
    // Names ending in '/' are directory entries. The first .csv name wins; onlyFile keeps the last
    // file seen, which is the only one when files is 1. For example, "data/" and "list.txt" give
    // files 1 and no .csv, so "list.txt" is read.
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
        if (name == nullptr || std::string_view(name).ends_with('/')) {
            continue;
        }
        ++files;
        onlyFile = static_cast<zip_uint64_t>(i);
        if (!chosen && EndsWithCsv(name)) {
            chosen = static_cast<zip_uint64_t>(i);
        }
    }
    if (!chosen && files == 1) {
        chosen = onlyFile;
    }
    if (!chosen) {
        result.error = files == 0 ? "the zip is empty" : "the zip holds no .csv file";
        return result;
    }
    result.zipMember = zip_get_name(archive.get(), *chosen, 0);
    zip_stat_t stat;
    zip_stat_init(&stat);
    std::uint64_t total = 0;
    // stat.size is the member's unpacked size; when libzip cannot give it, total stays 0 and
    // progress reports it as unknown.
    if (zip_stat_index(archive.get(), *chosen, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0) {
        total = stat.size;
    }
    // member is declared after archive, so it is destroyed first and never outlives its archive.
    std::unique_ptr<zip_file_t, ZipFileCloser> member(zip_fopen_index(archive.get(), *chosen, 0));
    if (!member) {
        result.error = std::string("cannot open ") + result.zipMember + " in the zip (" +
                       zip_strerror(archive.get()) + ")";
        return result;
    }
    auto read = [&](char* buffer, std::size_t size) -> std::int64_t {
        const zip_int64_t got = zip_fread(member.get(), buffer, size);
        if (got < 0) {
            result.error = std::string("the zip is damaged (") + zip_file_strerror(member.get()) + ")";
        }
        return got;
    };
    Pump(read, total, sink, progress, abort, result);
    return result;
}

} // namespace

ListFileRead ReadListLines(const std::string& path, const ListLineSink& sink,
                           const ListReadProgress& progress, const AbortSignal* abort) {
    ListFileRead result;
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, so the S_ISREG check below
    // can refuse it.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.IsOpen()) {
        result.error = std::strerror(errno);
        return result;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        result.error = std::strerror(errno);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.error = "not a regular file";
        return result;
    }
    char magic[4] = {};
    // pread leaves the file offset at 0, so the plain read still starts at the first byte. A file
    // shorter than four bytes is read as plain text.
    const ssize_t got = ::pread(fd.get(), magic, sizeof magic, 0);
    if (got == 4 && std::memcmp(magic, "PK", 2) == 0 && magic[2] >= 1 && magic[2] <= 8) {
        return ReadZip(std::move(fd), sink, progress, abort);
    }
    auto read = [&](char* buffer, std::size_t size) -> std::int64_t {
        const ssize_t n = fd.ReadSome(buffer, size);
        if (n < 0) {
            result.error = std::strerror(errno);
        }
        return n;
    };
    Pump(read, static_cast<std::uint64_t>(info.st_size), sink, progress, abort, result);
    return result;
}

} // namespace ranq
