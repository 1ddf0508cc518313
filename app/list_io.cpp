/*
 * Writes the list as CSV, one CR LF ended line per row after a header line. FormatCsvFields quotes
 * and strips fields so every row stays one record, and WriteCsvText chooses the output path. A
 * regular file, or a path with nothing at it, gets all the text built in memory and replaced
 * atomically; an existing device or pipe is written in place line by line. The extended form uses
 * the same row rules with its own header, which starts with a byte-order mark.
 */
#include "app/list_io.h"

#include "app/atomic_file.h"
#include "app/ui_texts.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/stat.h>

namespace ranq {
namespace {

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Commas are not tested here: figures have them removed, and the number and headings test for them
// apart.
bool NeedsQuotes(std::string_view field) {
    return field.find_first_of("\"\r\n") != std::string_view::npos;
}

void AppendQuoted(std::string& out, std::string_view field) {
    out += '"';
    for (const char c : field) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
}

// Reads errno, so it must be called right after the call that failed.
std::string ErrorText(const char* step) {
    return std::string(step) + ": " + std::strerror(errno);
}

} // namespace

// Built once on first use; the headings are joined without any quoting.
std::string_view CsvHeaderLine() {
    static const std::string header = [] {
        std::string line;
        for (std::size_t i = 0; i < kColumnHeadings.size(); ++i) {
            if (i > 0) {
                line += ',';
            }
            line += kColumnHeadings[i];
        }
        return line + "\r\n";
    }();
    return header;
}

std::string FormatCsvRow(const std::array<std::string, kColumnCount>& cells) {
    return FormatCsvFields(cells);
}

std::string FormatCsvFields(std::span<const std::string> cells) {
    std::string line;
    // Fewer than two cells gives a bare line end.
    if (cells.size() < 2) {
        return line + "\r\n";
    }
    line.reserve(64 + cells[1].size());
    const std::string& number = cells[0];
    if (NeedsQuotes(number) || number.find(',') != std::string::npos) {
        AppendQuoted(line, number);
    } else {
        line += number;
    }
    line += ',';
    // The address is always quoted, whatever it holds.
    AppendQuoted(line, cells[1]);
    for (std::size_t c = 2; c < cells.size(); ++c) {
        line += ',';
        std::string figure;
        figure.reserve(cells[c].size());
        // Commas are dropped from figures rather than quoted, so "1,234" is written as 1234.
        for (const char ch : cells[c]) {
            if (ch != ',') {
                figure += ch;
            }
        }
        if (NeedsQuotes(figure)) {
            AppendQuoted(line, figure);
        } else {
            line += figure;
        }
    }
    line += "\r\n";
    return line;
}

namespace {

using CsvLine = std::function<std::string(std::size_t)>;

// Devices and pipes take the text as it comes; there is no previous content to keep.
CsvWriteResult WriteInPlace(const std::string& path, std::string_view header, std::size_t rowCount,
                            const CsvLine& lineOf) {
    FilePtr file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) {
        return CsvWriteResult{false, ErrorText("cannot open")};
    }
    // The loop stops at the first short write, and the error names that step.
    bool ok = std::fwrite(header.data(), 1, header.size(), file.get()) == header.size();
    for (std::size_t row = 0; ok && row < rowCount; ++row) {
        const std::string line = lineOf(row);
        ok = std::fwrite(line.data(), 1, line.size(), file.get()) == line.size();
    }
    if (!ok) {
        return CsvWriteResult{false, ErrorText("cannot write")};
    }
    // release keeps the deleter from closing the file again; fclose can fail when buffered bytes
    // cannot be written, as on /dev/full.
    if (std::fclose(file.release()) != 0) {
        return CsvWriteResult{false, ErrorText("cannot write")};
    }
    return CsvWriteResult{true, {}};
}

// The header, then a line per row, to a file replaced whole or to a device or pipe written in place.
CsvWriteResult WriteCsvText(const std::string& path, std::string_view header, std::size_t rowCount,
                            const CsvLine& lineOf) {
    struct stat info {};
    // A failing stat, as for a path with nothing at it, takes the atomic path; only an existing
    // non-regular file is written in place, a directory being refused.
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        if (S_ISDIR(info.st_mode)) {
            return CsvWriteResult{false, "is a directory"};
        }
        return WriteInPlace(path, header, rowCount, lineOf);
    }
    // The whole table is held in memory for the atomic write.
    std::string text(header);
    for (std::size_t row = 0; row < rowCount; ++row) {
        text += lineOf(row);
    }
    const FileWriteResult written = WriteFileAtomically(path, text);
    return CsvWriteResult{written.ok, written.error};
}

} // namespace

CsvWriteResult WriteCsvFile(const std::string& path, std::size_t rowCount, const CsvRows& rowCells) {
    return WriteCsvText(path, CsvHeaderLine(), rowCount,
                        [&rowCells](std::size_t row) { return FormatCsvRow(rowCells(row)); });
}

std::string ExtendedCsvHeaderLine(std::span<const std::string> headings) {
    // The extended table starts with the byte-order mark, before the first heading.
    std::string line = "\xEF\xBB\xBF";
    for (std::size_t i = 0; i < headings.size(); ++i) {
        if (i > 0) {
            line += ',';
        }
        if (NeedsQuotes(headings[i]) || headings[i].find(',') != std::string::npos) {
            AppendQuoted(line, headings[i]);
        } else {
            line += headings[i];
        }
    }
    return line + "\r\n";
}

CsvWriteResult WriteExtendedCsvFile(const std::string& path, std::span<const std::string> headings,
                                    std::size_t rowCount, const CsvAllRows& rowCells) {
    return WriteCsvText(path, ExtendedCsvHeaderLine(headings), rowCount,
                        [&rowCells](std::size_t row) { return FormatCsvFields(rowCells(row)); });
}

} // namespace ranq
