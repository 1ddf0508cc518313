/*
 * Stores the result list as rows of packed text: each row keeps its cells, plus one extra segment
 * of per-figure outcome kinds, in one PackedTexts buffer, and its outcome details in a second
 * buffer that exists only when needed. ResultTable holds these rows in a deque with a parallel
 * selection flag per row, and an open-addressing index that maps case-folded addresses (column 1)
 * to the first row holding each one. The index covers only the first indexedRows_ rows and catches
 * up when FindAddress or BuildAddressIndex runs. Edits that renumber indexed rows or change an
 * indexed address drop it whole; appending keeps it.
 */
#include "app/result_table.h"

#include "app/ansi_text.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <utility>

namespace ranq {
namespace {

// Starting size of the slot table. It only ever doubles from here, so the size stays a power of
// two and `hash & mask` picks a slot.
constexpr std::size_t kInitialSlots = 1024;
// The most segments a row has: its cells, the outcome kinds, and room for figure columns to come.
constexpr int kMaxSegments = 64;

// Folds the 64-bit standard hash to 32 bits by XOR of its halves, so a slot stays small while both
// halves still affect which slot is chosen.
std::uint32_t HashOf(std::string_view folded) {
    const std::uint64_t hash = std::hash<std::string_view>{}(folded);
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// PackedTexts

std::size_t ResultTable::PackedTexts::End(int index) const {
    // Byte 0 holds the width of each end offset, 2 or 4. One offset per segment follows it, each
    // the end of that segment within the text after the header. memcpy reads them because they are
    // not aligned.
    const auto width = static_cast<std::size_t>(bytes_[0]);
    const char* at = bytes_.get() + 1 + static_cast<std::size_t>(index) * width;
    if (width == sizeof(std::uint16_t)) {
        std::uint16_t end = 0;
        std::memcpy(&end, at, sizeof end);
        return end;
    }
    std::uint32_t end = 0;
    std::memcpy(&end, at, sizeof end);
    return end;
}

// A null buffer reads as all segments empty, as does an index outside [0, segments). The buffer
// does not record its segment count, so every caller must pass the count it was made with.
// Example: "ab", "", "xyz" pack with width 2 behind a 7-byte header holding ends 2, 2, 5, so
// segment 2 is text[2, 5).
std::string_view ResultTable::PackedTexts::Get(int segments, int index) const {
    if (!bytes_ || index < 0 || index >= segments) {
        return {};
    }
    const std::size_t header = 1 + static_cast<std::size_t>(segments) * static_cast<std::size_t>(bytes_[0]);
    const std::size_t begin = index == 0 ? 0 : End(index - 1);
    return std::string_view(bytes_.get() + header + begin, End(index) - begin);
}

void ResultTable::PackedTexts::Set(int segments, int index, std::string_view text) {
    // Setting a segment of a null buffer to empty changes nothing, so no buffer is made. More than
    // kMaxSegments segments is refused because the scratch array below holds no more.
    if (index < 0 || index >= segments || segments > kMaxSegments || (!bytes_ && text.empty())) {
        return;
    }
    // Every segment is read out as a view and the whole buffer is rebuilt. Each change costs the
    // row's full size, but a row stays one allocation.
    std::array<std::string_view, kMaxSegments> texts{};
    for (int i = 0; i < segments; ++i) {
        texts[static_cast<std::size_t>(i)] = Get(segments, i);
    }
    texts[static_cast<std::size_t>(index)] = text;
    // Made before the old buffer goes: the views point into it.
    *this = Make(std::span(texts.data(), static_cast<std::size_t>(segments)));
}

ResultTable::PackedTexts ResultTable::PackedTexts::Clone(int segments) const {
    PackedTexts copy;
    if (!bytes_ || segments <= 0) {
        return copy;
    }
    // Header plus text is the whole buffer: the last end offset is the length of the text.
    const std::size_t size =
        1 + static_cast<std::size_t>(segments) * static_cast<std::size_t>(bytes_[0]) + End(segments - 1);
    copy.bytes_ = std::make_unique_for_overwrite<char[]>(size);
    std::memcpy(copy.bytes_.get(), bytes_.get(), size);
    return copy;
}

ResultTable::PackedTexts ResultTable::PackedTexts::Make(std::span<const std::string_view> segments) {
    PackedTexts packed;
    std::size_t total = 0;
    for (const std::string_view segment : segments) {
        total += segment.size();
    }
    // All-empty input gives a null buffer, so a row with no text costs only a pointer.
    if (total == 0) {
        return packed;
    }
    // Offsets are 16-bit while the total text fits in 0xFFFF bytes, and 32-bit beyond that.
    const std::size_t width = total <= 0xFFFF ? sizeof(std::uint16_t) : sizeof(std::uint32_t);
    const std::size_t header = 1 + segments.size() * width;
    packed.bytes_ = std::make_unique_for_overwrite<char[]>(header + total);
    char* out = packed.bytes_.get();
    out[0] = static_cast<char>(width);
    std::size_t end = 0;
    char* text = out + header;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (!segments[i].empty()) {
            std::memcpy(text + end, segments[i].data(), segments[i].size());
            end += segments[i].size();
        }
        // Each offset is written after its segment's text, so an empty segment repeats the
        // previous end.
        if (width == sizeof(std::uint16_t)) {
            const auto value = static_cast<std::uint16_t>(end);
            std::memcpy(out + 1 + i * width, &value, width);
        } else {
            const auto value = static_cast<std::uint32_t>(end);
            std::memcpy(out + 1 + i * width, &value, width);
        }
    }
    return packed;
}

// ---------------------------------------------------------------------------------------------------------
// Cells and outcomes

ResultTable::ResultTable(int columnCount)
    : columnCount_(std::clamp(columnCount, kColumnCount, kMaxSegments - 1)) {}

// Copies the rows through Clone, and the selection flags; the slots of the address index are not
// copied.
ResultTable ResultTable::Copy() const {
    ResultTable copy(columnCount_);
    for (const StoredRow& row : rows_) {
        StoredRow& made = copy.rows_.emplace_back();
        // columnCount_ + 1 segments: every cell and then the one extra segment that KindsSegment()
        // names.
        made.cells = row.cells.Clone(columnCount_ + 1);
        if (row.details) {
            made.details = std::make_unique<PackedTexts>(row.details->Clone(FigureCount()));
        }
    }
    copy.selected_ = selected_;
    return copy;
}

// A column must be below columnCount_, so the extra segment past the cells is never reachable as a
// cell.
bool ResultTable::HasCell(int row, int column) const {
    return row >= 0 && row < RowCount() && column >= 0 && column < columnCount_;
}

// The view points into the row's buffer and stays valid only until that row's cells are next set.
std::string_view ResultTable::Cell(int row, int column) const {
    if (!HasCell(row, column)) {
        return {};
    }
    return rows_[static_cast<std::size_t>(row)].cells.Get(columnCount_ + 1, column);
}

void ResultTable::SetCell(int row, int column, std::string_view text) {
    if (!HasCell(row, column)) {
        return;
    }
    rows_[static_cast<std::size_t>(row)].cells.Set(columnCount_ + 1, column, text);
    // Column 1 holds the address. Changing it in a row already indexed makes the index stale, so
    // the index is dropped and rebuilt on the next search. Rows past indexedRows_ need nothing,
    // since they are indexed from their text when reached.
    if (column == 1 && row < indexedRows_) {
        ForgetIndex();
    }
}

QueryOutcome ResultTable::CellOutcome(int row, int column) const {
    if (!HasCell(row, column) || column < kFirstFigureColumn) {
        return {};
    }
    const StoredRow& stored = rows_[static_cast<std::size_t>(row)];
    // The kinds segment holds one byte per figure, each an Outcome value. SetCellOutcome stores it
    // empty when every figure is Unknown.
    const std::string_view kinds = stored.cells.Get(columnCount_ + 1, KindsSegment());
    const int figure = column - kFirstFigureColumn;
    QueryOutcome outcome;
    if (!kinds.empty()) {
        outcome.kind = static_cast<Outcome>(kinds[static_cast<std::size_t>(figure)]);
    }
    // Details live in a separate buffer of FigureCount() segments, made only for rows that have a
    // detail.
    if (stored.details) {
        outcome.detail = stored.details->Get(FigureCount(), figure);
    }
    return outcome;
}

void ResultTable::SetCellOutcome(int row, int column, const QueryOutcome& outcome) {
    if (!HasCell(row, column) || column < kFirstFigureColumn) {
        return;
    }
    StoredRow& stored = rows_[static_cast<std::size_t>(row)];
    const int figure = column - kFirstFigureColumn;
    std::string kinds(stored.cells.Get(columnCount_ + 1, KindsSegment()));
    // An Unknown kind on a row with no kinds needs no storage. Any other kind first fills a string
    // with Unknown, one byte per figure.
    if (kinds.empty() && outcome.kind != Outcome::Unknown) {
        kinds.assign(static_cast<std::size_t>(FigureCount()), static_cast<char>(Outcome::Unknown));
    }
    if (!kinds.empty()) {
        kinds[static_cast<std::size_t>(figure)] = static_cast<char>(outcome.kind);
        // When every kind is back to Unknown the segment is emptied again, so rows without
        // outcomes stay small.
        if (std::all_of(kinds.begin(), kinds.end(),
                        [](char kind) { return kind == static_cast<char>(Outcome::Unknown); })) {
            kinds.clear();
        }
        stored.cells.Set(columnCount_ + 1, KindsSegment(), kinds);
    }
    // The details buffer is made on the first non-empty detail and freed once Set leaves it empty.
    if (!outcome.detail.empty() && !stored.details) {
        stored.details = std::make_unique<PackedTexts>();
    }
    if (stored.details) {
        stored.details->Set(FigureCount(), figure, outcome.detail);
        if (stored.details->Empty()) {
            stored.details.reset();
        }
    }
}

// Sets a figure's text and its outcome together. Columns before the figures are refused here,
// though SetCell alone would take them.
void ResultTable::SetFigure(int row, int column, std::string_view text, const QueryOutcome& outcome) {
    if (column < kFirstFigureColumn) {
        return;
    }
    SetCell(row, column, text);
    SetCellOutcome(row, column, outcome);
}

void ResultTable::ClearFigures(int row) {
    if (!HasCell(row, 0)) {
        return;
    }
    StoredRow& stored = rows_[static_cast<std::size_t>(row)];
    // Empties every segment from the first figure column through the kinds segment; cells before
    // the figures are kept.
    for (int column = kFirstFigureColumn; column <= KindsSegment(); ++column) {
        stored.cells.Set(columnCount_ + 1, column, {});
    }
    stored.details.reset();
}

// Only the first kColumnCount columns are returned, as views into the row's buffer.
RowCells ResultTable::Row(int row) const {
    RowCells cells;
    for (int column = 0; column < kColumnCount; ++column) {
        cells[static_cast<std::size_t>(column)] = Cell(row, column);
    }
    return cells;
}

// ---------------------------------------------------------------------------------------------------------
// Rows

ResultTable::StoredRow ResultTable::MakeRow(const RowCells& cells) const {
    // Columns past kColumnCount, up to columnCount_, start empty, and so does the kinds segment.
    std::array<std::string_view, kMaxSegments> segments{};
    std::copy(cells.begin(), cells.end(), segments.begin());
    StoredRow row;
    row.cells = PackedTexts::Make(std::span(segments.data(), static_cast<std::size_t>(columnCount_) + 1));
    return row;
}

int ResultTable::Insert(int index, const RowCells& cells) {
    // index is clamped to [0, RowCount()]. Inserting before an indexed row renumbers it, so the
    // index is dropped; inserting at or past indexedRows_ keeps it.
    const int at = std::clamp(index, 0, RowCount());
    if (at < indexedRows_) {
        ForgetIndex();
    }
    rows_.insert(rows_.begin() + at, MakeRow(cells));
    selected_.insert(selected_.begin() + at, false);
    return at;
}

// rows is taken by value so that each source row can be freed as soon as it is packed, keeping
// peak memory near one copy of the batch.
RowRange ResultTable::InsertRows(int index, std::vector<RowCells> rows) {
    const int at = std::clamp(index, 0, RowCount());
    if (rows.empty()) {
        return RowRange{at, 0};
    }
    if (at < indexedRows_) {
        ForgetIndex();
    }
    std::vector<StoredRow> made;
    made.reserve(rows.size());
    for (RowCells& cells : rows) {
        made.push_back(MakeRow(cells));
        cells = RowCells(); // the texts are packed now: let them go as the batch is taken
    }
    rows_.insert(rows_.begin() + at, std::make_move_iterator(made.begin()),
                 std::make_move_iterator(made.end()));
    selected_.insert(selected_.begin() + at, made.size(), false);
    return RowRange{at, static_cast<int>(made.size())};
}

// ascending must be sorted; duplicates and indices outside the table are skipped. One pass moves
// kept rows down over removed ones, then trims the tail. The removed rows come back as merged runs
// in old numbering. Example: {1, 2, 5} out of seven rows gives {1, 2} and {5, 1}, and old rows 0,
// 3, 4, 6 become rows 0 to 3.
std::vector<RowRange> ResultTable::RemoveRows(std::span<const int> ascending) {
    std::vector<RowRange> removed;
    const int n = RowCount();
    int kept = 0;
    int next = 0; // the next index of `ascending` to look at
    const auto count = static_cast<int>(ascending.size());
    for (int row = 0; row < n; ++row) {
        // Steps past duplicates already removed and past negative indices.
        while (next < count && ascending[static_cast<std::size_t>(next)] < row) {
            ++next;
        }
        if (next < count && ascending[static_cast<std::size_t>(next)] == row) {
            ++next;
            if (!removed.empty() && removed.back().first + removed.back().count == row) {
                ++removed.back().count;
            } else {
                removed.push_back(RowRange{row, 1});
            }
            continue;
        }
        if (kept != row) {
            rows_[static_cast<std::size_t>(kept)] = std::move(rows_[static_cast<std::size_t>(row)]);
            selected_[static_cast<std::size_t>(kept)] = selected_[static_cast<std::size_t>(row)];
        }
        ++kept;
    }
    if (kept < n) {
        rows_.erase(rows_.begin() + kept, rows_.end());
        selected_.resize(static_cast<std::size_t>(kept));
        // Any removal renumbers rows, so the index is dropped whole.
        ForgetIndex();
    }
    return removed;
}

RowRange ResultTable::TakeRowsFrom(ResultTable& other) {
    // The rows taken get numbers from RowCount() on. Taking from itself or from an empty table
    // moves nothing.
    const RowRange made{RowCount(), other.RowCount()};
    if (&other == this || made.count == 0) {
        return RowRange{made.first, 0};
    }
    if (other.columnCount_ == columnCount_) {
        // The other table's hashes can be reused only when this index covers all of this table's
        // rows and the other's covers all of its own. That lets indexedRows_ jump to the new end.
        const bool indexed = indexedRows_ == made.first && other.indexedRows_ == made.count;
        // Appended rows keep the address index; it takes them in when it is next asked, or here from the
        // other's hashes when both are complete.
        std::move(other.rows_.begin(), other.rows_.end(), std::back_inserter(rows_));
        if (indexed) {
            std::vector<Slot> taken;
            taken.reserve(other.slotsUsed_);
            for (const Slot& slot : other.slots_) {
                if (slot.row != kNoRow) {
                    taken.push_back(slot);
                }
            }
            // In row order, so that of two rows with one address the earlier stays the one found.
            std::sort(taken.begin(), taken.end(), [](const Slot& a, const Slot& b) { return a.row < b.row; });
            // Each slot's row is shifted by the old row count. An address already present in this
            // table keeps its earlier row, because IndexRowWithHash stops on a match.
            for (const Slot& slot : taken) {
                // Passing empty text makes IndexRowWithHash fold the address only when a hash
                // matches.
                IndexRowWithHash(made.first + static_cast<int>(slot.row), slot.hash, {});
            }
            indexedRows_ = RowCount();
        }
    } else {
        // With differing column counts the rows are repacked from their first kColumnCount cells;
        // the other table's outcome kinds and details are not carried over.
        for (int row = 0; row < other.RowCount(); ++row) {
            rows_.push_back(MakeRow(other.Row(row)));
        }
    }
    // Taken rows start unselected.
    selected_.resize(rows_.size(), false);
    // other is emptied, and its index dropped with it, since its rows were moved out.
    other.Clear();
    return made;
}

void ResultTable::Clear() {
    std::deque<StoredRow>().swap(rows_); // gives the memory back, as a cleared deque does not
    std::vector<bool>().swap(selected_);
    ForgetIndex();
}

// ---------------------------------------------------------------------------------------------------------
// Selection

bool ResultTable::IsSelected(int row) const {
    return row >= 0 && row < RowCount() && selected_[static_cast<std::size_t>(row)];
}

void ResultTable::SetSelected(int row, bool selected) {
    if (row >= 0 && row < RowCount()) {
        selected_[static_cast<std::size_t>(row)] = selected;
    }
}

// Each range is clipped to the table; a negative count selects nothing.
void ResultTable::SelectRows(std::span<const RowRange> ranges, bool selected) {
    for (const RowRange& range : ranges) {
        const int first = std::max(range.first, 0);
        const int end = std::min(range.first + std::max(range.count, 0), RowCount());
        for (int row = first; row < end; ++row) {
            selected_[static_cast<std::size_t>(row)] = selected;
        }
    }
}

void ResultTable::ClearSelection() {
    std::fill(selected_.begin(), selected_.end(), false);
}

std::vector<int> ResultTable::SelectedRows() const {
    std::vector<int> rows;
    for (int row = 0; row < RowCount(); ++row) {
        if (selected_[static_cast<std::size_t>(row)]) {
            rows.push_back(row);
        }
    }
    return rows;
}

// ---------------------------------------------------------------------------------------------------------
// The address index: a slot keeps only a row and a 32-bit hash of its folded address, so the index costs a
// few bytes a row however long the addresses are; a matching hash is confirmed against the row itself.

bool ResultTable::RowHoldsAddress(int row, std::string_view folded) const {
    // Lengths are compared before the cell is folded, so most rows that differ cost no fold.
    const std::string_view cell = Cell(row, 1);
    return cell.size() == folded.size() && FoldAnsiCase(cell) == folded;
}

void ResultTable::ForgetIndex() {
    std::vector<Slot>().swap(slots_);
    slotsUsed_ = 0;
    indexedRows_ = 0;
}

// Doubles the table, or makes the first 1024 slots, and reinserts every used slot by linear
// probing. The stored hashes mean no address is folded again.
void ResultTable::GrowIndex() {
    std::vector<Slot> old =
        std::exchange(slots_, std::vector<Slot>(slots_.empty() ? kInitialSlots : slots_.size() * 2));
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.row == kNoRow) {
            continue;
        }
        std::size_t i = slot.hash & mask;
        while (slots_[i].row != kNoRow) {
            i = (i + 1) & mask;
        }
        slots_[i] = slot;
    }
}

