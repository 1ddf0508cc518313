// The worker's path to the front end: forwards each CheckUi call until the front end detaches, then skips
// it (reads give empty/0/false/Cancel). Counts calls in flight so that the front end can tell when none is
// left waiting for its thread.
#pragma once

#include "app/check_ui.h"

#include <functional>
#include <mutex>

namespace ranq {

class WorkerUi final : public CheckUi {
public:
    explicit WorkerUi(CheckUi& target) : target_(target) {}

    void Detach();
    [[nodiscard]] bool Detached() const;
    [[nodiscard]] bool InFlight() const;
    // Runs f as one counted call unless detached; false when it was skipped.
    bool Run(const std::function<void()>& f);

    int InsertRow(int index, const std::string& cell0Text) override;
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
    MessageResult ShowMessageBox(const MessageBoxRequest& request) override;
    std::optional<std::string> ChooseFile(const FileDialogRequest& request) override;
    int ShowPopupMenu(const std::vector<MenuItem>& items) override;

private:
    template <typename R, typename F> R Call(R fallback, F&& f);

    CheckUi& target_;
    mutable std::mutex mutex_;
    bool detached_ = false;
    int inFlight_ = 0;
};

} // namespace ranq
