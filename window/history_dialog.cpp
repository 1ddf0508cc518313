/*
 * Shows one address's check history as a line chart and a table, and exports it as CSV. The
 * constructor runs a fixed order. Load reads the records from the history store into records_, or
 * notes a problem in problem_. CreateControls builds the widgets and the status line from those
 * records. FillChart and FillTable then fill the chart view and the table it created. Both the
 * status line and the table count each run of equal record times as one check, and the table's row
 * lookup binary-searches these times, so the records must arrive in ascending time order.
 */
#include "window/history_dialog.h"

#include "app/atomic_file.h"
#include "app/history_db.h"
#include "app/history_format.h"
#include "app/history_series.h"
#include "app/outcome_text.h"
#include "util/code_page.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPushButton>
#include <QTableWidget>
#include <QValueAxis>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace ranq {
namespace {

// The dialog's first size and the places of its controls in it, in pixels.
constexpr int kWidth = 1040;
constexpr int kHeight = 560;
constexpr int kMargin = 8;
constexpr int kButtonHeight = 28;
// At the first size, split is 1040 * 62 / 100 = 644 pixels; the anchors keep the same share after
// a resize.
constexpr int kChartShare = 62; // percent of the width the chart takes

// A zero count has no place on a logarithmic axis; it sits on the axis's lowest line instead.
constexpr double kLogFloor = 0.5;

// One colour per figure column, so that the pieces of a broken line stay one line to the eye.
QColor FigureColor(int column) {
    // Ten colours. Figure columns past the tenth cycle back to the start, and a column below
    // kFirstFigureColumn is clamped to the first colour.
    static const std::array<QColor, 10> kColors = {
        QColor(0x1f, 0x77, 0xb4), QColor(0xff, 0x7f, 0x0e), QColor(0x2c, 0xa0, 0x2c),
        QColor(0xd6, 0x27, 0x28), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
        QColor(0xe3, 0x77, 0xc2), QColor(0x7f, 0x7f, 0x7f), QColor(0xbc, 0xbd, 0x22),
        QColor(0x17, 0xbe, 0xcf),
    };
    // For kFirstFigureColumn + 12 the index is 12 % 10 = 2, the same colour as the third figure.
    return kColors[static_cast<std::size_t>(std::max(column - kFirstFigureColumn, 0)) % kColors.size()];
}

QString Utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString LocalTime(HistoryTime time) {
    // Milliseconds since the epoch, shown in local time to the minute, so two checks within the
    // same minute read alike.
    return QDateTime::fromMSecsSinceEpoch(time).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

double Plotted(std::int64_t value, bool logarithmic) {
    const auto v = static_cast<double>(value);
    // Only the log axis clamps values: a count of 0 is drawn at 0.5, while ranks plot unchanged, 0
    // included.
    return logarithmic ? std::max(v, kLogFloor) : v;
}

} // namespace

CHistoryDialog::CHistoryDialog(Options options, QWidget* parent)
    : CResizableDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      options_(std::move(options)) {
    setObjectName(QStringLiteral("historyDialog"));
    setWindowTitle(QStringLiteral("History 历史 — %1").arg(Utf8(AnsiToUtf8(options_.address))));
    // The file chooser is held in chooseExport_ and OnExport calls it through that member, so the
    // member can be replaced to supply a path without opening a modal dialog.
    chooseExport_ = [](QWidget* owner, const QString& suggested) {
        return QFileDialog::getSaveFileName(owner, QStringLiteral("Export history 导出历史"), suggested,
                                            QStringLiteral("CSV (UTF-8) (*.csv);;All files 全部文件 (*)"));
    };
    resize(kWidth, kHeight);
    // Load must run before CreateControls, which reads records_ and problem_ for the status line
    // and the Export button's state. Both Fill calls need the chart view and the table that
    // CreateControls makes.
    Load();
    CreateControls();
    FillChart();
    FillTable();
}

CHistoryDialog::~CHistoryDialog() = default;

void CHistoryDialog::Load() {
    // Read access only. A Failed status sets problem_, while an empty db without a failure leaves
    // records_ empty and the dialog shows no history.
    HistoryOpen opened = HistoryDb::Open(options_.historyPath, {HistoryDb::Access::Read});
    if (opened.status == HistoryOpen::Status::Failed) {
        problem_ = Utf8(opened.error);
        return;
    }
    if (!opened.db) {
        return; // no history file yet
    }
    const HistoryStatus status =
        opened.db->ForAddress(options_.address, 0, [this](const HistoryRecord& record) {
            records_.push_back(record);
            return true;
        });
    // Records read before a failure stay in records_, so the dialog shows them alongside the
    // error.
    if (!status.ok) {
        problem_ = Utf8(status.error);
    }
}

void CHistoryDialog::CreateControls() {
    // 560 - 24 - 28 = 508 pixels of height are left for the chart and the table above the button
    // row.
    const int contentHeight = kHeight - 3 * kMargin - kButtonHeight;
    const int split = kWidth * kChartShare / 100;

    chartView_ = new QChartView(this);
    chartView_->setObjectName(QStringLiteral("historyChart"));
    chartView_->setRenderHint(QPainter::Antialiasing);
    chartView_->setGeometry(kMargin, kMargin, split - 2 * kMargin, contentHeight);

    table_ = new QTableWidget(this);
    table_->setObjectName(QStringLiteral("historyTable"));
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->setVisible(false);
    table_->setGeometry(split, kMargin, kWidth - split - kMargin, contentHeight);

    const int buttonsTop = kHeight - kMargin - kButtonHeight;
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("historyStatus"));
    // The status width, 1040 - 32 - 260 = 748, ends a margin before the Export button, which
    // starts at 1040 - 16 - 260 = 764.
    status_->setGeometry(kMargin, buttonsTop, kWidth - 4 * kMargin - 260, kButtonHeight);

