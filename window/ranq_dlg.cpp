#include "window/ranq_dlg.h"

#include "app/history_location.h"
#include "app/ui_texts.h"
#include "ui/dialog_items.h"
#include "ui/hyper_link.h"
#include "window/about_dialog.h"
#include "window/application_icon.h"
#include "window/figure_cell_delegate.h"
#include "window/filter_field.h"
#include "window/history_dialog.h"
#include "window/list_updater.h"
#include "window/main_dialog_controls.h"
#include "window/result_list_model.h"
#include "window/window_settings.h"
#include "window/window_updates.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <array>
#include <utility>

namespace ranq {
namespace {

// The widest figure a column must show whole (Google counts run to eleven characters), and the widest row
// number.
constexpr const char* kWidestFigure = "471,189,000";
constexpr const char* kWidestRowNumber = "0000000";

bool IsInput(int id) {
    for (const int input : {kIdAddScan, kIdImport, kIdExport, kIdRescan, kIdClear, kIdAddress}) {
        if (id == input) {
            return true;
        }
    }
    return false;
}

QFont DialogFont(const QFont& base) {
    QFont font = base;
    font.setPointSize(kDialogFontPoints);
    return font;
}

// "Description(*.ext)|*.ext|...||" to Qt's "Description (*.ext);;...". "*.*" means every file here, which
// in Qt's patterns is "*" (Qt's "*.*" would miss names without a dot).
QString ToQtFilter(const std::string& ansiFilter) {
    const QStringList parts = AnsiToQString(ansiFilter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        QString pattern = parts[i + 1];
        if (description.isEmpty() && pattern.isEmpty()) {
            break;
        }
        if (pattern == QLatin1String("*.*")) {
            pattern = QStringLiteral("*");
        }
        pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
        const qsizetype open = description.lastIndexOf(QLatin1Char('('));
        if (open > 0 && description.endsWith(QLatin1Char(')'))) {
            description.truncate(open);
        }
        filters << QStringLiteral("%1 (%2)").arg(description.trimmed(), pattern);
    }
    return filters.join(QStringLiteral(";;"));
}

// "*.csv" to "csv"; anything else gives no suffix.
QString ToDefaultSuffix(const std::string& defaultExtension) {
    QString suffix = QString::fromStdString(defaultExtension);
    if (suffix.startsWith(QLatin1String("*."))) {
        suffix.remove(0, 2);
    }
    return suffix.contains(QLatin1Char('*')) ? QString() : suffix;
}

} // namespace

QString UserGuideAddress() {
    const QString appDir = QCoreApplication::applicationDirPath();
    const QStringList candidates = {
        QDir(appDir).filePath(QStringLiteral("../" RANQ_GUIDE_INSTALL_RELATIVE)),
        QStringLiteral(RANQ_GUIDE_SOURCE_PATH),
    };
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isFile()) {
            return QUrl::fromLocalFile(QFileInfo(candidate).canonicalFilePath()).toString();
        }
    }
    return QUrl::fromLocalFile(QDir::cleanPath(candidates.front())).toString();
}