void ResultTable::IndexRow(int row) {
    const std::string folded = FoldAnsiCase(Cell(row, 1));
    IndexRowWithHash(row, HashOf(folded), folded);
}

void ResultTable::IndexRowWithHash(int row, std::uint32_t hash, std::string_view folded) {
    // At most half the slots are used, so an empty slot ends every probe sequence soon.
    if ((slotsUsed_ + 1) * 2 > slots_.size()) {
        GrowIndex();
    }
    std::string foldedHere; // only when a hash matches and the caller did not fold the address
    const std::size_t mask = slots_.size() - 1;
    // Linear probing starts at hash & mask. A free slot takes the row. A slot with the same hash
    // is checked against the row's address, and a true match leaves the index unchanged.
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (slot.row == kNoRow) {
            slot = Slot{static_cast<std::uint32_t>(row), hash};
            ++slotsUsed_;
            return;
        }
        if (slot.hash != hash) {
            continue;
        }
        // Empty folded means the caller passed none, as TakeRowsFrom does. The address is then
        // folded once here, on the first hash match.
        if (folded.empty()) {
            foldedHere = FoldAnsiCase(Cell(row, 1));
            folded = foldedHere;
        }
        // Rows are indexed in ascending order, so the row already there is the first with the address.
        if (RowHoldsAddress(static_cast<int>(slot.row), folded)) {
            return;
        }
    }
}

void ResultTable::BuildAddressIndex() {
    IndexUpTo(RowCount());
}

// Indexes rows in ascending order from indexedRows_, which the first-row rule in IndexRowWithHash
// relies on.
void ResultTable::IndexUpTo(int rowCount) {
    for (; indexedRows_ < rowCount; ++indexedRows_) {
        IndexRow(indexedRows_);
    }
}

int ResultTable::FindAddress(std::string_view text) {
    // Rows appended since the last search are indexed first. If no row was ever indexed, the slot
    // table is empty and nothing is found.
    IndexUpTo(RowCount());
    if (slots_.empty()) {
        return -1;
    }
    const std::string folded = FoldAnsiCase(text);
    const std::uint32_t hash = HashOf(folded);
    const std::size_t mask = slots_.size() - 1;
    // The probe ends at the first free slot, which the half-full rule guarantees exists. Equal
    // hashes are confirmed against the row itself, so a 32-bit collision never returns a wrong
    // row.
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.row == kNoRow) {
            return -1;
        }
        if (slot.hash == hash && RowHoldsAddress(static_cast<int>(slot.row), folded)) {
            return static_cast<int>(slot.row);
        }
    }
}

} // namespace ranq
