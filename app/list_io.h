// Moving the list in and out of files: the plain-text address list that import reads and the CSV table
// that export writes. Both hold ANSI (GBK) text.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/check_ui.h"

namespace ranq {

// The longest piece of a line that import takes as one address; a longer line yields several.
inline constexpr std::size_t kImportPieceLimit = 8190;

// The addresses of an import file, in file order, before duplicates are removed: each line (LF or CR LF
// ended, the last one possibly unended) cut at its first CR, LF or NUL, empty ones left out, blanks kept.
// A file beginning with a UTF-8 byte-order mark is read as UTF-8 and converted to ANSI first.
// std::nullopt when the file cannot be opened or read.
[[nodiscard]] std::optional<std::vector<std::string>> ReadImportFile(const std::string& path);
// The same rules over bytes already in memory.
[[nodiscard]] std::vector<std::string> SplitImportText(std::string_view text);

// The CSV header line, CR LF included.
[[nodiscard]] std::string_view CsvHeaderLine();
// One CSV line for a row's twelve cells, CR LF included: the number, the quoted address, then the ten
// figures without commas. A field holding a quote, CR or LF is quoted with its quotes doubled, so that
// every row stays one record.
[[nodiscard]] std::string FormatCsvRow(const std::array<std::string, kColumnCount>& cells);

struct CsvWriteResult {
    bool ok = false;
    std::string error; // what failed; empty on success
};

// Creates or truncates path and writes the header line, then the line of each row; rowCells(row) gives a
// row's twelve cells. Write errors are detected and reported.
CsvWriteResult
WriteCsvFile(const std::string& path, std::size_t rowCount,
             const std::function<std::array<std::string, kColumnCount>(std::size_t)>& rowCells);

} // namespace ranq