CRANQDlg::CRANQDlg(Options options, QWidget* parent)
    : CResizableDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      options_(std::move(options)), units_(DialogUnits::FromFont(DialogFont(QApplication::font()))),
      prompts_(this), guideAddress_(UserGuideAddress()),
      updates_(std::make_unique<CWindowUpdates>([this](PendingUpdates& updates) { ApplyUpdates(updates); })) {
    setObjectName(QStringLiteral("mainDialog"));
    setWindowTitle(QString::fromUtf8(kProductName));
    setWindowIcon(ApplicationIcon());
    setFont(DialogFont(QApplication::font()));
    setSizeGripEnabled(false); // the resizable dialog draws its own grip
    resize(units_.ToPixels(kDialogWidthDu, kDialogHeightDu));

    const WindowSettings settings = LoadWindowSettings(options_.storePath);
    settingsNotice_ = settings.notice;
    RunWorkflow::Options coreOptions;
    coreOptions.settings = settings.values;
    coreOptions.storePath = options_.storePath;
    coreOptions.makeEngine = options_.makeEngine;
    coreOptions.storeLockWait = options_.storeLockWait;
    // The window never waits for a file: the store and imports are read beside it.
    coreOptions.readInBackground = true;
    coreOptions.sources = options_.sources;
    coreOptions.makeSources = options_.makeSources;
    core_ = std::make_unique<RunWorkflow>(*this, std::move(coreOptions));
    // Every checked row is also kept in the figure history, unless the settings turn it off.
    historyPath_ = options_.storePath.empty() ? std::string() : CurrentHistoryPath(options_.storePath);
    HistoryWriter::Options historyOptions;
    historyOptions.path = historyPath_;
    history_ = std::make_unique<RunHistory>(*core_, !historyPath_.empty() && settings.values.keepHistory,
                                            std::move(historyOptions));
    listUpdater_ = new CListUpdater(this);
    listUpdater_->setObjectName(QStringLiteral("listUpdater"));
    connect(listUpdater_, &CListUpdater::progress, this,
            [this](const QString& text) { status_->setText(text); });
    connect(listUpdater_, &CListUpdater::finished, this,
            [this](const QString& summary, bool) { status_->setText(summary); });

    CreateControls();
    SetUpList();
    SetUpFilter();
    SetUpLink();
    RegisterAnchors();
    ConnectHandlers();
    // The address field gets the focus once it is usable; meanwhile the list holds it, so that Enter
    // presses nothing (Exit would be the button to take it).
    focusBeforeRun_ = urlEdit_;
    list_->setFocus(Qt::OtherFocusReason);
    loading_ = true;
    core_->StartLoadingResults();
    if (!core_->IsLoading()) {
        EndLoading();
    }
}

void CRANQDlg::EndLoading() {
    loading_ = false;
    if (focusBeforeRun_ != nullptr && urlEdit_->isEnabled()) {
        focusBeforeRun_ = nullptr;
        urlEdit_->setFocus(Qt::OtherFocusReason);
    }
    list_->horizontalHeader()->setSectionsClickable(true);
    if (core_->StoreReadOnly()) {
        BeginReadOnlySession();
    }
    if (!settingsNotice_.isEmpty()) {
        // Said once; the next run's status line replaces it.
        status_->setText(status_->text().isEmpty() ? settingsNotice_
                                                   : status_->text() + QLatin1Char(' ') + settingsNotice_);
        settingsNotice_.clear();
    }
    emit rowsLoaded();
}

void CRANQDlg::TakeRows() {
    if (exiting_ || !core_) {
        return;
    }
    core_->TakeArrivedRows();
    if (!core_->IsImporting()) {
        scrollToNextInsert_ = false;
    }
    if (loading_ && !core_->IsLoading()) {
        EndLoading();
    }
}

void CRANQDlg::BeginReadOnlySession() {
    setWindowTitle(QString::fromUtf8(kProductName) + QStringLiteral(" (read-only 只读)"));
    status_->setText(QStringLiteral("Read-only: this list is not saved 只读：列表不保存"));
    const QString text =
        QStringLiteral("RANQ cannot use its result list: %1.\n\nThis session starts with an empty list and "
                       "does not save it, so the file stays as it is. Start RANQ again once the file is "
                       "free or mended.")
            .arg(QString::fromUtf8(core_->StoreProblem()));
    // Shown once the event loop runs, over the window, as any other question.
    QTimer::singleShot(0, this, [this, text] {
        Dispatch([this, &text] {
            ++openQuestions_;
            prompts_.ShowMessage(text, AnsiToQString(kTitleError), MessageButtons::Ok, MessageIcon::Warning,
                                 MessageResult::Ok);
            --openQuestions_;
        });
    });
}

CRANQDlg::~CRANQDlg() {
    // An update under way stops (the lists in use stay as they were) before anything it reports to goes.
    delete listUpdater_;
    listUpdater_ = nullptr;
    ShutDownCore(std::chrono::milliseconds(0));
    // The view and its model read the workflow's list: they go first.
    list_->setModel(nullptr);
    delete model_;
    model_ = nullptr;
    core_.reset();
}

