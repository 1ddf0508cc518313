// The user-interface operations the run workflow needs from a front end (the Qt window, the console tool,
// the tests' in-memory front end). The run logic is written against this interface and nothing else.
//
// Rows: the workflow owns the list (RunWorkflow's ResultTable). A front end shows it, reads it through the
// workflow and is told of every change by the notifications below; it keeps no rows of its own.
//
// Text: every display text passed through this interface (status line, message texts and titles, menu
// item texts, file-dialog filters) and the address field's text is an ANSI (GBK, code page 936) byte
// string, as are the list's cells; a front end converts at its own edge. File paths are native file-system
// paths (UTF-8 on Linux).
//
// Threading contract:
// - The workflow's handlers (OnAddScan, OnRescan, ...) are called by the front end on its own UI thread,
//   and they call this interface from that thread.
// - The checking worker calls only the methods that return nothing (CellsChanged, RunFinished, the
//   progress and status methods, RunProgressChanged, SetAddressText, EnableControl), from the worker
//   thread (from each of its threads, when it checks several rows at once), and never waits
//   for an answer. A front end must not make it wait for the UI thread either: one whose widgets belong to
//   one thread carries these calls out later on that thread, in the order they were made for each kind of
//   update, and may coalesce them (the window applies them at most once per frame). A front end without
//   thread affinity may serialise them with a mutex.
// - A thread that reads a file in the background calls RowsArrived only, on the same terms.
// - The methods that return something, and the structural row notifications, are called on the UI thread
//   only.
// - Once RunWorkflow::Detach() has returned, no call of the worker or of a reading thread reaches the front
//   end.
#pragma once

#include "app/result_table.h"
#include "app/run_progress.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ranq {

// Control identifiers of the main window.
inline constexpr int kIdAddScan = 1;    // "添加扫描" (default button)
inline constexpr int kIdExit = 2;       // "退出"
inline constexpr int kIdAddress = 1001; // address field
inline constexpr int kIdResultList = 1002;
inline constexpr int kIdExport = 1003; // "导出结果"
inline constexpr int kIdImport = 1004; // "导入列表"
inline constexpr int kIdRescan = 1005; // "重新扫描"
inline constexpr int kIdClear = 1006;  // "清除结果"
inline constexpr int kIdProgress = 1007;
inline constexpr int kIdLinkLabel = 1008;
inline constexpr int kIdStopScan = 1009; // "停止扫描"
inline constexpr int kIdStatus = 1010;

// Context-menu commands of the result list.
inline constexpr int kCmdRemoveSelected = 1124;
inline constexpr int kCmdRemoveCurrent = 1125;
inline constexpr int kCmdRemoveAll = 1126;

enum class MessageButtons { Ok, YesNoCancel };
enum class MessageIcon { Error, Information, Warning };
enum class MessageResult { Ok, Yes, No, Cancel };

struct MessageBoxRequest {
    std::string text;  // ANSI
    std::string title; // ANSI
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::Information;
    MessageResult defaultButton = MessageResult::Ok;
};

enum class FileDialogKind { Open, Save };

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::Open;
    std::string initialName;      // e.g. "RANQ.csv"; empty for none
    std::string defaultExtension; // "*.txt" or "*.csv"
    // ANSI; "Description(*.ext)|*.ext|...||": pairs of description and pattern, separated by '|'.
    std::string filter;
    bool confirmOverwrite = false; // ask before replacing an existing file (save only)
};

struct MenuItem {
    int command = 0;
    std::string text; // ANSI
};

class CheckUi {
public:
    virtual ~CheckUi() = default;

    // --- Row notifications; each does nothing unless a front end overrides it. ---
    // The whole list was replaced (loaded, cleared, all rows removed).
    virtual void RowsReset() {}
    // count rows were inserted at first.
    virtual void RowsInserted(int /*first*/, int /*count*/) {}
    // These blocks of rows were removed: ascending, in the indices the rows had before (a front end that
    // removes them one block at a time goes from the last). A front end may take many blocks as a reset.
    virtual void RowsRemoved(const std::vector<RowRange>& /*ranges*/) {}
    // The cells of rows firstRow to lastRow, columns firstColumn to lastColumn, have new texts or outcomes.
    // Also from the worker.
    virtual void CellsChanged(int /*firstRow*/, int /*lastRow*/, int /*firstColumn*/, int /*lastColumn*/) {}
    // A run has ended: the worker's last call of the run, after its status, progress and enabling.
    virtual void RunFinished() {}
    // Rows read in the background (the store, an import) wait for RunWorkflow::TakeArrivedRows, which
    // the front end calls on its UI thread. From the reading thread; said again only after a take.
    virtual void RowsArrived() {}

    // A run's rows done and under way and its time left changed: after each row starts or ends. Also from
    // the worker; does nothing unless a front end overrides it.
    virtual void RunProgressChanged(const RunProgress& /*progress*/) {}

    // Progress bar.
    virtual void SetProgressRange(std::int32_t lower, std::int32_t upper) = 0;
    virtual void SetProgressStep(int step) = 0;
    virtual void SetProgressPos(int position) = 0;
    virtual void StepProgress() = 0;

    // Status line (ANSI).
    virtual void SetStatusText(const std::string& text) = 0;

    // Address field 1001 (ANSI).
    [[nodiscard]] virtual std::string GetAddressText() = 0;
    virtual void SetAddressText(const std::string& text) = 0;

    // Enabling of controls by identifier (kId...).
    virtual void EnableControl(int controlId, bool enable) = 0;
    // The workflow asks only about kIdAddScan (whether a run is active).
    [[nodiscard]] virtual bool IsControlEnabled(int controlId) = 0;

    // Modal message box; returns the button pressed (Cancel when closed without a choice).
    virtual MessageResult ShowMessageBox(const MessageBoxRequest& request) = 0;

    // Modal file choice; std::nullopt when the user cancels.
    virtual std::optional<std::string> ChooseFile(const FileDialogRequest& request) = 0;

    // Popup menu at the pointer; returns the chosen item's command, 0 when none was chosen.
    virtual int ShowPopupMenu(const std::vector<MenuItem>& items) = 0;
};

} // namespace ranq