    export_ = new QPushButton(QStringLiteral("Export CSV (UTF-8)… 导出"), this);
    export_->setObjectName(QStringLiteral("historyExport"));
    export_->setGeometry(kWidth - 2 * kMargin - 260, buttonsTop, 170, kButtonHeight);
    // With no records there is nothing to export, so the button starts disabled.
    export_->setEnabled(!records_.empty());
    connect(export_, &QPushButton::clicked, this, [this] { OnExport(); });

    close_ = new QPushButton(QStringLiteral("Close 关闭"), this);
    close_->setObjectName(QStringLiteral("historyClose"));
    close_->setGeometry(kWidth - kMargin - 90, buttonsTop, 90, kButtonHeight);
    close_->setDefault(true);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);

    // The chart takes the left share of every width, the table the rest; the buttons keep to the
    // lower right corner and the status line stretches along the bottom.
    AnchorControl(chartView_, AnchorTopLeft, Anchor{kChartShare, 100});
    AnchorControl(table_, Anchor{kChartShare, 0}, AnchorBottomRight);
    AnchorControl(status_, AnchorBottomLeft, AnchorBottomRight);
    AnchorControl(export_, AnchorBottomRight);
    AnchorControl(close_, AnchorBottomRight);

    if (!problem_.isEmpty()) {
        status_->setText(problem_);
    } else if (records_.empty()) {
        status_->setText(QStringLiteral("No history of this address yet 尚无历史记录"));
    } else {
        std::vector<HistoryTime> times;
        for (const HistoryRecord& record : records_) {
            // Records of one check share a time and arrive together, so only a change of time
            // starts a new check. With three figures checked at two times, six records give "2
            // checks".
            if (times.empty() || times.back() != record.time) {
                times.push_back(record.time);
            }
        }
        status_->setText(QStringLiteral("%1 checks, %2 to %3")
                             .arg(times.size())
                             .arg(LocalTime(times.front()), LocalTime(times.back())));
    }
}

