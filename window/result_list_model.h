// The result list as a Qt table model over the run workflow's list: it keeps no cells, only how many rows
// it has announced to its views and, while the view is sorted or filtered, the order in which it shows
// them. It reads the cells (ANSI, GBK) when a view asks for them, converting to Unicode then. The window
// tells it of every change the workflow reports.
//
// Sorting and filtering change the view only: the list, its row numbers, the store and the CSV keep the
// list's own order. The view's rows are "view rows"; the workflow's are "list rows" (ListRow, ViewRow).
// A sorted view keeps its rows where they are while figures change; Resort orders them again.
#pragma once

#include "app/check_ui.h"

#include <QAbstractTableModel>

#include <string>
#include <string_view>
#include <vector>

namespace ranq {

class RunWorkflow;

class CResultListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CResultListModel(const RunWorkflow& workflow, QObject* parent = nullptr);

    // Widths in pixels of the columns, in column order (the figure sources' after the twelve).
    [[nodiscard]] static int ColumnWidth(int column);

    // The workflow's notifications, shown to the views.
    void ShowReset();
    void ShowInserted(int first, int count);
    // Ascending blocks, in the list rows before the removal: one block is removed from the view in one
    // step, more blocks (or any removal from a sorted or filtered view) are shown by one reset.
    void ShowRemoved(const std::vector<RowRange>& ranges);
    void ShowChanged(int firstRow, int lastRow, int firstColumn, int lastColumn);

    // Sorts the view by a column (numbers as numbers; empty and then failed cells last in either order);
    // -1 shows the list's own order. Ties keep the list's order.
    void SortBy(int column, Qt::SortOrder order);
    // Shows only the rows whose address contains text, ignoring case; an empty text shows every row.
    void FilterByAddress(const QString& text);
    // Orders a sorted view again by its figures as they are now.
    void Resort();
    [[nodiscard]] int SortColumn() const { return sortColumn_; }
    [[nodiscard]] Qt::SortOrder SortOrder() const { return sortOrder_; }
    [[nodiscard]] bool Filtered() const { return !filter_.empty(); }
    // Neither sorted nor filtered: view rows are list rows.
    [[nodiscard]] bool InListOrder() const { return sortColumn_ < 0 && filter_.empty(); }

    // The list row a view row shows, or -1.
    [[nodiscard]] int ListRow(int viewRow) const;
    // The view row that shows a list row, or -1 when it is not shown (filtered out, or no such row).
    [[nodiscard]] int ViewRow(int listRow) const;
    // During a reset: where a list row of before the reset is now (-1 when it went or the list was
    // replaced). Lets a view put its selection, current row and scroll position back.
    [[nodiscard]] int ListRowAfterReset(int listRowBefore) const;
    // During a reset: the list was replaced as a whole (loaded, cleared), so nothing of before remains.
    [[nodiscard]] bool ResetReplacesList() const { return resetReplaces_; }
    // Every list row in the list (the model's count, whatever the view shows).
    [[nodiscard]] int ListRowCount() const { return listRows_; }

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role = Qt::DisplayRole) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // Which rows the view shows, in which order, for the list as it is; order_ and viewOf_ are empty
    // while the view is in list order.
    void BuildOrder();
    void BuildViewOf();
    // Resets the views around fn, which changes what they show.
    template <typename Change> void Reset(Change&& fn);
    // Where a new list row goes in a sorted or filtered view, or -1 when the filter hides it.
    [[nodiscard]] int PlaceOf(int listRow) const;

    const RunWorkflow& workflow_;
    int columns_;                        // the twelve, then the figure sources' columns
    std::vector<QString> extraHeadings_; // of the figure sources' columns
    int listRows_ = 0;                   // the list rows the views have been told of
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    std::string filter_;      // folded GBK; empty: every row
    std::vector<int> order_;  // view row -> list row, while not in list order
    std::vector<int> viewOf_; // list row -> view row or -1, while not in list order

    // While a reset is under way: the blocks it removed, or that it replaces the whole list.
    const std::vector<RowRange>* resetRemoved_ = nullptr;
    bool resetReplaces_ = false;
};

// GBK bytes to a QString; pure ASCII takes a shortcut without iconv.
[[nodiscard]] QString AnsiToQString(std::string_view ansi);
// A QString to GBK bytes; characters GBK cannot hold become '?'.
[[nodiscard]] std::string QStringToAnsi(const QString& text);

} // namespace ranq
