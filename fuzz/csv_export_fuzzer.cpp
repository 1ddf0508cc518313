// The CSV writer checked by a reader: whatever the cells hold, the written file parses (RFC 4180) into
// the header and one record of twelve fields per row, and every field reads back as the cell it came
// from (the figures without their commas).
// Input: rows separated by 0x1E, cells by 0x1F.
#include "app/list_io.h"
#include "fuzz/fuzz_support.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Cells = std::array<std::string, ranq::kColumnCount>;
using Record = std::vector<std::string>;

// A strict reader: records end with CR LF; a field is either plain (no quote, comma, CR or LF) or
// quoted with inner quotes doubled. Anything else fails the check.
std::vector<Record> ParseCsv(std::string_view text) {
    std::vector<Record> records;
    std::size_t i = 0;
    while (i < text.size()) {
        Record record;
        while (true) {
            std::string field;
            if (i < text.size() && text[i] == '"') {
                ++i;
                while (true) {
                    RANQ_FUZZ_CHECK(i < text.size()); // an unclosed quote
                    if (text[i] == '"') {
                        if (i + 1 < text.size() && text[i + 1] == '"') {
                            field += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    field += text[i++];
                }
            } else {
                while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
                    RANQ_FUZZ_CHECK(text[i] != '"'); // a quote inside a plain field
                    field += text[i++];
                }
            }
            record.push_back(std::move(field));
            RANQ_FUZZ_CHECK(i < text.size()); // every record ends with CR LF
            if (text[i] == ',') {
                ++i;
                continue;
            }
            RANQ_FUZZ_CHECK(text.substr(i, 2) == "\r\n");
            i += 2;
            break;
        }
        records.push_back(std::move(record));
    }
    return records;
}

std::string WithoutCommas(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c != ',') {
            out += c;
        }
    }
    return out;
}

void CheckRecord(const Record& record, const Cells& cells) {
    RANQ_FUZZ_CHECK(record.size() == ranq::kColumnCount);
    RANQ_FUZZ_CHECK(record[0] == cells[0]);
    RANQ_FUZZ_CHECK(record[1] == cells[1]);
    for (std::size_t c = 2; c < cells.size(); ++c) {
        RANQ_FUZZ_CHECK(record[c] == WithoutCommas(cells[c]));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ranq::fuzz::ScratchFile file("csv");
    const std::vector<Cells> rows = ranq::fuzz::SplitRows<ranq::kColumnCount>(ranq::fuzz::AsView(data, size));

    for (const Cells& cells : rows) {
        const std::vector<Record> one = ParseCsv(ranq::FormatCsvRow(cells));
        RANQ_FUZZ_CHECK(one.size() == 1);
        CheckRecord(one[0], cells);
    }

    const ranq::CsvWriteResult written =
        ranq::WriteCsvFile(file.path(), rows.size(), [&rows](std::size_t row) { return rows.at(row); });
    RANQ_FUZZ_CHECK(written.ok);
    const std::string text = file.Read();
    const std::string_view header = ranq::CsvHeaderLine();
    RANQ_FUZZ_CHECK(std::string_view(text).substr(0, header.size()) == header);
    const std::vector<Record> records = ParseCsv(text);
    RANQ_FUZZ_CHECK(records.size() == rows.size() + 1);
    RANQ_FUZZ_CHECK(records[0].size() == ranq::kColumnCount);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        CheckRecord(records[r + 1], rows[r]);
    }
    return 0;
}
