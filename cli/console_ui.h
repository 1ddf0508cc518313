// The console front end of the run workflow: a progress line on stderr when stderr is a terminal, and the
// workflow's list printed as an aligned UTF-8 table. Calls from the worker thread are serialised with a
// mutex.
#pragma once

#include "app/check_ui.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ranq::cli {

class ConsoleUi final : public CheckUi {
public:
    // progress: draw the progress line on this stream (nullptr: none).
    explicit ConsoleUi(std::FILE* progress) : progress_(progress) {}

    void RunProgressChanged(const RunProgress& progress) override;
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

    // Ends the progress line so that later output starts on a line of its own.
    void FinishProgress();

private:
    void DrawProgressLocked();

    std::mutex mutex_;
    std::int32_t lower_ = 0;
    std::int32_t upper_ = 0;
    int step_ = 1;
    int position_ = 0;
    std::string status_;
    std::optional<RunProgress> rows_; // the run's rows, once it has told them
    std::string address_;
    bool inputsEnabled_ = true;
    std::FILE* progress_;
    bool progressShown_ = false;
};

// Writes the list as a table with the twelve headings, in UTF-8; an empty figure whose query failed shows
// as "-".
void PrintTable(const ResultTable& rows, std::FILE* out);
// The same with the columns after the twelve (the figure sources'), headed by extraHeadings (UTF-8).
void PrintTable(const ResultTable& rows, std::span<const std::string> extraHeadings, std::FILE* out);

// Columns a UTF-8 text takes on a terminal (East Asian wide characters take two).
[[nodiscard]] std::size_t DisplayWidth(std::string_view utf8);

} // namespace ranq::cli
