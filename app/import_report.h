// What an import did, told the same way by every front end: addresses added, skipped as already listed,
// lines refused (too long for the store, or holding a character GBK cannot hold) with their line numbers,
// and whether the file was refused or the import was stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ranq {

enum class ImportFailure {
    None,
    CannotOpen,     // the file could not be opened
    NotRegularFile, // a device, a FIFO, a directory: never read
    TooLarge,       // larger than the import limit (or grew past it while read)
    ReadFailed,     // a read failed part-way
};

// The encoding the file was read in; addresses are GBK either way.
enum class ImportEncoding { Gbk, Utf8 };

enum class LineRefusal {
    TooLong,       // longer than the store can hold
    Unconvertible, // UTF-8 text with a character GBK cannot hold (or bytes that are not UTF-8)
};

struct RefusedLine {
    std::uint64_t line = 0; // 1-based line number in the file
    LineRefusal reason = LineRefusal::TooLong;
    bool operator==(const RefusedLine&) const = default;
};

// How many refused lines a report lists one by one; the counts go on beyond.
inline constexpr std::size_t kListedRefusals = 50;

struct ImportReport {
    ImportFailure failure = ImportFailure::None;
    std::string error; // the reason for a failure, in words; empty without one
    ImportEncoding encoding = ImportEncoding::Gbk;
    std::int64_t added = 0;
    std::int64_t duplicates = 0; // already listed, or earlier in the file, ignoring case
    std::int64_t tooLong = 0;
    std::int64_t unconvertible = 0;
    // The import ended early because a stop was asked for; the addresses read before it stay added.
    bool stopped = false;
    std::vector<RefusedLine> refusedLines; // the first kListedRefusals refused lines, in file order

    // Counts a refused line; the pieces of one long line count once.
    void Refuse(std::uint64_t line, LineRefusal reason);
    [[nodiscard]] std::int64_t RefusedCount() const { return tooLong + unconvertible; }
    // Whether anything deserves the user's attention: a failure or a refused line.
    [[nodiscard]] bool Notable() const { return failure != ImportFailure::None || RefusedCount() > 0; }
};

// Texts in plain ASCII, so they can go to a terminal and into the window's ANSI status line alike.
// "line 7: a character that GBK cannot hold; not imported"
[[nodiscard]] std::string RefusedLineText(const RefusedLine& refused);
// "3 added, 1 already listed, 2 lines refused (1 too long, 1 not convertible to GBK), stopped"
[[nodiscard]] std::string ImportSummaryText(const ImportReport& report);
// One line for the window's status: the failure, or the summary followed by the first refused lines.
[[nodiscard]] std::string ImportStatusText(const ImportReport& report);

} // namespace ranq
