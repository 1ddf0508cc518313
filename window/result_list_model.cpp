/*
 * Shows the workflow's rows to Qt views without keeping any cells: data and headerData read the
 * workflow under WithRows on each call and convert its GBK text to QString then. While the view is
 * sorted or filtered, order_ maps view rows to list rows and viewOf_ maps them back. BuildOrder
 * rebuilds both from the cells, and BuildViewOf rebuilds only viewOf_ from order_. The Show*
 * methods take the workflow's notifications in turn and keep listRows_ equal to the rows the views
 * were told of: a small change becomes row signals, and a larger or irregular one becomes a single
 * model reset. During a reset, resetRemoved_ and resetReplaces_ let ListRowAfterReset map old list
 * rows to new ones, and Reset clears both once endResetModel has returned.
 */
#include "window/result_list_model.h"

#include "app/ansi_text.h"
#include "app/outcome_text.h"
#include "app/run_workflow.h"
#include "app/ui_texts.h"
#include "util/code_page.h"
#include "window/list_sort_key.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace ranq {
namespace {

// Pixel widths of the twelve fixed columns, indexed by column and read through ColumnWidth.
constexpr std::array<int, kColumnCount> kColumnWidths = {60, 200, 80, 80, 80, 80, 100, 100, 80, 80, 100, 100};
// The figure sources' columns: their bilingual headings are a little longer than the ten's.
constexpr int kSourceColumnWidth = 110;

// New rows placed one by one in a sorted or filtered view; more are shown by ordering the view anew.
constexpr int kRowsPlacedOneByOne = 16;
// Changed rows of a sorted or filtered view repainted one by one; more repaint the whole view.
constexpr int kRowsRepaintedOneByOne = 64;

// True when every byte is below 0x80, and also for an empty text; such bytes read the same as
// ASCII, Latin-1, UTF-8 and GBK, so the converters can skip the code page.
bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Column 0 and every column from kFirstFigureColumn on, the figure sources' columns included, are
// aligned as numbers.
bool IsNumberColumn(int column) {
    return column == 0 || column >= kFirstFigureColumn;
}

// Columns before the figures carry no query outcome, so their sort keys are built with Unknown.
Outcome OutcomeOf(const ResultTable& rows, int row, int column) {
    return column >= kFirstFigureColumn ? rows.CellOutcome(row, column).kind : Outcome::Unknown;
}

} // namespace

