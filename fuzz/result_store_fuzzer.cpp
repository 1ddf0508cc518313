// The private-profile reader and the result store reader on arbitrary files, and the store written
// from arbitrary cells, which must load back as the same rows.
// The whole input is read as a store file; the same input split into rows (0x1E) of cells (0x1F) is
// then written as a store and read back.
#include "app/private_profile.h"
#include "app/result_store.h"
#include "fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Row = std::pair<std::string, ranq::StoredCells>;

std::vector<Row> ReadRows(const std::string& path, ranq::StoreLoad& status) {
    std::vector<Row> rows;
    status = ranq::ReadResultStore(path, [&rows](std::string_view number, const ranq::StoredCells& cells) {
        rows.emplace_back(std::string(number), cells);
    });
    return rows;
}

void CheckRowShape(const std::vector<Row>& rows) {
    long long previous = 0;
    for (const auto& [number, cells] : rows) {
        RANQ_FUZZ_CHECK(!number.empty() && number.size() <= 10 && number.front() != '0');
        RANQ_FUZZ_CHECK(number.find_first_not_of("0123456789") == std::string::npos);
        const long long k = std::stoll(number);
        RANQ_FUZZ_CHECK(k > previous);
        previous = k;
        RANQ_FUZZ_CHECK(!cells[0].empty());
        for (const std::string& cell : cells) {
            RANQ_FUZZ_CHECK(cell.size() <= ranq::kStoreValueLimit);
            RANQ_FUZZ_CHECK(cell.find('\0') == std::string::npos);
        }
    }
}

// Reading an arbitrary file: the rows must be those that asking for sections "1" to COUNT one by one
// gives (compared when COUNT is small enough to ask that way).
void CheckArbitraryStore(std::string_view text, const ranq::fuzz::ScratchFile& file) {
    file.Write(text);
    ranq::StoreLoad status{};
    const std::vector<Row> rows = ReadRows(file.path(), status);
    CheckRowShape(rows);

    const ranq::PrivateProfile profile = ranq::PrivateProfile::Parse(std::string(text));
    // A file with no "RESULT" section is not taken for a store at all.
    if (!text.empty() && !profile.HasSection(ranq::kStoreCountSection)) {
        RANQ_FUZZ_CHECK(status == ranq::StoreLoad::NotAStore && rows.empty());
        return;
    }
    const std::int32_t count = profile.GetInt(ranq::kStoreCountSection, ranq::kStoreCountKey, 0);
    if (count <= 0) {
        RANQ_FUZZ_CHECK(status == ranq::StoreLoad::NoRows && rows.empty());
        return;
    }
    RANQ_FUZZ_CHECK(status == ranq::StoreLoad::Loaded);
    if (count > 20000) {
        return;
    }
    std::vector<Row> expected;
    for (std::int32_t k = 1; k <= count; ++k) {
        const std::string name = std::to_string(k);
        ranq::StoredCells cells;
        cells[0] = profile.GetString(name, ranq::kStoreKeys[0], "", ranq::kStoreValueLimit + 2);
        if (cells[0].empty()) {
            continue;
        }
        for (std::size_t i = 1; i < cells.size(); ++i) {
            cells[i] = profile.GetString(name, ranq::kStoreKeys[i], "", ranq::kStoreValueLimit + 2);
        }
        expected.emplace_back(name, cells);
    }
    RANQ_FUZZ_CHECK(rows == expected);
}

// What a cell becomes in the store: line breaks turn into blanks and a NUL ends it.
std::string Stored(std::string cell) {
    for (char& c : cell) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    cell.resize(std::min(cell.size(), cell.find('\0')));
    return cell;
}

void CheckRoundTrip(std::string_view input, const ranq::fuzz::ScratchFile& file) {
    const auto table = ranq::fuzz::SplitRows<11>(input);
    file.Write(ranq::FormatResultStore(table.size(), [&table](std::size_t row, int column) {
        return table.at(row).at(static_cast<std::size_t>(column - 1));
    }));
    ranq::StoreLoad status{};
    const std::vector<Row> rows = ReadRows(file.path(), status);
    CheckRowShape(rows);
    RANQ_FUZZ_CHECK(status == (table.empty() ? ranq::StoreLoad::NoRows : ranq::StoreLoad::Loaded));

    std::size_t next = 0;
    for (std::size_t r = 0; r < table.size(); ++r) {
        if (Stored(table[r][0]).empty()) {
            continue; // a row without an address is not loaded
        }
        RANQ_FUZZ_CHECK(next < rows.size());
        const auto& [number, cells] = rows[next++];
        RANQ_FUZZ_CHECK(number == std::to_string(r + 1));
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const std::string want = Stored(table[r][i]);
            if (want.size() <= ranq::kStoreValueLimit) {
                RANQ_FUZZ_CHECK(cells[i] == want);
            } else {
                // Cut to the limit, one byte less where the limit falls inside a double-byte character.
                RANQ_FUZZ_CHECK(want.starts_with(cells[i]) && cells[i].size() + 1 >= ranq::kStoreValueLimit);
            }
        }
    }
    RANQ_FUZZ_CHECK(next == rows.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ranq::fuzz::ScratchFile file("store");
    const std::string_view input = ranq::fuzz::AsView(data, size);
    CheckArbitraryStore(input, file);
    CheckRoundTrip(input, file);
    return 0;
}
