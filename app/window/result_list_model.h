// The rows of the result list: twelve byte-string cells per row in the ANSI code page (GBK), shown
// through a Qt table view. Text is converted to Unicode only when the view asks for it, so every byte
// the workflow writes is read back unchanged.
#pragma once

#include <QAbstractTableModel>

#include <array>
#include <string>
#include <vector>

namespace ranq {

class CResultListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumnCount = 12;
    using Row = std::array<std::string, kColumnCount>;

    explicit CResultListModel(QObject* parent = nullptr);

    // Headings (UTF-8) and widths in pixels of the twelve columns, in column order.
    [[nodiscard]] static const char* ColumnHeading(int column);
    [[nodiscard]] static int ColumnWidth(int column);

    // Inserts an empty row whose cell 0 is `cell0` at `index` (clamped to 0..RowCount()); returns the
    // index the row got.
    int InsertRow(int index, std::string cell0);
    // Inserts whole rows in order at `index` (clamped as above) in one model update; returns how many.
    int InsertRows(int index, std::vector<Row> rows);
    // Out-of-range rows or columns are ignored (set) or read as the empty text (get).
    void SetCell(int row, int column, std::string text);
    [[nodiscard]] std::string Cell(int row, int column) const;
    [[nodiscard]] int RowCount() const { return static_cast<int>(rows_.size()); }
    // Returns false when `row` does not exist.
    bool DeleteRow(int row);
    void DeleteAll();

    // Between BeginBatch and EndBatch the model tells the views nothing per change and resets them once
    // at the end; used to fill a large list at start-up without a view update per row. Nests.
    void BeginBatch();
    void EndBatch();

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role = Qt::DisplayRole) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    [[nodiscard]] bool Quiet() const { return batchDepth_ > 0; }

    std::vector<Row> rows_;
    int batchDepth_ = 0;
};

// RAII form of BeginBatch/EndBatch.
class CResultListBatch {
public:
    explicit CResultListBatch(CResultListModel& model) : model_(model) { model_.BeginBatch(); }
    ~CResultListBatch() { model_.EndBatch(); }
    CResultListBatch(const CResultListBatch&) = delete;
    CResultListBatch& operator=(const CResultListBatch&) = delete;

private:
    CResultListModel& model_;
};

// GBK bytes to a QString; pure ASCII takes a shortcut without iconv.
[[nodiscard]] QString AnsiToQString(const std::string& ansi);
// A QString to GBK bytes; characters GBK cannot hold become '?'.
[[nodiscard]] std::string QStringToAnsi(const QString& text);

} // namespace ranq
