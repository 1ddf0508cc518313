/*
 * The main window: it builds its controls from a table, wires the buttons to a RunWorkflow core,
 * and carries out the CheckUi calls that the core makes, from the window's thread or from its
 * worker. Every CheckUi call goes through OnWindowThread, which runs the body at once on the
 * window's thread and otherwise hands it to CWindowThreadCalls. User actions go through Dispatch,
 * which drops them once exiting_ is set and carries out a deferred exit once no question is open.
 * openQuestions_ counts the prompts that are showing, so an exit request can close them first.
 * Shutdown runs once, in this order: stop the core, wait while pumping events, save, detach, then
 * drain the last worker call.
 */
#include "app/window/ranq_dlg.h"

#include "app/ui_texts.h"
#include "app/window/about_dialog.h"
#include "app/window/application_icon.h"
#include "app/window/main_dialog_controls.h"
#include "app/window/result_list_model.h"
#include "app/window/window_thread_calls.h"
#include "ui/dialog_items.h"
#include "ui/hyper_link.h"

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
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <thread>
#include <type_traits>
#include <utility>

namespace ranq {
namespace {

// Both the dialog-unit conversion and setFont use this font, so control geometry is measured with
// the font the controls draw in.
QFont DialogFont(const QFont& base) {
    QFont font = base;
    font.setPointSize(kDialogFontPoints);
    return font;
}

// "Description(*.ext)|*.ext|...||" to Qt's "Description (*.ext);;...". "*.*" means every file here, which
// in Qt's patterns is "*" (Qt's "*.*" would miss names without a dot).
QString ToQtFilter(const std::string& ansiFilter) {
    // Example: "CSV(*.csv)|*.csv|All(*.*)|*.*||" splits into pairs that give "CSV (*.csv)" and
    // "All (*)". The empty pair from the trailing "||" stops the loop, and a lone trailing part is
    // never read.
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
        // Qt separates patterns with spaces, so "*.txt;*.csv" becomes "*.txt *.csv".
        pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
        // The "(...)" tail is cut only when '(' is not the first character, so a description that
        // is only "(*.csv)" stays whole.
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
    // Example: "*.*" loses its "*." prefix, leaving "*", which contains '*' and so gives an empty
    // suffix.
    QString suffix = QString::fromStdString(defaultExtension);
    if (suffix.startsWith(QLatin1String("*."))) {
        suffix.remove(0, 2);
    }
    return suffix.contains(QLatin1Char('*')) ? QString() : suffix;
}

} // namespace

// Tries the installed guide beside the executable first, then the source-tree copy. The first one
// that is an existing file gives a canonical file URL. When neither exists, the link still points
// at the cleaned install path.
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

// A void variable cannot be declared, so for a void body a char stands in as the result holder.
// The body and result are captured by reference because this frame stays until RunAndWait returns.
template <typename Body> auto CRANQDlg::OnWindowThread(Body&& body) -> decltype(body()) {
    using Result = decltype(body());
    if (QThread::currentThread() == thread()) {
        return body();
    }
    // The worker waits here while the window's thread runs the body. The core guarantees that no call
    // is on its way once it has been detached, which the window does before it goes; a call dropped
    // all the same returns the type's default.
    std::conditional_t<std::is_void_v<Result>, char, Result> result{};
    calls_->RunAndWait([&body, &result] {
        if constexpr (std::is_void_v<Result>) {
            body();
        } else {
            result = body();
        }
    });
    if constexpr (!std::is_void_v<Result>) {
        return result;
    }
}

// Order matters: controls exist before the list, link, anchors and handlers use them. The model
// exists before LoadResults fills it, and the read-only check reads what loading found.
CRANQDlg::CRANQDlg(Options options, QWidget* parent)
    : CResizableDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      options_(std::move(options)), units_(DialogUnits::FromFont(DialogFont(QApplication::font()))),
      prompts_(this), guideAddress_(UserGuideAddress()), calls_(std::make_unique<CWindowThreadCalls>()) {
    setObjectName(QStringLiteral("mainDialog"));
    setWindowTitle(QString::fromUtf8(kProductName));
    setWindowIcon(ApplicationIcon());
    setFont(DialogFont(QApplication::font()));
    setSizeGripEnabled(false); // the resizable dialog draws its own grip
    // The size is given in dialog units and converted with the dialog font's metrics.
    resize(units_.ToPixels(kDialogWidthDu, kDialogHeightDu));

    CreateControls();
    SetUpList();
    SetUpLink();

    // The core gets only the store, engine and lock-wait settings; exitWait stays with the window
    // for ShutDownCore.
    RunWorkflow::Options coreOptions;
    coreOptions.storePath = options_.storePath;
    coreOptions.makeEngine = options_.makeEngine;
    coreOptions.storeLockWait = options_.storeLockWait;
    core_ = std::make_unique<RunWorkflow>(*this, std::move(coreOptions));
    // Called on the worker's thread; the core is destroyed (and its worker joined) before this
    // object's QObject part, so the queued call never reaches a window that has gone.
    core_->SetRunFinishedCallback(
        [this] { QMetaObject::invokeMethod(this, "runFinished", Qt::QueuedConnection); });

    RegisterAnchors();
    // The button and list handlers call through core_, so they are connected only after the core
    // has been made.
    ConnectHandlers();
    {
        // One view reset for the whole store instead of one update per row.
        CResultListBatch batch(*model_);
        core_->LoadResults();
    }
    if (core_->StoreReadOnly()) {
        BeginReadOnlySession();
    }
    urlEdit_->setFocus(Qt::OtherFocusReason);
}

// The title and status change at once, while the warning waits for the event loop.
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
        // Dispatch runs the handler before it returns, so referring to the outer lambda's own copy
        // of text is enough. Going through Dispatch also drops the warning if the window is
        // already exiting.
        Dispatch([this, &text] {
            // Counting the warning as an open question makes an exit request close it and defer
            // the shutdown instead of shutting the core down beneath it.
            ++openQuestions_;
            prompts_.ShowMessage(text, AnsiToQString(std::string(kTitleError)), MessageButtons::Ok,
                                 MessageIcon::Warning, MessageResult::Ok);
            --openQuestions_;
        });
    });
}

