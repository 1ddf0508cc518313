// The main window: the address field, the seven buttons, the progress bar, the twelve-column result
// list, the status line and the link label. It is the Qt front end of RunWorkflow: the workflow's
// handlers run on this window's thread, its list is shown through CResultListModel, and the worker's calls
// through CheckUi are gathered and shown on this window's thread at most once per frame
// (CWindowUpdates), so the worker never waits for the window.
//
// The window appears before its list: the store is read on a thread of its own and its rows arrive in
// batches, the status line counting them. Until the last one is in, the inputs, the list's menu, the
// headings and the filter wait (they are disabled); Exit works and saves nothing then.
//
// The view of the list may be sorted by a column (a click on its heading) and filtered by address
// (Ctrl+F); the list itself, its numbers, the store and the CSV keep their order, and every handler
// is given list rows.
#pragma once

#include "app/check_ui.h"
#include "app/run_history.h"
#include "app/run_workflow.h"
#include "ui/resizable_dialog.h"
#include "window/dialog_units.h"
#include "window/modal_prompts.h"

#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QItemSelection;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;

namespace ranq {

class CFilterField;
class CHistoryDialog;
class CHyperLink;
class CListUpdater;
class CResultListModel;
class CWindowUpdates;
struct PendingUpdates;

class CRANQDlg final : public CResizableDialog, public CheckUi {
    Q_OBJECT
public:
    struct Options {
        std::string storePath;                   // the result store; empty: nothing is loaded or saved
        RunWorkflow::EngineFactory makeEngine;   // empty: the environment's service hosts
        std::chrono::milliseconds exitWait{500}; // how long Exit lets a stopping worker finish
        // How long to wait for another process to let go of the store before the session is read-only.
        std::chrono::milliseconds storeLockWait{3000};
        // The figure sources whose columns follow the twelve, and how a run makes them (RunWorkflow).
        std::vector<SourceId> sources;
        RunWorkflow::SourcesFactory makeSources;
        // For the window menu's entry that updates the rank lists: the cache directory, and each list
        // with its download address. No list: no such entry.
        std::string listCacheDirectory;
        std::vector<std::pair<SourceId, std::string>> lists;
    };

    // The list's context menu offers, below the three removals and a separator, the history of the row
    // under the pointer; the window carries that command out itself.
    static constexpr int kCmdShowHistory = 1127;

    explicit CRANQDlg(Options options, QWidget* parent = nullptr);
    ~CRANQDlg() override;
    CRANQDlg(const CRANQDlg&) = delete;
    CRANQDlg& operator=(const CRANQDlg&) = delete;

    // What Exit, Escape and the close box do: stop the worker, give it the exit wait with the event
    // loop running, save the store, cut the worker off and close. Safe to call more than once.
    void OnExit();
    // Exit asked for from outside the window (SIGTERM, SIGINT): at once when no question is open,
    // otherwise the open question is cancelled first and Exit follows when its handler returns.
    void RequestExit();
    // Opens the About box modally.
    void ShowAbout();
    // Opens the figure history of the row's address in a window of its own (not modal); nothing for a
    // row that is not there. The window closes with the main window.
    CHistoryDialog* ShowHistory(int row);
    // The figure history file this window's runs write and its history windows read.
    [[nodiscard]] const std::string& HistoryPath() const { return historyPath_; }
    // Updates the rank lists on a thread of their own, their progress in the status line; false while an
    // update is under way or when there is no list to update.
    bool UpdateLists();
    [[nodiscard]] CListUpdater& ListUpdater() { return *listUpdater_; }

    [[nodiscard]] CModalPrompts& Prompts() { return prompts_; }
    [[nodiscard]] RunWorkflow& Core() { return *core_; }
    [[nodiscard]] CResultListModel& Model() { return *model_; }
    [[nodiscard]] const DialogUnits& Units() const { return units_; }
    [[nodiscard]] const QString& GuideAddress() const { return guideAddress_; }
    // Whether the stored rows are still being read.
    [[nodiscard]] bool IsLoading() const { return loading_; }