void CHistoryDialog::FillChart() {
    auto* chart = new QChart;
    chart->setObjectName(QStringLiteral("historyChartContent"));
    // Ten headings fit beside the plot, not under it.
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->legend()->setShowToolTips(true); // the full heading of an entry cut short
    chart->setMargins(QMargins(4, 4, 4, 4));
    chartView_->setChart(chart); // the view owns the chart, the chart its series and axes

    // BuildFigureSeries returns one line per figure column that held numbers, split into segments
    // where failures break it. The chart's time and count bounds come from these lines, not from
    // records_.
    const std::vector<FigureSeries> lines = BuildFigureSeries(records_);
    if (lines.empty()) {
        // If there are records but no line, none of the records held a number, and that case gets
        // its own title.
        chart->setTitle(records_.empty() ? QStringLiteral("No history yet 尚无历史记录")
                                         : QStringLiteral("No figure of this address was a number"));
        return;
    }
    // The time bounds are seeded from the first point of the first segment of the first line, so
    // min and max start from a real time.
    HistoryTime first = lines.front().segments.front().front().time;
    HistoryTime last = first;
    // The count bounds start at infinity and minus infinity, so the first count point sets both.
    // They stay unset when only rank lines exist, and the count axis is then never created.
    double countLow = INFINITY;
    double countHigh = -INFINITY;
    bool anyCount = false;
    bool anyRank = false;
    for (const FigureSeries& line : lines) {
        for (const std::vector<HistoryPoint>& segment : line.segments) {
            first = std::min(first, segment.front().time);
            last = std::max(last, segment.back().time);
            for (const HistoryPoint& point : segment) {
                if (line.logarithmic) {
                    countLow = std::min(countLow, Plotted(point.value, true));
                    countHigh = std::max(countHigh, Plotted(point.value, true));
                }
            }
        }
        // A logarithmic line is a count and goes on the log axis; any other line is a rank on the
        // linear 0 to 10 axis.
        anyCount = anyCount || line.logarithmic;
        anyRank = anyRank || !line.logarithmic;
    }

    auto* timeAxis = new QDateTimeAxis;
    timeAxis->setObjectName(QStringLiteral("historyTimeAxis"));
    timeAxis->setFormat(QStringLiteral("yyyy-MM-dd"));
    timeAxis->setTickCount(5);
    constexpr HistoryTime kHalfDay = 12LL * 3600 * 1000;
    // A single check time would give an empty range. Widening it by half a day on each side
    // centres the check: one check at noon spans from midnight to the next midnight.
    timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(first == last ? first - kHalfDay : first),
                       QDateTime::fromMSecsSinceEpoch(first == last ? last + kHalfDay : last));
    chart->addAxis(timeAxis, Qt::AlignBottom);

    QLogValueAxis* countAxis = nullptr;
    if (anyCount) {
        countAxis = new QLogValueAxis;
        countAxis->setObjectName(QStringLiteral("historyCountAxis"));
        countAxis->setBase(10);
        countAxis->setLabelFormat(QStringLiteral("%g")); // 1e+06 fits where 1000000000 would not
        countAxis->setMinorTickCount(-1);
        countAxis->setTitleText(QStringLiteral("Counts, ranks 数量, 排名 (log)"));
        // Whole powers of ten around the values, so that the grid lines fall on round numbers.
        countAxis->setRange(
            std::pow(10.0, std::floor(std::log10(countLow))),
            std::pow(10.0, std::ceil(std::log10(countHigh)) + (countHigh == countLow ? 1 : 0)));
        chart->addAxis(countAxis, Qt::AlignLeft);
    }
    QValueAxis* rankAxis = nullptr;
    if (anyRank) {
        rankAxis = new QValueAxis;
        rankAxis->setObjectName(QStringLiteral("historyPageRankAxis"));
        rankAxis->setRange(0, 10);
        rankAxis->setTickCount(6);
        rankAxis->setLabelFormat(QStringLiteral("%d"));
        rankAxis->setTitleText(QStringLiteral("PageRank"));
        // The rank axis goes on the right only when the count axis already holds the left side.
        chart->addAxis(rankAxis, anyCount ? Qt::AlignRight : Qt::AlignLeft);
    }

    for (const FigureSeries& line : lines) {
        const QString name = Utf8(HistoryFigureHeading(line.column));
        QPen pen(FigureColor(line.column));
        pen.setWidthF(2.0);
        bool firstSegment = true;
        for (const std::vector<HistoryPoint>& segment : line.segments) {
            auto* series = new QLineSeries;
            series->setName(name);
            series->setPen(pen);
            // A lone point between two failures has no line to show it: it gets a marker.
            series->setPointsVisible(segment.size() == 1);
            series->setMarkerSize(7);
            series->setProperty("figureColumn", line.column);
            for (const HistoryPoint& point : segment) {
                series->append(static_cast<qreal>(point.time), Plotted(point.value, line.logarithmic));
            }
            chart->addSeries(series);
            series->attachAxis(timeAxis);
            // countAxis is null only when no line is logarithmic, and rankAxis only when every
            // line is, so each series is attached to an axis created for its kind.
            series->attachAxis(line.logarithmic ? static_cast<QAbstractAxis*>(countAxis) : rankAxis);
            // One legend entry per figure, however many pieces its line has.
            if (!firstSegment) {
                // All segments of a line share one name and pen, so hiding the later segments'
                // legend markers leaves one entry per figure.
                for (QLegendMarker* marker : chart->legend()->markers(series)) {
                    marker->setVisible(false);
                }
            }
            firstSegment = false;
        }
    }
}

