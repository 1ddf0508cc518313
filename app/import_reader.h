// Reading an address list file for import, streaming: the file is read in chunks of 64 KiB and handed
// out one address at a time, so memory does not grow with the file.
//
// The rules: each line (LF or CR LF ended, the last one possibly unended) is read up to and including
// its LF, at most kImportPieceLimit bytes at a time; a longer line yields several pieces, each taken as a
// line of its own. A piece is cut at its first CR, LF or NUL; an empty one is skipped; blanks stay part
// of the address.
//
// Encoding: a file that starts with a UTF-8 byte-order mark is UTF-8. Otherwise the whole file is
// checked before any address is handed out: valid UTF-8 holding some non-ASCII byte is UTF-8; anything
// else is GBK and taken byte for byte, as the list has always been read. UTF-8 addresses are converted
// to GBK; a piece of a UTF-8 file never ends inside a character (the character starts the next piece).
#pragma once

#include "app/import_report.h"
#include "app/utf8_to_gbk.h"
#include "util/file_descriptor.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ranq {

// The largest import file read; a larger one is refused before anything is added.
inline constexpr std::uint64_t kImportFileLimit = std::uint64_t{1} << 30; // 1 GiB
// The longest piece of a line that import takes as one address; a longer line yields several.
inline constexpr std::size_t kImportPieceLimit = 8190;

struct ImportEntry {
    enum class Kind {
        Address,       // address holds a GBK address the store can hold
        TooLong,       // longer than kMaxAddressBytes once in GBK
        Unconvertible, // UTF-8 that GBK cannot hold, or bytes that are not UTF-8 in a UTF-8 file
    };
    Kind kind = Kind::Address;
    std::uint64_t line = 0; // 1-based line number in the file
    std::string address;    // GBK; set for Kind::Address only
};

class ImportReader {
public:
    // Asked before every chunk is read; true ends the reading (as a stop, see Finish).
    using StopCheck = std::function<bool()>;

    explicit ImportReader(StopCheck stopRequested = {});
    ImportReader(const ImportReader&) = delete;
    ImportReader& operator=(const ImportReader&) = delete;

    // Opens the file, refuses anything but a regular file of at most kImportFileLimit bytes, and decides
    // the encoding (reading the file once when it has no byte-order mark). False when the file is refused
    // or unreadable (report.failure and report.error say why) or a stop came first (report.stopped).
    // On success report.encoding is set.
    bool Open(const std::string& path, ImportReport& report);

    // The next address or refused line, in file order. False at the end of the file, or when a stop, a
    // failed read or a file grown past the limit ended the reading early (Finish tells which).
    bool Next(ImportEntry& entry);

    // Adds to report how the reading ended: stopped, or failed part-way.
    void Finish(ImportReport& report) const;

private:
    bool Fill();
    bool NextPiece(std::string& piece, std::uint64_t& line);
    bool DecideEncoding();

    StopCheck stopRequested_;
    FileDescriptor fd_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::uint64_t bytesRead_ = 0;
    std::uint64_t line_ = 1;
    bool utf8_ = false;
    bool stopped_ = false;
    bool grew_ = false;
    int readError_ = 0;
    std::string piece_;
    std::string carry_; // the start of a UTF-8 character that did not fit into the previous piece
    Utf8ToGbk converter_;
};

} // namespace ranq