void CRANQDlg::CreateControls() {
    QWidget* previous = nullptr;
    for (const ControlEntry& control : kMainDialogControls) {
        QWidget* widget = nullptr;
        const QString text = QString::fromUtf8(control.text);
        switch (control.kind) {
        case ControlKind::Edit: {
            urlEdit_ = new QLineEdit(this);
            widget = urlEdit_;
            break;
        }
        case ControlKind::DefaultButton:
        case ControlKind::Button: {
            auto* button = new QPushButton(text, this);
            button->setDefault(control.kind == ControlKind::DefaultButton);
            // Stop is there for a run under way only.
            button->setEnabled(control.id != kIdStopScan);
            widget = button;
            break;
        }
        case ControlKind::List:
            list_ = new QTableView(this);
            widget = list_;
            break;
        case ControlKind::Label:
            widget = new QLabel(text, this);
            break;
        case ControlKind::Progress:
            progress_ = new QProgressBar(this);
            progress_->setTextVisible(true);
            progress_->setAlignment(Qt::AlignCenter);
            widget = progress_;
            break;
        case ControlKind::Link:
            link_ = new CHyperLink(text, this);
            widget = link_;
            break;
        case ControlKind::Status:
            status_ = new QLabel(this);
            status_->setTextFormat(Qt::PlainText);
            widget = status_;
            break;
        }
        widget->setObjectName(QString::fromUtf8(control.objectName));
        widget->setGeometry(units_.ToPixels(control.x, control.y, control.width, control.height));
        SetItemId(widget, control.id);
        if (widget->focusPolicy() != Qt::NoFocus) {
            if (previous != nullptr) {
                setTabOrder(previous, widget);
            }
            previous = widget;
        }
    }
    ShowProgress();
}

void CRANQDlg::SetUpList() {
    model_ = new CResultListModel(*core_, this);
    list_->setModel(model_);
    list_->setItemDelegate(new CFigureCellDelegate(*core_, list_));
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setShowGrid(true);
    list_->setSortingEnabled(false);
    list_->setWordWrap(false);
    list_->setCornerButtonEnabled(false);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Tab leaves the list for the next control, as in the dialog's other controls; it does not walk the
    // cells (and select as it goes).
    list_->setTabKeyNavigation(false);

    // Fixed row heights keep a list of 100,000 rows as quick as a short one: the view never measures
    // rows it does not show.
    QHeaderView* rows = list_->verticalHeader();
    rows->setVisible(false);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(list_->fontMetrics().height() + 4);
    rows->setMinimumSectionSize(1);

    // A click on a heading sorts the view: figures first from the largest, then back, then the list's
    // own order again. Clickable once the list is loaded.
    QHeaderView* columns = list_->horizontalHeader();
    columns->setSectionsClickable(false);
    columns->setSectionsMovable(false);
    columns->setHighlightSections(false);
    columns->setSortIndicatorShown(true);
    columns->setSortIndicatorClearable(true);
    columns->setSortIndicator(-1, Qt::AscendingOrder);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setStretchLastSection(true);
    FitColumns();
}

void CRANQDlg::FitColumns() {
    const QFontMetrics metrics = list_->fontMetrics();
    // The item view's text margins on both sides, and the grid line.
    const int margins =
        2 * (list_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list_) + 1) + 2;
    QHeaderView* columns = list_->horizontalHeader();
    for (int column = 0; column < model_->columnCount(); ++column) {
        int width = CResultListModel::ColumnWidth(column);
        if (column != 1) {
            const char* widest = column == 0 ? kWidestRowNumber : kWidestFigure;
            width = std::max(width, metrics.horizontalAdvance(QString::fromLatin1(widest)) + margins);
        }
        width = std::max(width, columns->sectionSizeHint(column));
        list_->setColumnWidth(column, width);
    }
}

void CRANQDlg::SetUpFilter() {
    filter_ = new CFilterField(list_);
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) { FilterList(text); });
    connect(filter_, &CFilterField::closed, this, [this] { list_->setFocus(Qt::OtherFocusReason); });
    auto* find = new QShortcut(QKeySequence::Find, this);
    find->setObjectName(QStringLiteral("filterShortcut"));
    connect(find, &QShortcut::activated, this, [this] {
        if (!loading_ && !exiting_) {
            filter_->Open();
        }
    });
}

void CRANQDlg::SetUpLink() {
    link_->SetTarget(guideAddress_);
    link_->SetLinkColors(MakeColorRef(0, 0, 238), MakeColorRef(0, 0, 238), MakeColorRef(255, 0, 0));
    link_->SetUnderlineMode(1);
}