CRANQDlg::~CRANQDlg() {
    // A zero wait skips the nested event loop. If OnExit already shut the core down, this call
    // returns at once because coreShutDown_ is set.
    ShutDownCore(std::chrono::milliseconds(0));
    core_.reset();
}

// Creates one widget per table entry, storing the edit, list, progress, link and status pointers
// by their kind. Each widget is given its name, its geometry in dialog units and its item id for
// ItemById.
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
            progress_->setTextVisible(false);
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
        // Focusable widgets are chained into the tab order in table order; labels and the progress
        // bar take no focus and are left out.
        if (widget->focusPolicy() != Qt::NoFocus) {
            if (previous != nullptr) {
                setTabOrder(previous, widget);
            }
            previous = widget;
        }
    }
    // Shows the bar from the stored range and position before any CheckUi call has set them.
    ShowProgress();
}

// The view is read-only with whole-row, multi-row selection. Sorting stays off so that view rows
// are the model rows the core addresses by index. The custom context-menu policy turns right
// clicks on the list into customContextMenuRequested.
void CRANQDlg::SetUpList() {
    model_ = new CResultListModel(this);
    list_->setModel(model_);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setShowGrid(true);
    list_->setSortingEnabled(false);
    list_->setWordWrap(false);
    list_->setCornerButtonEnabled(false);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    // Fixed row heights keep a list of 100,000 rows as quick as a short one: the view never measures
    // rows it does not show.
    QHeaderView* rows = list_->verticalHeader();
    rows->setVisible(false);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // Example: a font 16 pixels high gives rows 20 pixels high.
    rows->setDefaultSectionSize(list_->fontMetrics().height() + 4);
    rows->setMinimumSectionSize(1);

    QHeaderView* columns = list_->horizontalHeader();
    columns->setSectionsClickable(false);
    columns->setSectionsMovable(false);
    columns->setHighlightSections(false);
    columns->setStretchLastSection(false);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    columns->setSectionResizeMode(QHeaderView::Interactive);
    // Column widths come from the model's column table, in pixels.
    for (int column = 0; column < CResultListModel::kColumnCount; ++column) {
        list_->setColumnWidth(column, CResultListModel::ColumnWidth(column));
    }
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

// bind connects a button id to a RunWorkflow member, called through Dispatch so that clicks made
// while exiting are ignored. Exit bypasses both the core and Dispatch. ItemById must find a
// QPushButton for each id, because the qobject_cast result is used directly.
void CRANQDlg::ConnectHandlers() {
    const auto button = [this](int id) { return qobject_cast<QPushButton*>(ItemById(id)); };
    const auto bind = [this, &button](int id, void (RunWorkflow::*handler)()) {
        connect(button(id), &QPushButton::clicked, this,
                [this, handler] { Dispatch([this, handler] { (core_.get()->*handler)(); }); });
    };
    bind(kIdAddScan, &RunWorkflow::OnAddScan);
    bind(kIdClear, &RunWorkflow::OnClearResults);
    bind(kIdRescan, &RunWorkflow::OnRescan);
    bind(kIdExport, &RunWorkflow::OnExportResults);
    bind(kIdImport, &RunWorkflow::OnImportList);
    bind(kIdStopScan, &RunWorkflow::OnStopScan);
    connect(button(kIdExit), &QPushButton::clicked, this, [this] { OnExit(); });

    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // A click below the last row gives an invalid index, so the core receives row -1.
        const int row = list_->indexAt(pos).row();
        Dispatch([this, row] { core_->OnListRightClick(row); });
    });
    // Every change of a row's selection or focus counts as an item change.
    QItemSelectionModel* selection = list_->selectionModel();
    // These reach the core directly, without Dispatch, so they are not dropped while exiting.
    connect(selection, &QItemSelectionModel::selectionChanged, this, [this] { core_->OnListItemChanged(); });
    connect(selection, &QItemSelectionModel::currentChanged, this, [this] { core_->OnListItemChanged(); });

    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help->setObjectName(QStringLiteral("aboutShortcut"));
    connect(help, &QShortcut::activated, this, [this] { Dispatch([this] { ShowAbout(); }); });
}

