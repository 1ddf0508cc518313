// The list written out as a CSV table (GBK text), as export writes it. Import is import_reader.h.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/check_ui.h"

namespace ranq {

// The CSV header line, CR LF included.
[[nodiscard]] std::string_view CsvHeaderLine();
// One CSV line for a row's twelve cells, CR LF included: the number, the quoted address, then the ten
// figures without commas. A field holding a quote, CR or LF is quoted with its quotes doubled, so that
// every row stays one record.
[[nodiscard]] std::string FormatCsvRow(const std::array<std::string, kColumnCount>& cells);

// The same for any number of cells (at least two: the number and the address, then figures).
[[nodiscard]] std::string FormatCsvFields(std::span<const std::string> cells);

// Gives the twelve cells of a row by its index.
using CsvRows = std::function<std::array<std::string, kColumnCount>(std::size_t)>;

struct CsvWriteResult {
    bool ok = false;
    std::string error; // what failed; empty on success
};

// Writes the header line, then the line of each row; rowCells(row) gives a row's twelve cells. A file (or
// nothing) at path is replaced as the result store is: a temporary file beside it, flushed to disk, then
// renamed over it, so a full disk or a crash leaves the previous file whole. A device or a pipe (such as
// /dev/full, or /dev/stdout on a pipe) cannot be replaced and is written in place. Every write error is
// reported.
CsvWriteResult WriteCsvFile(const std::string& path, std::size_t rowCount, const CsvRows& rowCells);

// The extended table, with the columns of the figure sources after the twelve: UTF-8, starting with a
// byte-order mark so that spreadsheet programs take it for UTF-8, the headings (UTF-8, English and
// Chinese) on the first line, then each row's cells (UTF-8) by the rules of FormatCsvRow. Written as
// WriteCsvFile writes.
[[nodiscard]] std::string ExtendedCsvHeaderLine(std::span<const std::string> headings);
using CsvAllRows = std::function<std::vector<std::string>(std::size_t)>;
CsvWriteResult WriteExtendedCsvFile(const std::string& path, std::span<const std::string> headings,
                                    std::size_t rowCount, const CsvAllRows& rowCells);

} // namespace ranq
