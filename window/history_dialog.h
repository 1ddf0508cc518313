// The figure history of one address: a chart (one line per numeric figure over time, a logarithmic axis
// for counts and ranks, a linear one for the PageRank, a gap wherever a check failed), the raw records as
// a table beside it, and an export of those records as CSV (UTF-8). Resizable like the main window.
#pragma once

#include "app/history_record.h"
#include "ui/resizable_dialog.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

class QChartView;
class QLabel;
class QPushButton;
class QTableWidget;

namespace ranq {

class CHistoryDialog : public CResizableDialog {
public:
    struct Options {
        std::string historyPath; // the history file; read only, never created
        std::string address;     // ANSI (GBK), as the list holds it
    };

    explicit CHistoryDialog(Options options, QWidget* parent = nullptr);
    ~CHistoryDialog() override;

    // Asks where to export; an empty name cancels. Tests set their own.
    using ExportChooser = std::function<QString(QWidget* parent, const QString& suggestedName)>;
    void SetExportChooser(ExportChooser chooser) { chooseExport_ = std::move(chooser); }

    [[nodiscard]] const std::vector<HistoryRecord>& Records() const { return records_; }

    // Writes the records to path as CSV (UTF-8 with a byte order mark, so that spreadsheet programs read
    // the addresses right); the file is replaced atomically. The status line tells how it went.
    bool ExportTo(const QString& path);

private:
    void Load();
    void CreateControls();
    void FillChart();
    void FillTable();
    void OnExport();

    Options options_;
    std::vector<HistoryRecord> records_;
    QString problem_; // why the history could not be read; empty when it could
    ExportChooser chooseExport_;

    QChartView* chartView_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* export_ = nullptr;
    QPushButton* close_ = nullptr;
};

} // namespace ranq
