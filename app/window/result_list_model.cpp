/*
 * Keeps rows as byte strings and converts them to QString only in data, so the bytes written are
 * the bytes read back. Each mutator clamps or ignores out-of-range positions and emits Qt's
 * matching model signals, except inside a batch, where BeginBatch and EndBatch wrap every change
 * in a single view reset. The ANSI conversions take an ASCII shortcut and use the code-page
 * functions otherwise.
 */
#include "app/window/result_list_model.h"

#include "util/code_page.h"

#include <algorithm>
#include <iterator>

namespace ranq {
namespace {

struct ColumnSpec {
    const char* heading;
    int width;
};

// The array size fixes the count at kColumnCount, so a thirteenth entry fails to compile.
constexpr std::array<ColumnSpec, CResultListModel::kColumnCount> kColumns{{
    {"Id 序号", 60},
    {"Url 网址", 200},
    {"Google 评级", 80},
    {"Alexa 排名", 80},
    {"Google 收录", 80},
    {"Google 链接", 80},
    {"Google 模糊", 100},
    {"Google 精确", 100},
    {"Baidu 收录", 80},
    {"Baidu 链接", 80},
    {"Baidu 模糊", 100},
    {"Baidu 精确", 100},
}};

// An empty string counts as ASCII, since all_of is true on an empty range.
bool IsAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

// ASCII bytes decode the same in Latin-1 as in GBK, so the code-page conversion is skipped.
QString AnsiToQString(const std::string& ansi) {
    if (IsAscii(ansi)) {
        return QString::fromLatin1(ansi.data(), static_cast<qsizetype>(ansi.size()));
    }
    const std::string utf8 = AnsiToUtf8(ansi);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The UTF-8 form of pure ASCII text already equals its GBK bytes.
std::string QStringToAnsi(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::string bytes(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    if (IsAscii(bytes)) {
        return bytes;
    }
    return Utf8ToAnsi(bytes);
}

CResultListModel::CResultListModel(QObject* parent) : QAbstractTableModel(parent) {}

const char* CResultListModel::ColumnHeading(int column) {
    return column >= 0 && column < kColumnCount ? kColumns[static_cast<std::size_t>(column)].heading : "";
}

int CResultListModel::ColumnWidth(int column) {
    return column >= 0 && column < kColumnCount ? kColumns[static_cast<std::size_t>(column)].width : 0;
}

// Example: with 3 rows, index 7 clamps to 3 and appends the row, while -2 clamps to 0. The clamped
// index is returned.
int CResultListModel::InsertRow(int index, std::string cell0) {
    const int count = RowCount();
    index = std::clamp(index, 0, count);
    if (!Quiet()) {
        beginInsertRows(QModelIndex(), index, index);
    }
    Row row;
    row[0] = std::move(cell0);
    rows_.insert(rows_.begin() + index, std::move(row));
    if (!Quiet()) {
        endInsertRows();
    }
    return index;
}

int CResultListModel::InsertRows(int index, std::vector<Row> rows) {
    const int added = static_cast<int>(rows.size());
    // Returning early matters because Qt's insert range needs at least one row.
    if (added == 0) {
        return 0;
    }
    index = std::clamp(index, 0, RowCount());
    if (!Quiet()) {
        beginInsertRows(QModelIndex(), index, index + added - 1);
    }
    rows_.insert(rows_.begin() + index, std::make_move_iterator(rows.begin()),
                 std::make_move_iterator(rows.end()));
    if (!Quiet()) {
        endInsertRows();
    }
    return added;
}

void CResultListModel::SetCell(int row, int column, std::string text) {
    if (row < 0 || row >= RowCount() || column < 0 || column >= kColumnCount) {
        return;
    }
    std::string& cell = rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    // An unchanged cell sends no dataChanged to the views.
    if (cell == text) {
        return;
    }
    cell = std::move(text);
    if (!Quiet()) {
        const QModelIndex at = index(row, column);
        emit dataChanged(at, at, {Qt::DisplayRole});
    }
}

std::string CResultListModel::Cell(int row, int column) const {
    if (row < 0 || row >= RowCount() || column < 0 || column >= kColumnCount) {
        return {};
    }
    return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

bool CResultListModel::DeleteRow(int row) {
    if (row < 0 || row >= RowCount()) {
        return false;
    }
    if (!Quiet()) {
        beginRemoveRows(QModelIndex(), row, row);
    }
    rows_.erase(rows_.begin() + row);
    if (!Quiet()) {
        endRemoveRows();
    }
    return true;
}

// Clears the list with a model reset rather than row removals; an empty list emits nothing.
void CResultListModel::DeleteAll() {
    if (rows_.empty()) {
        return;
    }
    if (!Quiet()) {
        beginResetModel();
    }
    rows_.clear();
    if (!Quiet()) {
        endResetModel();
    }
}

void CResultListModel::BeginBatch() {
    // Only the outermost Begin and End pair resets the views. Begin, Begin, End, End gives one
    // reset, and an extra EndBatch at depth 0 is ignored.
    if (batchDepth_++ == 0) {
        beginResetModel();
    }
}

void CResultListModel::EndBatch() {
    if (batchDepth_ > 0 && --batchDepth_ == 0) {
        endResetModel();
    }
}

int CResultListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : RowCount();
}

int CResultListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant CResultListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= RowCount() || index.column() >= kColumnCount) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    // The tooltip repeats the cell text, so a cell cut off by its column width can still be read
    // in full.
    case Qt::ToolTipRole:
        return AnsiToQString(
            rows_[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())]);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default:
        return {};
    }
}

QVariant CResultListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromUtf8(ColumnHeading(section));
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
    // Items can be selected but never edited.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace ranq
