/*
 * Streams an import file through one 64 KiB buffer. Open refuses anything but a regular file
 * within the size limit, then runs DecideEncoding, which may read the whole file once and rewind.
 * Next takes pieces from NextPiece, which refills the buffer through Fill and cuts at line ends,
 * and turns each piece into an entry. Fill alone records a stop, a read error or growth past the
 * limit, in flags that the other methods check and Finish copies into the report. The order of
 * calls is Open, then Next until it returns false, then Finish.
 */
#include "app/import_reader.h"

#include "app/address_limits.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace ranq {
namespace {

// The buffer size, so also the most one read returns; a file read in a single chunk needs no
// rewind after the encoding pass.
constexpr std::size_t kChunk = 64 * 1024;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Only called for a mode that is not a regular file; the last return covers any type not tested
// above.
const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISFIFO(mode)) {
        return "a pipe";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a file";
}

// Shared by the refusal in Open and the grown-while-read failure in Finish.
std::string LimitText() {
    return "larger than the import limit of 1 GiB (" + std::to_string(kImportFileLimit) + " bytes)";
}

// Tests the high bit; a piece without such a byte is copied as is, since ASCII bytes read the same
// in UTF-8 and GBK.
bool HasNonAscii(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; });
}

} // namespace

// An empty StopCheck never stops the reading, because Fill tests it before calling it.
ImportReader::ImportReader(StopCheck stopRequested) : stopRequested_(std::move(stopRequested)) {}

bool ImportReader::Open(const std::string& path, ImportReport& report) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before its type could be refused.
    fd_.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd_.IsOpen()) {
        report.failure = ImportFailure::CannotOpen;
        report.error = std::strerror(errno);
        return false;
    }
    // fstat on the open descriptor checks the very file that will be read, not whatever the path
    // names later.
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) {
        report.failure = ImportFailure::CannotOpen;
        report.error = std::strerror(errno);
        return false;
    }
    // A device or a pipe may never end (/dev/zero); only a regular file has a size to check.
    if (!S_ISREG(info.st_mode)) {
        report.failure = ImportFailure::NotRegularFile;
        report.error = std::string("not a regular file but ") + KindOf(info.st_mode);
        return false;
    }
    // The size is only checked here; Fill counts the bytes actually read in case the file grows
    // afterwards.
    if (static_cast<std::uint64_t>(info.st_size) > kImportFileLimit) {
        report.failure = ImportFailure::TooLarge;
        report.error = LimitText();
        return false;
    }
    // Fill reads up to buffer_.size() bytes, so the buffer must be sized before the first read.
    buffer_.resize(kChunk);
    // False only for a stop, a read failure or growth, so Finish has a reason to put in the
    // report; an empty file succeeds as GBK.
    if (!DecideEncoding()) {
        Finish(report);
        return false;
    }
    report.encoding = utf8_ ? ImportEncoding::Utf8 : ImportEncoding::Gbk;
    return true;
}

bool ImportReader::DecideEncoding() {
    if (!Fill()) {
        return end_ == 0 && readError_ == 0 && !stopped_ && !grew_; // an empty file: nothing to decide
    }
    // With a byte-order mark no scan is made; pos_ skips the mark so that it does not begin the
    // first address.
    if (std::string_view(buffer_.data(), end_).starts_with(kUtf8Bom)) {
        utf8_ = true;
        pos_ = kUtf8Bom.size();
        return true;
    }
    // The whole file decides, so that no address is handed out in an encoding a later byte would refute.
    Utf8Validator validator;
    bool firstChunk = true; // the buffer still holds the file's first chunk, so no second read is needed
    // Feed takes each chunk whole and returns false as soon as the bytes cannot be UTF-8, which
    // ends the scan early.
    while (validator.Feed(std::string_view(buffer_.data(), end_))) {
        pos_ = end_;
        // A false Fill with no flag set is the end of the file; any flag means the encoding cannot
        // be decided.
        if (!Fill()) {
            if (readError_ != 0 || stopped_ || grew_) {
                return false;
            }
            break; // end of the file
        }
        firstChunk = false;
    }
    // Valid UTF-8 of ASCII bytes alone stays GBK, which reads such a file byte for byte the same.
    utf8_ = validator.Finish() && validator.SawNonAscii();
    if (firstChunk) {
        pos_ = 0; // reading goes on after the first chunk, where the file offset is
        return true;
    }
    // After more than one chunk, the second pass must start from the first byte of the file.
    if (::lseek(fd_.get(), 0, SEEK_SET) != 0) {
        readError_ = errno;
        return false;
    }
    // pos_ equal to end_ makes the first NextPiece call Fill before taking any byte.
    pos_ = end_ = 0;
    // The growth check counts each pass from zero; without this reset a 600 MiB file would count
    // 1.2 GiB on its second pass and be refused as grown.
    bytesRead_ = 0;
    return true;
}

