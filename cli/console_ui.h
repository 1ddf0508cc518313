// The console front end of the checking core: the list in memory, a progress line on stderr when stderr is
// a terminal, and the list printed as an aligned UTF-8 table. Calls from the worker thread are serialised
// with a mutex; the main thread does not touch the list while a run is active.
#pragma once

#include "app/check_ui.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ranq::cli {

class ConsoleUi final : public CheckUi {
public:
    // progress: draw the progress line on this stream (nullptr: none).
    explicit ConsoleUi(std::FILE* progress) : progress_(progress) {}

    int InsertRow(int index, const std::string& cell0Text) override;
    // Each row's twelve cells packed in one allocation, all rows under one lock.
    int InsertRows(int index, std::vector<RowCells> rows) override;
    void SetCellText(int row, int column, const std::string& text) override;
    [[nodiscard]] std::string GetCellText(int row, int column) override;
    [[nodiscard]] int RowCount() override;
    [[nodiscard]] bool IsRowSelected(int row) override;
    void DeleteRow(int row) override;
    void DeleteAllRows() override;
    void SetProgressRange(std::int32_t lower, std::int32_t upper) override;
    void SetProgressStep(int step) override;
    void SetProgressPos(int position) override;
    void StepProgress() override;
    void SetStatusText(const std::string& text) override;
    [[nodiscard]] std::string GetAddressText() override;
    void SetAddressText(const std::string& text) override;
    void EnableControl(int controlId, bool enable) override;
    [[nodiscard]] bool IsControlEnabled(int controlId) override;
    // The console asks nothing: "only the selected rows?" is Yes, "keep checking?" is No.
    MessageResult ShowMessageBox(const MessageBoxRequest& request) override;
    std::optional<std::string> ChooseFile(const FileDialogRequest& request) override;
    int ShowPopupMenu(const std::vector<MenuItem>& items) override;

    void Select(int row);
    void ClearSelection();
    // Ends the progress line so that later output starts on a line of its own.
    void FinishProgress();
    // Writes the list as a table with the twelve headings, in UTF-8.
    void PrintTable(std::FILE* out);

private:
    // One row's twelve cells in one buffer: a large list costs little more than its text.
    struct Row {
        std::string data;
        std::array<std::uint32_t, kColumnCount> ends{};
        [[nodiscard]] std::string_view Cell(std::size_t c) const {
            const std::uint32_t begin = c == 0 ? 0 : ends[c - 1];
            return std::string_view(data).substr(begin, ends[c] - begin);
        }
        void Set(std::size_t c, std::string_view text);
    };
    void DrawProgressLocked();

    std::mutex mutex_;
    std::deque<Row> rows_; // no reallocation peak while a large store loads
    std::vector<bool> selected_;
    std::int32_t lower_ = 0;
    std::int32_t upper_ = 0;
    int step_ = 1;
    int position_ = 0;
    std::string status_;
    std::string address_;
    bool inputsEnabled_ = true;
    std::FILE* progress_;
    bool progressShown_ = false;
};

// Columns a UTF-8 text takes on a terminal (East Asian wide characters take two).
[[nodiscard]] std::size_t DisplayWidth(std::string_view utf8);

} // namespace ranq::cli
