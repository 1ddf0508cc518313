// A front end that shows nothing, for benchmarks of the workflow itself: its list is all there is.
#pragma once

#include "app/check_ui.h"

namespace ranq::bench {

class SilentUi final : public CheckUi {
public:
    void SetProgressRange(std::int32_t, std::int32_t) override {}
    void SetProgressStep(int) override {}
    void SetProgressPos(int) override {}
    void StepProgress() override {}
    void SetStatusText(const std::string&) override {}
    std::string GetAddressText() override { return {}; }
    void SetAddressText(const std::string&) override {}
    void EnableControl(int, bool) override {}
    bool IsControlEnabled(int) override { return true; }
    MessageResult ShowMessageBox(const MessageBoxRequest&) override { return MessageResult::Cancel; }
    std::optional<std::string> ChooseFile(const FileDialogRequest&) override { return std::nullopt; }
    int ShowPopupMenu(const std::vector<MenuItem>&) override { return 0; }
};

} // namespace ranq::bench