    // --- CheckUi. The worker's calls (those returning nothing) may come from any thread. ---
    void RowsReset() override;
    void RowsInserted(int first, int count) override;
    void RowsRemoved(const std::vector<RowRange>& ranges) override;
    void CellsChanged(int firstRow, int lastRow, int firstColumn, int lastColumn) override;
    void RunFinished() override;
    void RowsArrived() override;
    void SetProgressRange(std::int32_t lower, std::int32_t upper) override;
    void SetProgressStep(int step) override;
    void SetProgressPos(int position) override;
    void StepProgress() override;
    void SetStatusText(const std::string& text) override;
    [[nodiscard]] std::string GetAddressText() override;
    void SetAddressText(const std::string& text) override;
    void EnableControl(int controlId, bool enable) override;
    [[nodiscard]] bool IsControlEnabled(int controlId) override;
    MessageResult ShowMessageBox(const MessageBoxRequest& request) override;
    std::optional<std::string> ChooseFile(const FileDialogRequest& request) override;
    int ShowPopupMenu(const std::vector<MenuItem>& items) override;

    // The progress bar's own state (the widget cannot show an empty or inverted range as such).
    [[nodiscard]] std::int32_t ProgressLower() const { return progressLower_; }
    [[nodiscard]] std::int32_t ProgressUpper() const { return progressUpper_; }
    [[nodiscard]] int ProgressPos() const { return progressPos_; }

signals:
    // A run has ended (emitted on the window's thread, once everything the run asked for is shown).
    void runFinished();
    // The stored rows are all in and the inputs are usable (once, after start-up).
    void rowsLoaded();

public slots:
    void reject() override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void CreateControls();
    void SetUpList();
    // Each column as wide as its heading and an eleven-character figure, never narrower than before.
    void FitColumns();
    void SetUpFilter();
    void SetUpLink();
    void RegisterAnchors();
    void ConnectHandlers();
    // Runs a handler of the core; an Exit asked for while it had a question open follows it.
    void Dispatch(const std::function<void()>& handler);
    // The shutdown sequence of the core; `wait` is the time a stopping worker is given.
    void ShutDownCore(std::chrono::milliseconds wait);
    void ShowProgress();
    // Shows what the worker (or this thread) asked for; on this window's thread.
    void ApplyUpdates(PendingUpdates& updates);
    void ApplyEnables(const std::vector<std::pair<int, bool>>& enables);
    // Takes the rows read in the background into the list; ends the start-up once the last is in.
    void TakeRows();
    void EndLoading();
    // Tells the workflow which list rows the view now shows selected, or no longer.
    void PushSelection(const QItemSelection& changed, bool selected);
    // Around a reset of the view (new order, filter, many removals): what it showed, and showing it again.
    void SaveViewState();
    void RestoreViewState();
    void SortList(int column, Qt::SortOrder order);
    void FilterList(const QString& text);
    // Scrolls the view to a list row, keeping its horizontal position.
    void ScrollToListRow(int listRow);
    void CancelOpenQuestion();
    // Says that the store could not be used and that this session will not save it.
    void BeginReadOnlySession();
    // At the end of a run: says in the status line, once, why the run's figure history was not kept.
    void TellHistoryProblem();

    Options options_;
    DialogUnits units_;
    CModalPrompts prompts_;
    QString guideAddress_;
    QString settingsNotice_; // shown once the list is loaded

    CResultListModel* model_ = nullptr;
    QLineEdit* urlEdit_ = nullptr;
    QTableView* list_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    CHyperLink* link_ = nullptr;
    CFilterField* filter_ = nullptr;

    std::int32_t progressLower_ = 0;
    std::int32_t progressUpper_ = 0; // an empty bar until a run sets its range
    int progressStep_ = 10;
    int progressPos_ = 0;

    std::unique_ptr<CWindowUpdates> updates_;
    CListUpdater* listUpdater_ = nullptr; // a child of the window
    // While the view takes in a change of the rows, its selection signals speak of indices the list has
    // already left behind: they are not passed on.
    bool showingRows_ = false;
    bool loading_ = false;
    // The input that had the focus when a run took it away: it gets it back when the run ends.
    QPointer<QWidget> focusBeforeRun_;
    // A handler that adds rows asked for them to be scrolled into view.
    bool scrollToNextInsert_ = false;
    struct ViewState {
        int currentRow = -1; // list rows
        int topRow = -1;
        int scroll = 0;
    };
    ViewState viewBefore_;

    int openQuestions_ = 0;
    bool exitPending_ = false;
    bool exiting_ = false;
    bool coreShutDown_ = false;

    std::unique_ptr<RunWorkflow> core_;
    std::string historyPath_;
    std::unique_ptr<RunHistory> history_;
};

// Where the user guide the link label opens is installed, as a file:// address; falls back on the
// source tree's copy when the program runs from its build directory.
[[nodiscard]] QString UserGuideAddress();

} // namespace ranq