void CHistoryDialog::FillTable() {
    // columns collects each distinct figure column once and is sorted afterwards. times collapses
    // runs of equal times into one entry, as the status line does.
    std::vector<int> columns;
    std::vector<HistoryTime> times;
    for (const HistoryRecord& record : records_) {
        if (std::find(columns.begin(), columns.end(), record.column) == columns.end()) {
            columns.push_back(record.column);
        }
        if (times.empty() || times.back() != record.time) {
            times.push_back(record.time);
        }
    }
    std::sort(columns.begin(), columns.end());
    QStringList headings{QStringLiteral("Time 时间")};
    for (const int column : columns) {
        headings << Utf8(HistoryFigureHeading(column));
    }
    table_->setColumnCount(static_cast<int>(headings.size()));
    table_->setHorizontalHeaderLabels(headings);
    table_->setRowCount(static_cast<int>(times.size()));
    // Newest first: the latest check is what one looks for.
    const auto rowOf = [&times](HistoryTime time) {
        // times is ascending, so lower_bound finds the time's index i and the row is size - 1 - i.
        // With three times, the oldest goes to row 2 and the newest to row 0.
        const auto found = std::lower_bound(times.begin(), times.end(), time);
        return static_cast<int>(times.end() - found) - 1;
    };
    for (const HistoryTime time : times) {
        table_->setItem(rowOf(time), 0, new QTableWidgetItem(LocalTime(time)));
    }
    for (const HistoryRecord& record : records_) {
        const int column =
            static_cast<int>(std::find(columns.begin(), columns.end(), record.column) - columns.begin()) + 1;
        const bool failed = IsFailure(record.outcome);
        // A failed figure shows "-" with the reason as its tooltip. A number is right-aligned so
        // that the digits line up.
        auto* item = new QTableWidgetItem(failed ? QStringLiteral("-") : Utf8(record.text));
        if (failed) {
            item->setToolTip(Utf8(OutcomeReason(QueryOutcome{record.outcome, record.detail})));
        }
        if (!failed) {
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        // If two records share both time and column, the later one replaces the earlier item in
        // that cell.
        table_->setItem(rowOf(record.time), column, item);
    }
    table_->resizeColumnsToContents();
}

bool CHistoryDialog::ExportTo(const QString& path) {
    std::string text = "\xEF\xBB\xBF" + HistoryCsvHeader();
    for (const HistoryRecord& record : records_) {
        // One CSV line is written per record of records_, in the order the records were read.
        text += HistoryCsvLine(record);
    }
    const QByteArray name = path.toUtf8();
    const FileWriteResult written =
        WriteFileAtomically(std::string(name.constData(), static_cast<std::size_t>(name.size())), text);
    if (!written.ok) {
        status_->setText(QStringLiteral("Export failed 导出失败: %1").arg(Utf8(written.error)));
        return false;
    }
    status_->setText(QStringLiteral("Exported %1 records to %2").arg(records_.size()).arg(path));
    return true;
}

void CHistoryDialog::OnExport() {
    const QString path = chooseExport_(this, QStringLiteral("RANQ-history.csv"));
    // An empty path, which the file dialog returns on cancel, writes nothing.
    if (!path.isEmpty()) {
        ExportTo(path);
    }
}

} // namespace ranq
