#include "window/result_list_model.h"

#include "app/outcome_text.h"
#include "app/run_workflow.h"
#include "app/ui_texts.h"
#include "util/code_page.h"

#include <algorithm>
#include <array>

namespace ranq {
namespace {

constexpr std::array<int, kColumnCount> kColumnWidths = {60, 200, 80, 80, 80, 80, 100, 100, 80, 80, 100, 100};
// The figure sources' columns: their bilingual headings are a little longer than the ten's.
constexpr int kSourceColumnWidth = 110;

// More removed blocks than this are shown as one reset: one block at a time, a view does work for every
// block in proportion to what it holds.
constexpr std::size_t kRemovalsShownOneByOne = 16;

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

QString AnsiToQString(std::string_view ansi) {
    if (IsAscii(ansi)) {
        return QString::fromLatin1(ansi.data(), static_cast<qsizetype>(ansi.size()));
    }
    const std::string utf8 = AnsiToUtf8(ansi);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string QStringToAnsi(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::string bytes(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    if (IsAscii(bytes)) {
        return bytes;
    }
    return Utf8ToAnsi(bytes);
}

CResultListModel::CResultListModel(const RunWorkflow& workflow, QObject* parent)
    : QAbstractTableModel(parent), workflow_(workflow),
      columns_(kColumnCount + static_cast<int>(workflow.SourceColumns().size())),
      shownRows_(workflow.RowCount()) {
    for (const SourceColumn& column : workflow.SourceColumns()) {
        const std::string_view heading = FigureOf(column).heading;
        extraHeadings_.push_back(QString::fromUtf8(heading.data(), static_cast<qsizetype>(heading.size())));
    }
}

int CResultListModel::ColumnWidth(int column) {
    if (column >= kColumnCount) {
        return kSourceColumnWidth;
    }
    return column >= 0 ? kColumnWidths[static_cast<std::size_t>(column)] : 0;
}

void CResultListModel::ShowReset() {
    beginResetModel();
    shownRows_ = workflow_.RowCount();
    endResetModel();
}

void CResultListModel::ShowInserted(int first, int count) {
    if (count <= 0 || first < 0 || first > shownRows_) {
        ShowReset();
        return;
    }
    beginInsertRows(QModelIndex(), first, first + count - 1);
    shownRows_ += count;
    endInsertRows();
}

void CResultListModel::ShowRemoved(const std::vector<RowRange>& ranges) {
    if (ranges.size() > kRemovalsShownOneByOne) {
        ShowReset();
        return;
    }
    // From the last block, so that the indices of the blocks before it still hold.
    for (auto range = ranges.rbegin(); range != ranges.rend(); ++range) {
        if (range->count <= 0 || range->first < 0 || range->first + range->count > shownRows_) {
            ShowReset();
            return;
        }
        beginRemoveRows(QModelIndex(), range->first, range->first + range->count - 1);
        shownRows_ -= range->count;
        endRemoveRows();
    }
}

void CResultListModel::ShowChanged(int firstRow, int lastRow, int firstColumn, int lastColumn) {
    firstRow = std::max(firstRow, 0);
    lastRow = std::min(lastRow, shownRows_ - 1);
    firstColumn = std::max(firstColumn, 0);
    lastColumn = std::min(lastColumn, columns_ - 1);
    if (firstRow > lastRow || firstColumn > lastColumn) {
        return;
    }
    emit dataChanged(index(firstRow, firstColumn), index(lastRow, lastColumn), {Qt::DisplayRole});
}

int CResultListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shownRows_;
}

int CResultListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_;
}

QVariant CResultListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= shownRows_ || index.column() >= columns_) {
        return {};
    }
    // A figure source's empty cell says why in its tooltip.
    if (role == Qt::ToolTipRole && index.column() >= kColumnCount) {
        const QueryOutcome outcome = workflow_.CellOutcome(index.row(), index.column());
        if (IsFailure(outcome.kind)) {
            return QString::fromStdString(OutcomeReason(outcome));
        }
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return workflow_.WithRows([&index](const ResultTable& rows) {
            return AnsiToQString(rows.Cell(index.row(), index.column()));
        });
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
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
            return extraHeadings_[static_cast<std::size_t>(section - kColumnCount)];
        }
        return AnsiToQString(kColumnHeadings[static_cast<std::size_t>(section)]);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default:
        return {};
    }
}

Qt::ItemFlags CResultListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace ranq