void CRANQDlg::RegisterAnchors() {
    for (const AnchorSpec& anchor : kMainDialogAnchors) {
        AnchorControl(anchor.id, anchor.topLeft, anchor.bottomRight);
    }
}

void CRANQDlg::ConnectHandlers() {
    const auto button = [this](int id) { return qobject_cast<QPushButton*>(ItemById(id)); };
    const auto bind = [this, &button](int id, void (RunWorkflow::*handler)()) {
        connect(button(id), &QPushButton::clicked, this,
                [this, handler] { Dispatch([this, handler] { (core_.get()->*handler)(); }); });
    };
    // The row Add checks, new or found, and the first row an import adds are scrolled into view.
    connect(button(kIdAddScan), &QPushButton::clicked, this, [this] {
        Dispatch([this] {
            const std::string text = QStringToAnsi(urlEdit_->text());
            scrollToNextInsert_ = true;
            core_->OnAddScan();
            if (scrollToNextInsert_ && core_->IsWorkerRunning()) {
                ScrollToListRow(core_->FindUrlRow(text));
            }
            scrollToNextInsert_ = false;
        });
    });
    connect(button(kIdImport), &QPushButton::clicked, this, [this] {
        Dispatch([this] {
            scrollToNextInsert_ = true;
            core_->OnImportList();
            if (!core_->IsImporting()) {
                scrollToNextInsert_ = false;
            }
        });
    });
    bind(kIdClear, &RunWorkflow::OnClearResults);
    bind(kIdRescan, &RunWorkflow::OnRescan);
    bind(kIdExport, &RunWorkflow::OnExportResults);
    bind(kIdStopScan, &RunWorkflow::OnStopScan);
    connect(button(kIdExit), &QPushButton::clicked, this, [this] { OnExit(); });

    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const int row = model_->ListRow(list_->indexAt(pos).row());
        Dispatch([this, row] { core_->OnListRightClick(row); });
    });
    connect(list_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        Dispatch([this, row = model_->ListRow(index.row())] { ShowHistory(row); });
    });
    connect(this, &CRANQDlg::runFinished, this, [this] { TellHistoryProblem(); });
    // Every change of a row's selection or focus counts as an item change; the selection itself goes to
    // the workflow, which selected-only runs and removals read.
    QItemSelectionModel* selection = list_->selectionModel();
    connect(selection, &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                if (showingRows_) {
                    return;
                }
                PushSelection(deselected, false);
                PushSelection(selected, true);
                core_->OnListItemChanged();
            });
    connect(selection, &QItemSelectionModel::currentChanged, this, [this] {
        if (!showingRows_) {
            core_->OnListItemChanged();
        }
    });
    // A reset (a new order, a filter, many removals) shows the list's selection, current row and place
    // again; a list replaced as a whole has none of them.
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { SaveViewState(); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { RestoreViewState(); });
    connect(list_->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            [this](int column, Qt::SortOrder order) { SortList(column, order); });

    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help->setObjectName(QStringLiteral("aboutShortcut"));
    connect(help, &QShortcut::activated, this, [this] { Dispatch([this] { ShowAbout(); }); });
}

void CRANQDlg::Dispatch(const std::function<void()>& handler) {
    if (exiting_) {
        return;
    }
    handler();
    if (exitPending_ && openQuestions_ == 0) {
        exitPending_ = false;
        OnExit();
    }
}

void CRANQDlg::reject() {
    OnExit();
}

void CRANQDlg::OnExit() {
    if (exiting_) {
        return;
    }
    exiting_ = true;
    listUpdater_->Stop();
    ShutDownCore(options_.exitWait);
    done(QDialog::Rejected);
}

void CRANQDlg::RequestExit() {
    if (openQuestions_ > 0) {
        exitPending_ = true;
        CancelOpenQuestion();
        return;
    }
    OnExit();
}

void CRANQDlg::CancelOpenQuestion() {
    if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
    }
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != this) {
        modal->close();
    }
}

