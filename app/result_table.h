// The result list as the run workflow keeps it: rows of cell texts, the outcome of every figure cell, a
// selection flag per row and a hashed index of the addresses. A plain data structure, not thread-safe by
// itself: its owner serialises access.
//
// Cell texts are ANSI (GBK) byte strings. Column 0 holds the row number, column 1 the address, columns 2
// to 11 the ten figures; a table may have more figure columns after those twelve.
#pragma once

#include "checks/query_outcome.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ranq {

// The twelve columns every table has: 0 row number, 1 address, 2-11 the ten figures.
inline constexpr int kColumnCount = 12;
// The first column that holds a figure (and an outcome).
inline constexpr int kFirstFigureColumn = 2;

// The twelve cell texts of one row (ANSI), column 0 first.
using RowCells = std::array<std::string, kColumnCount>;

// A block of consecutive rows.
struct RowRange {
    int first = 0;
    int count = 0;

    friend bool operator==(const RowRange&, const RowRange&) = default;
};

class ResultTable {
public:
    // columnCount is taken into kColumnCount to 63.
    explicit ResultTable(int columnCount = kColumnCount);
    // A copy of every row, its cells, outcomes and selection (the address index is not copied): a snapshot
    // that costs one allocation a row.
    [[nodiscard]] ResultTable Copy() const;

    [[nodiscard]] int ColumnCount() const { return columnCount_; }
    [[nodiscard]] int RowCount() const { return static_cast<int>(rows_.size()); }

    // Reads out of range give the empty text and the Unknown outcome; writes out of range are ignored.
    // A cell's text stays valid until the next change of the table.
    [[nodiscard]] std::string_view Cell(int row, int column) const;
    void SetCell(int row, int column, std::string_view text);
    // Only figure columns (kFirstFigureColumn and after) have an outcome.
    [[nodiscard]] QueryOutcome CellOutcome(int row, int column) const;
    void SetCellOutcome(int row, int column, const QueryOutcome& outcome);
    // A figure's text and outcome in one step.
    void SetFigure(int row, int column, std::string_view text, const QueryOutcome& outcome);
    // Empties every figure cell of the row and forgets their outcomes.
    void ClearFigures(int row);
    // The first twelve cells of a row (all empty out of range).
    [[nodiscard]] RowCells Row(int row) const;

    // Inserts a row at index (clamped to 0..RowCount()), its cells beyond the twelve empty, unselected;
    // returns the index it got.
    int Insert(int index, const RowCells& cells);
    // Inserts the rows in order at index (clamped as above); returns where they went.
    RowRange InsertRows(int index, std::vector<RowCells> rows);
    // Removes the rows whose indices are given in ascending order (others are passed over) in one pass;
    // returns the blocks removed, ascending, in the indices they had before.
    std::vector<RowRange> RemoveRows(std::span<const int> ascending);
    // Moves every row of other to the end of this table, unselected, and leaves other empty; the texts
    // are not copied when both tables have the same columns. When both tables have their addresses
    // indexed (BuildAddressIndex), the index takes the other's in without reading an address again.
    // Returns where the rows went.
    RowRange TakeRowsFrom(ResultTable& other);
    void Clear();

    [[nodiscard]] bool IsSelected(int row) const;
    void SetSelected(int row, bool selected);
    void SelectRows(std::span<const RowRange> ranges, bool selected);
    void ClearSelection();
    // Ascending.
    [[nodiscard]] std::vector<int> SelectedRows() const;

    // The first row whose address (cell 1) equals text ignoring case as FoldAnsiCase folds it, or -1.
    // Through a hashed index that is rebuilt after rows are inserted before the end, rows are removed or
    // an indexed address changes, and extended after rows are appended: lookups in a table that does not
    // change cost O(1) each, after one pass over the rows.
    [[nodiscard]] int FindAddress(std::string_view text);
    // Indexes every address now (a thread that builds a table does it there, so that the thread that
    // looks addresses up later does not).
    void BuildAddressIndex();

private:
    // Texts in one allocation of exactly their size: the width of the offsets (2 bytes while the texts
    // together fit 64 KiB, else 4), the end offset of every segment, then the segments' bytes. No
    // allocation at all while every segment is empty. The owner knows how many segments there are.
    class PackedTexts {
    public:
        [[nodiscard]] std::string_view Get(int segments, int index) const;
        void Set(int segments, int index, std::string_view text);
        [[nodiscard]] bool Empty() const { return !bytes_; }
        [[nodiscard]] PackedTexts Clone(int segments) const;
        static PackedTexts Make(std::span<const std::string_view> segments);

    private:
        [[nodiscard]] std::size_t End(int index) const;

        std::unique_ptr<char[]> bytes_;
    };

    struct StoredRow {
        // The cells, then one segment with the outcome kind of each figure cell (a byte each; empty while
        // all are Unknown).
        PackedTexts cells;
        // The outcome detail of each figure cell; allocated only once a cell has one.
        std::unique_ptr<PackedTexts> details;
    };

    struct Slot {
        std::uint32_t row = kNoRow;
        std::uint32_t hash = 0; // of the folded address; also where its probe sequence starts
    };
    static constexpr std::uint32_t kNoRow = 0xFFFFFFFF;

    [[nodiscard]] bool HasCell(int row, int column) const;
    [[nodiscard]] int FigureCount() const { return columnCount_ - kFirstFigureColumn; }
    // The segment after the cells that holds the outcome kinds of the figure cells.
    [[nodiscard]] int KindsSegment() const { return columnCount_; }
    [[nodiscard]] StoredRow MakeRow(const RowCells& cells) const;

    // The address index.
    void ForgetIndex();
    void IndexUpTo(int rowCount);
    void IndexRow(int row);
    // Puts a row with an address of this hash into the index unless an earlier row has the address.
    void IndexRowWithHash(int row, std::uint32_t hash, std::string_view folded);
    [[nodiscard]] bool RowHoldsAddress(int row, std::string_view folded) const;
    void GrowIndex();

    int columnCount_;
    std::deque<StoredRow> rows_; // no reallocation peak while a large list grows
    std::vector<bool> selected_;

    std::vector<Slot> slots_; // open addressing, at most half full
    std::size_t slotsUsed_ = 0;
    int indexedRows_ = 0; // rows 0 .. indexedRows_ - 1 are in the index
};

} // namespace ranq