// Latin-1 maps each byte below 0x80 to the same character, so ASCII needs no GBK conversion.
QString AnsiToQString(std::string_view ansi) {
    if (IsAscii(ansi)) {
        return QString::fromLatin1(ansi.data(), static_cast<qsizetype>(ansi.size()));
    }
    const std::string utf8 = AnsiToUtf8(ansi);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Goes through UTF-8 first; pure ASCII UTF-8 bytes are already valid GBK and are returned as they
// are.
std::string QStringToAnsi(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::string bytes(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    if (IsAscii(bytes)) {
        return bytes;
    }
    return Utf8ToAnsi(bytes);
}

// listRows_ starts at the workflow's count, so the first view sees the rows already there; the
// source headings are UTF-8, unlike the fixed GBK headings.
CResultListModel::CResultListModel(const RunWorkflow& workflow, QObject* parent)
    : QAbstractTableModel(parent), workflow_(workflow),
      columns_(kColumnCount + static_cast<int>(workflow.SourceColumns().size())),
      listRows_(workflow.RowCount()) {
    for (const SourceColumn& column : workflow.SourceColumns()) {
        const std::string_view heading = FigureOf(column).heading;
        extraHeadings_.push_back(QString::fromUtf8(heading.data(), static_cast<qsizetype>(heading.size())));
    }
}

// Any column at or beyond kColumnCount gets the source width without a check against columns_; a
// negative column gets 0.
int CResultListModel::ColumnWidth(int column) {
    if (column >= kColumnCount) {
        return kSourceColumnWidth;
    }
    return column >= 0 ? kColumnWidths[static_cast<std::size_t>(column)] : 0;
}

// ---------------------------------------------------------------------------------------------------------
// The view's order

void CResultListModel::BuildOrder() {
    // Both maps are emptied first, and they stay empty in list order, as InListOrder's callers
    // expect.
    order_.clear();
    viewOf_.clear();
    if (InListOrder()) {
        return;
    }
    workflow_.WithRows([this](const ResultTable& rows) {
        // Orders only the rows the views have been told of; rows the workflow holds beyond
        // listRows_ arrive later through ShowInserted.
        const int n = std::min(listRows_, rows.RowCount());
        order_.reserve(static_cast<std::size_t>(n));
        std::string folded;
        for (int row = 0; row < n; ++row) {
            if (!filter_.empty()) {
                // The address in column 1 is folded the same way as filter_, so the substring
                // match ignores case.
                folded = FoldAnsiCase(rows.Cell(row, 1));
                if (folded.find(filter_) == std::string::npos) {
                    continue;
                }
            }
            order_.push_back(row);
        }
        if (sortColumn_ < 0) {
            return;
        }
        // The keys once per row, then a sort of row numbers by them: no cell is read while sorting.
        std::vector<ListSortKey> keys(static_cast<std::size_t>(n));
        // keys is indexed by list row; rows the filter dropped keep a default key that the sort
        // never compares.
        for (const int row : order_) {
            keys[static_cast<std::size_t>(row)] =
                SortKeyOf(rows.Cell(row, sortColumn_), OutcomeOf(rows, row, sortColumn_));
        }
        const bool descending = sortOrder_ == Qt::DescendingOrder;
        // order_ was filled in ascending list order, so the stable sort keeps tied rows in that
        // order: rows 2 and 5 with equal keys stay 2 before 5.
        std::stable_sort(order_.begin(), order_.end(), [&keys, descending](int a, int b) {
            return CompareSortKeys(keys[static_cast<std::size_t>(a)], keys[static_cast<std::size_t>(b)],
                                   descending) < 0;
        });
    });
    BuildViewOf();
}

void CResultListModel::BuildViewOf() {
    // Rows that are hidden keep -1, and entries beyond the list size are skipped instead of
    // written.
    viewOf_.assign(static_cast<std::size_t>(listRows_), -1);
    for (std::size_t view = 0; view < order_.size(); ++view) {
        const int row = order_[view];
        if (row >= 0 && row < listRows_) {
            viewOf_[static_cast<std::size_t>(row)] = static_cast<int>(view);
        }
    }
}

int CResultListModel::PlaceOf(int listRow) const {
    return workflow_.WithRows([&](const ResultTable& rows) {
        // A row that the filter hides gets no place at all.
        if (!filter_.empty() && FoldAnsiCase(rows.Cell(listRow, 1)).find(filter_) == std::string::npos) {
            return -1;
        }
        // After every row that sorts before it or ties with it: ties keep the list's order, and a new
        // row comes after the rows already there.
        const auto after = [&](int row) {
            if (sortColumn_ < 0) {
                return row < listRow;
            }
            const int order = CompareSortKeys(
                SortKeyOf(rows.Cell(row, sortColumn_), OutcomeOf(rows, row, sortColumn_)),
                SortKeyOf(rows.Cell(listRow, sortColumn_), OutcomeOf(rows, listRow, sortColumn_)),
                sortOrder_ == Qt::DescendingOrder);
            return order < 0 || (order == 0 && row < listRow);
        };
        // order_ is sorted by the same comparison with ties in list order, so the predicate is
        // true for a prefix and the binary search is valid. With keys 3, 5, 5, 8 and a new key 5
        // on a higher list row, the search returns 3.
        const auto at = std::partition_point(order_.begin(), order_.end(), after);
        return static_cast<int>(at - order_.begin());
    });
}

template <typename Change> void CResultListModel::Reset(Change&& fn) {
    beginResetModel();
    fn();
    endResetModel();
    resetRemoved_ = nullptr;
    resetReplaces_ = false;
}

void CResultListModel::SortBy(int column, Qt::SortOrder order) {
    const int sortColumn = column >= 0 && column < columns_ ? column : -1;
    if (sortColumn == sortColumn_ && (sortColumn < 0 || order == sortOrder_)) {
        return;
    }
    Reset([&] {
        sortColumn_ = sortColumn;
        sortOrder_ = order;
        BuildOrder();
    });
}

void CResultListModel::FilterByAddress(const QString& text) {
    const std::string filter = FoldAnsiCase(QStringToAnsi(text));
    if (filter == filter_) {
        return;
    }
    Reset([&] {
        filter_ = filter;
        BuildOrder();
    });
}

void CResultListModel::Resort() {
    if (sortColumn_ >= 0) {
        Reset([this] { BuildOrder(); });
    }
}

int CResultListModel::ListRow(int viewRow) const {
    if (InListOrder()) {
        return viewRow >= 0 && viewRow < listRows_ ? viewRow : -1;
    }
    return viewRow >= 0 && viewRow < static_cast<int>(order_.size())
               ? order_[static_cast<std::size_t>(viewRow)]
               : -1;
}

int CResultListModel::ViewRow(int listRow) const {
    if (listRow < 0 || listRow >= listRows_) {
        return -1;
    }
    return InListOrder() ? listRow : viewOf_[static_cast<std::size_t>(listRow)];
}

int CResultListModel::ListRowAfterReset(int listRowBefore) const {
    if (resetReplaces_ || listRowBefore < 0) {
        return -1;
    }
    if (resetRemoved_ == nullptr) {
        return listRowBefore < listRows_ ? listRowBefore : -1;
    }
    // Example: with removed blocks {2,3} and {10,2}, old row 7 has 3 rows removed before it and
    // becomes 4, old row 3 lies inside a block and gives -1, and old row 12 becomes 7.
    int removedBefore = 0;
    for (const RowRange& range : *resetRemoved_) {
        if (listRowBefore < range.first) {
            break;
        }
        if (listRowBefore < range.first + range.count) {
            return -1;
        }
        removedBefore += range.count;
    }
    return listRowBefore - removedBefore;
}

// ---------------------------------------------------------------------------------------------------------
// The workflow's notifications

void CResultListModel::ShowReset() {
    resetReplaces_ = true;
    Reset([this] {
        listRows_ = workflow_.RowCount();
        BuildOrder();
    });
}

void CResultListModel::ShowInserted(int first, int count) {
    // An insertion that does not fit the list as announced is shown by reloading everything from
    // the workflow's count.
    if (count <= 0 || first < 0 || first > listRows_) {
        ShowReset();
        return;
    }
    if (InListOrder()) {
        beginInsertRows(QModelIndex(), first, first + count - 1);
        listRows_ += count;
        endInsertRows();
        return;
    }
    // The rows behind the new ones moved down the list, not in the view.
    for (int& row : order_) {
        if (row >= first) {
            row += count;
        }
    }
    listRows_ += count;
    // Example: 17 new rows cause one reset, while 16 rows are each placed by a binary search over
    // sort keys.
    if (count > kRowsPlacedOneByOne) {
        Reset([this] { BuildOrder(); });
        return;
    }
    // Sizes viewOf_ to the new list before the insert signals, so ViewRow stays in bounds while
    // they run; it is built again after the rows are placed.
    BuildViewOf();
    for (int row = first; row < first + count; ++row) {
        const int at = PlaceOf(row);
        if (at < 0) {
            continue;
        }
        beginInsertRows(QModelIndex(), at, at);
        // Inserting at the found place keeps order_ sorted, so the next PlaceOf still searches a
        // valid partition.
        order_.insert(order_.begin() + at, row);
        endInsertRows();
    }
    BuildViewOf();
}

void CResultListModel::ShowRemoved(const std::vector<RowRange>& ranges) {
    int removed = 0;
    int end = 0;
    for (const RowRange& range : ranges) {
        // Blocks must have positive counts, be ascending and non-overlapping, and lie inside the
        // list. For example {2,3} followed by {4,1} fails because 4 is less than 5, and any such
        // failure falls back to a full reset.
        if (range.count <= 0 || range.first < end || range.first + range.count > listRows_) {
            ShowReset();
            return;
        }
        end = range.first + range.count;
        removed += range.count;
    }
    if (removed == 0) {
        return;
    }
    if (InListOrder() && ranges.size() == 1) {
        beginRemoveRows(QModelIndex(), ranges.front().first, ranges.front().first + ranges.front().count - 1);
        listRows_ -= removed;
        endRemoveRows();
        return;
    }
    // One reset for every block at once; a sorted view keeps the order of the rows that stay.
    resetRemoved_ = &ranges;
    Reset([&] {
        listRows_ -= removed;
        if (InListOrder()) {
            return;
        }
        std::vector<int> kept;
        kept.reserve(order_.size());
        for (const int row : order_) {
            // Rows inside removed blocks drop out, and the rest keep their view order under their
            // new numbers.
            const int now = ListRowAfterReset(row);
            if (now >= 0) {
                kept.push_back(now);
            }
        }
        order_ = std::move(kept);
        BuildViewOf();
    });
}

void CResultListModel::ShowChanged(int firstRow, int lastRow, int firstColumn, int lastColumn) {
    firstRow = std::max(firstRow, 0);
    // On an empty list lastRow becomes -1, so the range check below returns without any signal.
    lastRow = std::min(lastRow, listRows_ - 1);
    firstColumn = std::max(firstColumn, 0);
    lastColumn = std::min(lastColumn, columns_ - 1);
    if (firstRow > lastRow || firstColumn > lastColumn) {
        return;
    }
    if (InListOrder()) {
        emit dataChanged(index(firstRow, firstColumn), index(lastRow, lastColumn), {Qt::DisplayRole});
        return;
    }
    if (order_.empty()) {
        return;
    }
    // lastRow minus firstRow counts one row fewer than the span: rows 10 to 73 are repainted one
    // by one, while rows 10 to 74 repaint every view row in those columns.
    if (lastRow - firstRow >= kRowsRepaintedOneByOne) {
        emit dataChanged(index(0, firstColumn), index(static_cast<int>(order_.size()) - 1, lastColumn),
                         {Qt::DisplayRole});
        return;
    }
    for (int row = firstRow; row <= lastRow; ++row) {
        // Rows hidden by the filter have no view row and are skipped; changed figures do not move
        // rows in a sorted view.
        if (const int view = ViewRow(row); view >= 0) {
            emit dataChanged(index(view, firstColumn), index(view, lastColumn), {Qt::DisplayRole});
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// QAbstractTableModel

int CResultListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) {
        return 0;
    }
    return InListOrder() ? listRows_ : static_cast<int>(order_.size());
}

int CResultListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_;
}

QVariant CResultListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() >= columns_) {
        return {};
    }
    const int row = ListRow(index.row());
    if (row < 0) {
        return {};
    }
    // A figure source's empty cell says why in its tooltip.
    if (role == Qt::ToolTipRole && index.column() >= kColumnCount) {
        const QueryOutcome outcome = workflow_.CellOutcome(row, index.column());
        if (IsFailure(outcome.kind)) {
            return QString::fromStdString(OutcomeReason(outcome));
        }
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // The cell is read and converted again on every request; nothing is cached.
        return workflow_.WithRows(
            [row, &index](const ResultTable& rows) { return AnsiToQString(rows.Cell(row, index.column())); });
    case Qt::TextAlignmentRole:
        // Numbers line up on their last digit.
        return QVariant::fromValue(Qt::Alignment(
            (IsNumberColumn(index.column()) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    default:
        return {};
    }
}

QVariant CResultListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columns_) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        if (section >= kColumnCount) {
            // Source headings are stored in column order after the twelve, and were converted once
            // in the constructor.
            return extraHeadings_[static_cast<std::size_t>(section - kColumnCount)];
        }
        return AnsiToQString(kColumnHeadings[static_cast<std::size_t>(section)]);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(
            Qt::Alignment((IsNumberColumn(section) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    case Qt::InitialSortOrderRole:
        // A figure is looked for at its largest first.
        return QVariant::fromValue(section >= kFirstFigureColumn ? Qt::DescendingOrder : Qt::AscendingOrder);
    default:
        return {};
    }
}

Qt::ItemFlags CResultListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    // Cells can be selected but not edited.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace ranq
