// The result list as a Qt table model over the run workflow's list: it keeps no rows, only how many rows
// it has announced to its views, and reads the cells (ANSI, GBK) when a view asks for them, converting to
// Unicode then. The window tells it of every change the workflow reports.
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
    // Ascending blocks, in the indices before the removal. Many blocks are shown as a reset.
    void ShowRemoved(const std::vector<RowRange>& ranges);
    void ShowChanged(int firstRow, int lastRow, int firstColumn, int lastColumn);

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role = Qt::DisplayRole) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const RunWorkflow& workflow_;
    int columns_;                        // the twelve, then the figure sources' columns
    std::vector<QString> extraHeadings_; // of the figure sources' columns
    int shownRows_ = 0;                  // the rows the views have been told of
};

// GBK bytes to a QString; pure ASCII takes a shortcut without iconv.
[[nodiscard]] QString AnsiToQString(std::string_view ansi);
// A QString to GBK bytes; characters GBK cannot hold become '?'.
[[nodiscard]] std::string QStringToAnsi(const QString& text);

} // namespace ranq