// Runs handlers synchronously. If an exit was requested while a question inside the handler was
// open, it happens here once the count is back to zero. Example: the user exports, the file dialog
// is open with openQuestions_ at 1, an exit request closes it, the export returns, and OnExit runs
// now.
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

// QDialog calls reject on Escape; here that is a full exit with shutdown.
void CRANQDlg::reject() {
    OnExit();
}

// exiting_ is set before the shutdown so that repeated calls, and any Dispatch during the wait
// loop, do nothing. done(Rejected) then ends the dialog's exec.
void CRANQDlg::OnExit() {
    if (exiting_) {
        return;
    }
    exiting_ = true;
    ShutDownCore(options_.exitWait);
    done(QDialog::Rejected);
}

// With a question open, the exit is only marked as pending and the question is closed; the
// enclosing Dispatch or prompt code then sees exitPending_.
void CRANQDlg::RequestExit() {
    if (openQuestions_ > 0) {
        exitPending_ = true;
        CancelOpenQuestion();
        return;
    }
    OnExit();
}

// Closing the active popup or a foreign modal dialog makes the prompt's call return. Its caller
// then turns the answer into Cancel, nullopt or 0 because exitPending_ is set.
void CRANQDlg::CancelOpenQuestion() {
    if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
    }
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != this) {
        modal->close();
    }
}

