// The user-interface operations the checking workflow needs from a front end (the Qt window, the console
// tool, the in-memory test front end). The run logic is written against this interface and nothing else.
//
// Text: every display text passed through this interface (cells, status line, message texts and titles,
// menu item texts, file-dialog filters) and the address field's text is an ANSI (GBK, code page 936) byte
// string; a front end converts at its own edge. File paths are native file-system paths (UTF-8 on Linux).
//
// Threading contract:
// - The core's handlers (OnAddScan, OnRescan, ...) are called by the front end on its own UI thread, and
//   they call this interface from that thread.
// - The checking worker calls these methods directly from the worker thread. A front end whose widgets
//   belong to one thread must carry each such call out on that thread and return only when it is done
//   (synchronously), e.g. the Qt side marshals with Qt::BlockingQueuedConnection when it is called off its
//   own thread. A front end without thread affinity may serialise calls with a mutex instead.
// - The UI thread must never block waiting for the worker while the worker may be waiting on the UI
//   thread: see RunWorkflow's shutdown contract (run_workflow.h).
#pragma once

#include <array>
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

// The list has twelve columns: 0 row number, 1 address, 2-11 the ten figures.
inline constexpr int kColumnCount = 12;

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

// The twelve cell texts of one row (ANSI), column 0 first.
using RowCells = std::array<std::string, kColumnCount>;

struct MenuItem {
    int command = 0;
    std::string text; // ANSI
};

class CheckUi {
public:
    virtual ~CheckUi() = default;

    // Rows and cells. Row indices are 0-based; -1 means none.
    // Inserts a row at index (clamped to the row count) with cell 0 = cell0Text, the other cells empty;
    // returns the new row's index, -1 on failure.
    virtual int InsertRow(int index, const std::string& cell0Text) = 0;
    virtual void SetCellText(int row, int column, const std::string& text) = 0;
    // Inserts rows in order from index (clamped to the row count), each with all its cells; returns how
    // many were inserted. Rows are given by value so that a front end can move the texts into its list.
    // The default makes each row with InsertRow (cell 0) and SetCellText (columns 1 to 11); a row whose
    // InsertRow fails is left out and the next one takes its index. A front end that can add many rows in
    // one step (one model update, one hop to its thread) overrides this.
    virtual int InsertRows(int index, std::vector<RowCells> rows) {
        int made = 0;
        for (const RowCells& cells : rows) {
            const int row = InsertRow(index + made, cells[0]);
            if (row < 0) {
                continue;
            }
            ++made;
            for (int column = 1; column < kColumnCount; ++column) {
                SetCellText(row, column, cells[static_cast<std::size_t>(column)]);
            }
        }
        return made;
    }
    // Empty text for a row or column out of range.
    [[nodiscard]] virtual std::string GetCellText(int row, int column) = 0;
    [[nodiscard]] virtual int RowCount() = 0;
    [[nodiscard]] virtual bool IsRowSelected(int row) = 0;
    virtual void DeleteRow(int row) = 0;
    virtual void DeleteAllRows() = 0;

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
    // The core asks only about kIdAddScan (whether a run is active).
    [[nodiscard]] virtual bool IsControlEnabled(int controlId) = 0;

    // Modal message box; returns the button pressed (Cancel when closed without a choice).
    virtual MessageResult ShowMessageBox(const MessageBoxRequest& request) = 0;

    // Modal file choice; std::nullopt when the user cancels.
    virtual std::optional<std::string> ChooseFile(const FileDialogRequest& request) = 0;

    // Popup menu at the pointer; returns the chosen item's command, 0 when none was chosen.
    virtual int ShowPopupMenu(const std::vector<MenuItem>& items) = 0;
};

} // namespace ranq