// Every false return shares one meaning for callers; they tell a stop, an error and growth apart
// by stopped_, readError_ and grew_, and the end of the file by none of them.
bool ImportReader::Fill() {
    if (stopRequested_ && stopRequested_()) {
        stopped_ = true;
        return false;
    }
    const ssize_t got = fd_.ReadSome(buffer_.data(), buffer_.size());
    if (got < 0) {
        readError_ = errno;
        return false;
    }
    // At the end of the file pos_ and end_ are left as they were, so the buffer still holds the
    // last chunk.
    if (got == 0) {
        return false;
    }
    bytesRead_ += static_cast<std::uint64_t>(got);
    // The bytes of the read that passes the limit are not put into the buffer.
    if (bytesRead_ > kImportFileLimit) {
        grew_ = true;
        return false;
    }
    pos_ = 0;
    end_ = static_cast<std::size_t>(got);
    return true;
}

// The line number is taken before reading, and line_ only rises at an LF, so every piece of one
// long line gets the same number.
bool ImportReader::NextPiece(std::string& piece, std::uint64_t& line) {
    // The piece starts with the carried bytes of a split character; carry_ receives the old
    // piece's text and is emptied.
    piece.swap(carry_);
    carry_.clear();
    line = line_;
    while (piece.size() < kImportPieceLimit) {
        if (pos_ == end_ && !Fill()) {
            // The end of the file ends the last line; a stop or a failure drops the unfinished piece.
            return !piece.empty() && !stopped_ && !grew_ && readError_ == 0;
        }
        // Bounded both by the room left in the piece and by the bytes left in the buffer.
        const std::size_t take = std::min(kImportPieceLimit - piece.size(), end_ - pos_);
        const char* from = buffer_.data() + pos_;
        // The LF is searched for within take only; a line of exactly 8190 bytes fills the piece
        // without its LF, and the next piece is that LF alone, which Next skips while line_ still
        // rises.
        if (const void* lf = std::memchr(from, '\n', take)) {
            const std::size_t upTo = static_cast<std::size_t>(static_cast<const char*>(lf) - from) + 1;
            piece.append(from, upTo);
            pos_ += upTo;
            ++line_;
            return true;
        }
        piece.append(from, take);
        pos_ += take;
    }
    // A piece cut at the limit in a UTF-8 file gives its trailing unfinished character to the next
    // piece.
    if (utf8_) {
        const std::size_t keep = Utf8CompletePrefixLength(piece);
        // A keep of 0 leaves the piece whole, so a piece is never emptied; a keep equal to the
        // size means nothing to carry.
        if (keep > 0 && keep < piece.size()) {
            carry_.assign(piece, keep);
            piece.resize(keep);
        }
    }
    return true;
}

bool ImportReader::Next(ImportEntry& entry) {
    std::uint64_t line = 0;
    while (NextPiece(piece_, line)) {
        std::string_view text = piece_;
        // The length 3 keeps the NUL in the set; a plain literal would end at it.
        text = text.substr(0, text.find_first_of(std::string_view("\r\n\0", 3)));
        // Blank lines and pieces made of a lone LF or CR give no entry.
        if (text.empty()) {
            continue;
        }
        entry.line = line;
        entry.address.clear();
        if (utf8_ && HasNonAscii(text)) {
            // An unconvertible piece is not checked for length.
            if (!converter_.Convert(text, entry.address)) {
                entry.kind = ImportEntry::Kind::Unconvertible;
                return true;
            }
        } else {
            entry.address.assign(text);
        }
        // The length limit applies to the GBK form, after conversion.
        entry.kind = CheckStorableAddress(entry.address) == AddressProblem::None ? ImportEntry::Kind::Address
                                                                                 : ImportEntry::Kind::TooLong;
        if (entry.kind != ImportEntry::Kind::Address) {
            entry.address.clear();
        }
        return true;
    }
    // The caller then calls Finish to learn whether this was the end of the file or an early stop.
    return false;
}

void ImportReader::Finish(ImportReport& report) const {
    // An earlier stop in the report is kept; growth is told before a read error, and without
    // either the failure is left untouched.
    report.stopped = report.stopped || stopped_;
    if (grew_) {
        report.failure = ImportFailure::TooLarge;
        report.error = "grew " + LimitText() + " while it was read";
    } else if (readError_ != 0) {
        report.failure = ImportFailure::ReadFailed;
        report.error = std::string("read failed: ") + std::strerror(readError_);
    }
}

} // namespace ranq