void CRANQDlg::ShutDownCore(std::chrono::milliseconds wait) {
    if (coreShutDown_ || !core_) {
        return;
    }
    coreShutDown_ = true;
    // Stop the run and abort its query; the event loop keeps running (without user input) meanwhile, so
    // the window goes on showing what the worker hands over.
    core_->OnExit();
    if (wait.count() > 0) {
        QEventLoop loop;
        QTimer::singleShot(wait, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    core_->SaveResults();
    // Waits at most for a call of the worker that is handing an update over; none waits for this thread.
    core_->Detach();
    // What the worker handed over before is shown now; nothing comes after it.
    updates_->Flush();
}

void CRANQDlg::ShowAbout() {
    ++openQuestions_;
    CAboutDlg about(this);
    about.exec();
    --openQuestions_;
}

void CRANQDlg::contextMenuEvent(QContextMenuEvent* event) {
    // The window's own menu: the About entry, for a click anywhere outside the list and the field.
    Dispatch([this, event] {
        std::vector<std::pair<int, QString>> items = {{kCmdAbout, QString::fromUtf8(kAboutMenuText)}};
        // Lists are downloaded only when the user asks, here; one update at a time.
        if (!options_.lists.empty() && !listUpdater_->Running()) {
            items.emplace_back(kCmdUpdateLists, QString::fromUtf8(kUpdateListsMenuText));
        }
        ++openQuestions_;
        const std::optional<int> chosen = prompts_.PopupMenu(items, event->globalPos());
        --openQuestions_;
        if (chosen == kCmdAbout && !exitPending_) {
            ShowAbout();
        } else if (chosen == kCmdUpdateLists && !exitPending_) {
            UpdateLists();
        }
    });
    event->accept();
}

bool CRANQDlg::UpdateLists() {
    if (options_.lists.empty() || exiting_) {
        return false;
    }
    std::vector<ListUpdateRequest> requests;
    for (const auto& [list, url] : options_.lists) {
        ListUpdateRequest request;
        request.list = list;
        request.cacheDirectory = options_.listCacheDirectory;
        request.url = url;
        requests.push_back(std::move(request));
    }
    return listUpdater_->Start(std::move(requests));
}

// --- CheckUi ---

void CRANQDlg::RowsReset() {
    updates_->Flush();
    showingRows_ = true;
    model_->ShowReset();
    showingRows_ = false;
}

void CRANQDlg::RowsInserted(int first, int count) {
    updates_->Flush();
    showingRows_ = true;
    model_->ShowInserted(first, count);
    showingRows_ = false;
    if (scrollToNextInsert_) {
        scrollToNextInsert_ = false;
        ScrollToListRow(first);
    }
}

void CRANQDlg::RowsRemoved(const std::vector<RowRange>& ranges) {
    updates_->Flush();
    showingRows_ = true;
    model_->ShowRemoved(ranges);
    showingRows_ = false;
}

void CRANQDlg::CellsChanged(int firstRow, int lastRow, int firstColumn, int lastColumn) {
    updates_->Post([&](PendingUpdates& updates) {
        updates.AddChangedCells(firstRow, lastRow, firstColumn, lastColumn);
    });
}

void CRANQDlg::RunFinished() {
    // On the worker's thread: the run's history is kept before the window hears of the end.
    history_->EndRun();
    // The end of a run is shown without waiting for the frame.
    updates_->Post([](PendingUpdates& updates) { ++updates.runsFinished; }, /*soon=*/true);
}

void CRANQDlg::RowsArrived() {
    updates_->Post([](PendingUpdates& updates) { updates.rowsArrived = true; });
}

void CRANQDlg::PushSelection(const QItemSelection& changed, bool selected) {
    // The view's signal names exactly the rows that changed, whole rows since it selects rows.
    std::vector<RowRange> ranges;
    if (model_->InListOrder()) {
        for (const QItemSelectionRange& range : changed) {
            ranges.push_back(RowRange{range.top(), range.bottom() - range.top() + 1});
        }
    } else {
        std::vector<int> rows;
        for (const QItemSelectionRange& range : changed) {
            for (int view = range.top(); view <= range.bottom(); ++view) {
                if (const int row = model_->ListRow(view); row >= 0) {
                    rows.push_back(row);
                }
            }
        }
        std::sort(rows.begin(), rows.end());
        for (const int row : rows) {
            if (!ranges.empty() && ranges.back().first + ranges.back().count == row) {
                ++ranges.back().count;
            } else {
                ranges.push_back(RowRange{row, 1});
            }
        }
    }
    core_->SelectRows(ranges, selected);
}

void CRANQDlg::SaveViewState() {
    const QModelIndex current = list_->currentIndex();
    viewBefore_.currentRow = current.isValid() ? model_->ListRow(current.row()) : -1;
    viewBefore_.topRow = model_->ListRow(list_->rowAt(0));
    viewBefore_.scroll = list_->verticalScrollBar()->value();
}

void CRANQDlg::RestoreViewState() {
    if (model_->ResetReplacesList()) {
        core_->ClearSelection();
        list_->scrollToTop();
        return;
    }
    const bool showing = showingRows_;
    showingRows_ = true;
    const int current = model_->ListRowAfterReset(viewBefore_.currentRow);
    const int top = model_->ListRowAfterReset(viewBefore_.topRow);
    // The list's selection as far as the view shows it; a row the view hides is no longer selected, so
    // that nothing is removed or checked that cannot be seen.
    const std::vector<int> selected =
        core_->WithRows([](const ResultTable& rows) { return rows.SelectedRows(); });
    std::vector<int> shown;
    std::vector<RowRange> hidden;
    for (const int row : selected) {
        if (const int view = model_->ViewRow(row); view >= 0) {
            shown.push_back(view);
        } else {
            hidden.push_back(RowRange{row, 1});
        }
    }
    core_->SelectRows(hidden, false);
    std::sort(shown.begin(), shown.end());
    QItemSelection selection;
    for (std::size_t i = 0; i < shown.size();) {
        std::size_t next = i + 1;
        while (next < shown.size() && shown[next] == shown[next - 1] + 1) {
            ++next;
        }
        selection.select(model_->index(shown[i], 0),
                         model_->index(shown[next - 1], model_->columnCount() - 1));
        i = next;
    }
    if (!selection.isEmpty()) {
        list_->selectionModel()->select(selection, QItemSelectionModel::Select);
    }
    const int leftColumn = std::max(list_->columnAt(0), 0);
    if (const int view = model_->ViewRow(current); view >= 0) {
        list_->selectionModel()->setCurrentIndex(model_->index(view, leftColumn),
                                                 QItemSelectionModel::NoUpdate);
    }
    if (const int view = model_->ViewRow(top); view >= 0) {
        list_->scrollTo(model_->index(view, leftColumn), QAbstractItemView::PositionAtTop);
    } else {
        list_->verticalScrollBar()->setValue(viewBefore_.scroll);
    }
    showingRows_ = showing;
}

void CRANQDlg::SortList(int column, Qt::SortOrder order) {
    showingRows_ = true;
    model_->SortBy(column, order);
    showingRows_ = false;
    if (const QModelIndex current = list_->currentIndex(); current.isValid()) {
        list_->scrollTo(current);
    }
}

void CRANQDlg::FilterList(const QString& text) {
    showingRows_ = true;
    model_->FilterByAddress(text);
    showingRows_ = false;
    if (model_->Filtered()) {
        status_->setText(
            QStringLiteral("Filter: %1 of %2 rows").arg(model_->rowCount()).arg(model_->ListRowCount()));
    } else if (status_->text().startsWith(QStringLiteral("Filter: "))) {
        status_->clear();
    }
}

void CRANQDlg::ScrollToListRow(int listRow) {
    if (const int view = model_->ViewRow(listRow); view >= 0) {
        // Rows just added: the view learns of its new length here, not later, so it can scroll to them.
        list_->doItemsLayout();
        list_->scrollTo(model_->index(view, std::max(list_->columnAt(0), 0)));
    }
}

void CRANQDlg::ApplyUpdates(PendingUpdates& updates) {
    // Changed rows, repainted once per block of consecutive rows.
    std::vector<PendingUpdates::Rows>& rows = updates.changedRows;
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < rows.size();) {
        int last = rows[i].last;
        std::size_t next = i + 1;
        while (next < rows.size() && rows[next].first <= last + 1) {
            last = std::max(last, rows[next].last);
            ++next;
        }
        model_->ShowChanged(rows[i].first, last, updates.changedFirstColumn, updates.changedLastColumn);
        i = next;
    }
    using Kind = PendingUpdates::Progress::Kind;
    for (const PendingUpdates::Progress& progress : updates.progress) {
        switch (progress.kind) {
        case Kind::Range:
            progressLower_ = progress.a;
            progressUpper_ = progress.b;
            progressPos_ = std::clamp(progressPos_, progressLower_, std::max(progressLower_, progressUpper_));
            break;
        case Kind::Step:
            progressStep_ = progress.a;
            break;
        case Kind::Position:
            progressPos_ = std::clamp(progress.a, progressLower_, std::max(progressLower_, progressUpper_));
            break;
        case Kind::Steps:
            for (std::int32_t step = 0; step < progress.a; ++step) {
                // Past the end the bar starts over, as a stepped progress bar does.
                const long long next = static_cast<long long>(progressPos_) + progressStep_;
                progressPos_ = next > progressUpper_ ? progressLower_ : static_cast<int>(next);
            }
            break;
        }
    }
    if (!updates.progress.empty()) {
        ShowProgress();
    }
    if (updates.status) {
        status_->setText(AnsiToQString(*updates.status));
        status_->setToolTip(QString());
    }
    if (updates.address) {
        urlEdit_->setText(AnsiToQString(*updates.address));
    }
    ApplyEnables(updates.enables);
    if (updates.runsFinished > 0 && model_->SortColumn() >= kFirstFigureColumn) {
        // The run's figures take their places in the sorted view.
        showingRows_ = true;
        model_->Resort();
        showingRows_ = false;
    }
    for (int run = 0; run < updates.runsFinished; ++run) {
        emit runFinished();
    }
    if (updates.rowsArrived) {
        // Outside this update: taking rows tells the view of them, which shows updates again.
        QTimer::singleShot(0, this, [this] { TakeRows(); });
    }
}

void CRANQDlg::ApplyEnables(const std::vector<std::pair<int, bool>>& enables) {
    for (const auto& [controlId, enable] : enables) {
        QWidget* control = ItemById(controlId);
        if (control == nullptr) {
            continue;
        }
        // An input losing the focus to a run would hand it to the next button (Stop, or Exit, where Enter
        // would close the window): the list holds it meanwhile.
        if (!enable && IsInput(controlId) && focusWidget() == control) {
            focusBeforeRun_ = control;
            list_->setFocus(Qt::OtherFocusReason);
        }
        control->setEnabled(enable);
    }
    // The inputs are back: the focus goes where the run took it from, the address field for a check
    // that began there or at Add, unless the user has put it elsewhere meanwhile.
    if (focusBeforeRun_ != nullptr && urlEdit_->isEnabled()) {
        QWidget* back = focusBeforeRun_ == ItemById(kIdAddScan) ? urlEdit_ : focusBeforeRun_.data();
        focusBeforeRun_ = nullptr;
        QWidget* now = focusWidget();
        if (now == nullptr || now == list_ || !now->isEnabled()) {
            back->setFocus(Qt::OtherFocusReason);
        }
    }
}

void CRANQDlg::ShowProgress() {
    // An empty or inverted range shows an empty bar without text (Qt would show a busy indicator for 0 to
    // 0).
    if (progressUpper_ <= progressLower_) {
        progress_->setRange(0, 1);
        progress_->setValue(0);
        progress_->setFormat(QString());
        return;
    }
    const int position = std::clamp(progressPos_, progressLower_, progressUpper_);
    progress_->setRange(progressLower_, progressUpper_);
    progress_->setValue(position);
    // Checks done of the run's checks.
    progress_->setFormat(QStringLiteral("%1/%2")
                             .arg(static_cast<qint64>(position) - progressLower_)
                             .arg(static_cast<qint64>(progressUpper_) - progressLower_));
}

void CRANQDlg::SetProgressRange(std::int32_t lower, std::int32_t upper) {
    updates_->Post([&](PendingUpdates& updates) {
        updates.AddProgress({PendingUpdates::Progress::Kind::Range, lower, upper});
    });
}

void CRANQDlg::SetProgressStep(int step) {
    updates_->Post([&](PendingUpdates& updates) {
        updates.AddProgress({PendingUpdates::Progress::Kind::Step, step});
    });
}

void CRANQDlg::SetProgressPos(int position) {
    updates_->Post([&](PendingUpdates& updates) {
        updates.AddProgress({PendingUpdates::Progress::Kind::Position, position});
    });
}

void CRANQDlg::StepProgress() {
    updates_->Post([](PendingUpdates& updates) {
        updates.AddProgress({PendingUpdates::Progress::Kind::Steps, 1});
    });
}

void CRANQDlg::SetStatusText(const std::string& text) {
    updates_->Post([&](PendingUpdates& updates) { updates.status = text; });
}

std::string CRANQDlg::GetAddressText() {
    updates_->Flush();
    return QStringToAnsi(urlEdit_->text());
}

void CRANQDlg::SetAddressText(const std::string& text) {
    updates_->Post([&](PendingUpdates& updates) { updates.address = text; });
}

void CRANQDlg::EnableControl(int controlId, bool enable) {
    updates_->Post([&](PendingUpdates& updates) { updates.enables.emplace_back(controlId, enable); });
}

// The questions below are asked on this window's thread only; what the worker asked for before them is
// shown first.

bool CRANQDlg::IsControlEnabled(int controlId) {
    updates_->Flush();
    const QWidget* control = ItemById(controlId);
    return control != nullptr && control->isEnabled();
}

MessageResult CRANQDlg::ShowMessageBox(const MessageBoxRequest& request) {
    updates_->Flush();
    ++openQuestions_;
    const MessageResult answer =
        prompts_.ShowMessage(AnsiToQString(request.text), AnsiToQString(request.title), request.buttons,
                             request.icon, request.defaultButton);
    --openQuestions_;
    // A question cancelled because the window is closing counts as Cancel whatever was pressed.
    return exitPending_ ? MessageResult::Cancel : answer;
}

std::optional<std::string> CRANQDlg::ChooseFile(const FileDialogRequest& request) {
    updates_->Flush();
    ++openQuestions_;
    const QString filter = ToQtFilter(request.filter);
    const std::optional<QString> chosen =
        request.kind == FileDialogKind::Open
            ? prompts_.ChooseOpenFile(filter)
            : prompts_.ChooseSaveFile(AnsiToQString(request.initialName), filter,
                                      ToDefaultSuffix(request.defaultExtension));
    --openQuestions_;
    if (!chosen || exitPending_) {
        return std::nullopt;
    }
    return QFile::encodeName(*chosen).toStdString();
}

int CRANQDlg::ShowPopupMenu(const std::vector<MenuItem>& items) {
    updates_->Flush();
    std::vector<std::pair<int, QString>> entries;
    entries.reserve(items.size() + 4);
    for (const MenuItem& item : items) {
        entries.emplace_back(item.command, AnsiToQString(item.text));
    }
    // The row under the pointer; below the last row there is no history to show.
    const int row = core_->MenuItem();
    if (row >= 0) {
        entries.emplace_back(0, QString()); // a separator
        entries.emplace_back(kCmdShowHistory, QStringLiteral("History… 历史"));
    }
    // The list's menu also leads to the About box, after the workflow's items and a separator.
    entries.emplace_back(0, QString());
    entries.emplace_back(kCmdAbout, QString::fromUtf8(kAboutMenuText));
    ++openQuestions_;
    const std::optional<int> chosen = prompts_.PopupMenu(entries, QCursor::pos());
    --openQuestions_;
    if (!chosen || exitPending_) {
        return 0;
    }
    if (*chosen == kCmdAbout) {
        ShowAbout();
        return 0;
    }
    if (*chosen == kCmdShowHistory) {
        ShowHistory(row);
        return 0; // nothing for the workflow to do
    }
    return *chosen;
}

CHistoryDialog* CRANQDlg::ShowHistory(int row) {
    if (row < 0 || row >= core_->RowCount() || exiting_) {
        return nullptr;
    }
    auto* dialog = new CHistoryDialog(CHistoryDialog::Options{historyPath_, core_->CellText(row, 1)}, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFont(font());
    dialog->show();
    return dialog;
}

void CRANQDlg::TellHistoryProblem() {
    const std::string problem = history_->TakeProblem();
    if (problem.empty()) {
        return;
    }
    const QString sentence = QString::fromUtf8(problem.data(), static_cast<qsizetype>(problem.size()));
    status_->setText(status_->text() + QStringLiteral(" — ") + sentence);
    status_->setToolTip(sentence);
}

} // namespace ranq