// Saving happens before Detach, while the core is still attached. The drain loop processes events
// because the pending call can finish only on this thread.
void CRANQDlg::ShutDownCore(std::chrono::milliseconds wait) {
    if (coreShutDown_ || !core_) {
        return;
    }
    coreShutDown_ = true;
    // Stop the run and abort its query; the worker may be waiting for this thread, so the event loop
    // keeps running (without user input) instead of blocking.
    core_->OnExit();
    // The nested loop quits only when its timer fires, so a 500 ms wait always keeps events
    // flowing for the full half second, with user input held back.
    if (wait.count() > 0) {
        QEventLoop loop;
        QTimer::singleShot(wait, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    core_->SaveResults();
    core_->Detach();
    // At most one call of the worker can still be on its way; it needs this thread to finish.
    while (core_->UiCallInFlight()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        std::this_thread::yield();
    }
}

// Counted as an open question so that an exit request closes the About box first.
void CRANQDlg::ShowAbout() {
    ++openQuestions_;
    CAboutDlg about(this);
    about.exec();
    --openQuestions_;
}

void CRANQDlg::contextMenuEvent(QContextMenuEvent* event) {
    // The window's own menu: the About entry, for a click anywhere outside the list and the field.
    Dispatch([this, event] {
        ++openQuestions_;
        const std::optional<int> chosen =
            prompts_.PopupMenu({{kCmdAbout, QString::fromUtf8(kAboutMenuText)}}, event->globalPos());
        --openQuestions_;
        // A menu closed for an exit opens no About box afterwards.
        if (chosen == kCmdAbout && !exitPending_) {
            ShowAbout();
        }
    });
    event->accept();
}

// --- CheckUi ---

int CRANQDlg::InsertRow(int index, const std::string& cell0Text) {
    // Each CheckUi member below forwards to the model or a widget through OnWindowThread. The [&]
    // captures stay valid because the caller waits for the body.
    return OnWindowThread([&] { return model_->InsertRow(index, cell0Text); });
}

// The rows vector is moved into the model inside the body, on the window's thread.
int CRANQDlg::InsertRows(int index, std::vector<RowCells> rows) {
    return OnWindowThread([&] { return model_->InsertRows(index, std::move(rows)); });
}

void CRANQDlg::SetCellText(int row, int column, const std::string& text) {
    OnWindowThread([&] { model_->SetCell(row, column, text); });
}

std::string CRANQDlg::GetCellText(int row, int column) {
    return OnWindowThread([&] { return model_->Cell(row, column); });
}

int CRANQDlg::RowCount() {
    return OnWindowThread([&] { return model_->RowCount(); });
}

bool CRANQDlg::IsRowSelected(int row) {
    return OnWindowThread([&] { return list_->selectionModel()->isRowSelected(row, QModelIndex()); });
}

void CRANQDlg::DeleteRow(int row) {
    OnWindowThread([&] { model_->DeleteRow(row); });
}

void CRANQDlg::DeleteAllRows() {
    OnWindowThread([&] { model_->DeleteAll(); });
}

void CRANQDlg::ShowProgress() {
    // An empty or inverted range shows an empty bar (Qt would show a busy indicator for 0 to 0).
    if (progressUpper_ <= progressLower_) {
        progress_->setRange(0, 1);
        progress_->setValue(0);
        return;
    }
    progress_->setRange(progressLower_, progressUpper_);
    progress_->setValue(std::clamp(progressPos_, progressLower_, progressUpper_));
}

// Example: with the position at 50 and a new range of 0 to 20, the position becomes 20. For an
// inverted range of 10 to 5 the bound is max(10,5), so the position becomes 10 and the bar shows
// empty. Using max keeps std::clamp's lower bound from exceeding its upper bound.
void CRANQDlg::SetProgressRange(std::int32_t lower, std::int32_t upper) {
    OnWindowThread([&] {
        progressLower_ = lower;
        progressUpper_ = upper;
        progressPos_ = std::clamp(progressPos_, lower, std::max(lower, upper));
        ShowProgress();
    });
}

// The step is only stored here; StepProgress uses it.
void CRANQDlg::SetProgressStep(int step) {
    OnWindowThread([&] { progressStep_ = step; });
}

void CRANQDlg::SetProgressPos(int position) {
    OnWindowThread([&] {
        progressPos_ = std::clamp(position, progressLower_, std::max(progressLower_, progressUpper_));
        ShowProgress();
    });
}

void CRANQDlg::StepProgress() {
    OnWindowThread([&] {
        // Past the end the bar starts over, as a stepped progress bar does.
        const long long next = static_cast<long long>(progressPos_) + progressStep_;
        progressPos_ = next > progressUpper_ ? progressLower_ : static_cast<int>(next);
        ShowProgress();
    });
}

void CRANQDlg::SetStatusText(const std::string& text) {
    OnWindowThread([&] { status_->setText(AnsiToQString(text)); });
}

std::string CRANQDlg::GetAddressText() {
    return OnWindowThread([&] { return QStringToAnsi(urlEdit_->text()); });
}

void CRANQDlg::SetAddressText(const std::string& text) {
    OnWindowThread([&] { urlEdit_->setText(AnsiToQString(text)); });
}

void CRANQDlg::EnableControl(int controlId, bool enable) {
    OnWindowThread([&] {
        // An id with no control is ignored here and reads as disabled in IsControlEnabled.
        if (QWidget* control = ItemById(controlId)) {
            control->setEnabled(enable);
        }
    });
}

bool CRANQDlg::IsControlEnabled(int controlId) {
    return OnWindowThread([&] {
        const QWidget* control = ItemById(controlId);
        return control != nullptr && control->isEnabled();
    });
}

MessageResult CRANQDlg::ShowMessageBox(const MessageBoxRequest& request) {
    return OnWindowThread([&] {
        ++openQuestions_;
        const MessageResult answer =
            prompts_.ShowMessage(AnsiToQString(request.text), AnsiToQString(request.title), request.buttons,
                                 request.icon, request.defaultButton);
        --openQuestions_;
        // A question cancelled because the window is closing counts as Cancel whatever was pressed.
        return exitPending_ ? MessageResult::Cancel : answer;
    });
}

// Open dialogs get only the filter; save dialogs also get the initial name and the default suffix.
// A cancelled dialog, or one closed for an exit, gives nullopt.
std::optional<std::string> CRANQDlg::ChooseFile(const FileDialogRequest& request) {
    return OnWindowThread([&]() -> std::optional<std::string> {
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
        // The path is converted with Qt's local file-name encoding, not with the ANSI text
        // conversion.
        return QFile::encodeName(*chosen).toStdString();
    });
}

// Entries pair a command with its text, and the menu opens at the cursor. A result of 0 means
// nothing was chosen, and it is also returned when an exit closed the menu.
int CRANQDlg::ShowPopupMenu(const std::vector<MenuItem>& items) {
    return OnWindowThread([&] {
        std::vector<std::pair<int, QString>> entries;
        entries.reserve(items.size());
        for (const MenuItem& item : items) {
            entries.emplace_back(item.command, AnsiToQString(item.text));
        }
        ++openQuestions_;
        const std::optional<int> chosen = prompts_.PopupMenu(entries, QCursor::pos());
        --openQuestions_;
        return chosen && !exitPending_ ? *chosen : 0;
    });
}

} // namespace ranq
