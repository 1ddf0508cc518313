/*
 * Forwards each front-end call of the worker to target_ until Detach, after which every call
 * returns a per-call fallback without touching target_. Call counts the calls in flight under
 * mutex_, then runs them with the lock released, and InFlight reports whether any call is still
 * inside target_. Calls without a result go through Run, which reports only whether the call ran.
 */
#include "app/worker_ui.h"

namespace ranq {

// Returns fallback when detached; for example, RowCount after Detach gives 0 and IsRowSelected
// gives false.
template <typename R, typename F> R WorkerUi::Call(R fallback, F&& f) {
    {
        std::lock_guard lock(mutex_);
        if (detached_) {
            return fallback;
        }
        // Raised under the same lock as the detached_ check, so once Detach has returned, any call
        // not yet counted is dropped, and InFlight covers the ones already past the check.
        ++inFlight_;
    }
    // The lock is not held during the call: the call may wait for the UI thread, which may be detaching.
    struct Done {
        WorkerUi* self;
        // Runs whether f returns or throws, so inFlight_ always falls back to its earlier value.
        ~Done() {
            std::lock_guard lock(self->mutex_);
            --self->inFlight_;
        }
    } done{this};
    return f();
}

void WorkerUi::Detach() {
    std::lock_guard lock(mutex_);
    detached_ = true;
}

bool WorkerUi::Detached() const {
    std::lock_guard lock(mutex_);
    return detached_;
}

bool WorkerUi::InFlight() const {
    std::lock_guard lock(mutex_);
    return inFlight_ > 0;
}

bool WorkerUi::Run(const std::function<void()>& f) {
    // f is taken by reference, which holds because Call runs it before returning; true only when
    // it ran.
    return Call(false, [&] {
        f();
        return true;
    });
}

int WorkerUi::InsertRow(int index, const std::string& cell0Text) {
    return Call(-1, [&] { return target_.InsertRow(index, cell0Text); });
}
void WorkerUi::SetCellText(int row, int column, const std::string& text) {
    Run([&] { target_.SetCellText(row, column, text); });
}
std::string WorkerUi::GetCellText(int row, int column) {
    return Call(std::string(), [&] { return target_.GetCellText(row, column); });
}
int WorkerUi::RowCount() {
    return Call(0, [&] { return target_.RowCount(); });
}
bool WorkerUi::IsRowSelected(int row) {
    return Call(false, [&] { return target_.IsRowSelected(row); });
}
void WorkerUi::DeleteRow(int row) {
    Run([&] { target_.DeleteRow(row); });
}
void WorkerUi::DeleteAllRows() {
    Run([&] { target_.DeleteAllRows(); });
}
void WorkerUi::SetProgressRange(std::int32_t lower, std::int32_t upper) {
    Run([&] { target_.SetProgressRange(lower, upper); });
}
void WorkerUi::SetProgressStep(int step) {
    Run([&] { target_.SetProgressStep(step); });
}
void WorkerUi::SetProgressPos(int position) {
    Run([&] { target_.SetProgressPos(position); });
}
void WorkerUi::StepProgress() {
    Run([&] { target_.StepProgress(); });
}
void WorkerUi::SetStatusText(const std::string& text) {
    Run([&] { target_.SetStatusText(text); });
}
std::string WorkerUi::GetAddressText() {
    return Call(std::string(), [&] { return target_.GetAddressText(); });
}
void WorkerUi::SetAddressText(const std::string& text) {
    Run([&] { target_.SetAddressText(text); });
}
void WorkerUi::EnableControl(int controlId, bool enable) {
    Run([&] { target_.EnableControl(controlId, enable); });
}
bool WorkerUi::IsControlEnabled(int controlId) {
    return Call(false, [&] { return target_.IsControlEnabled(controlId); });
}
MessageResult WorkerUi::ShowMessageBox(const MessageBoxRequest& request) {
    // A detached front end answers as if the box was cancelled.
    return Call(MessageResult::Cancel, [&] { return target_.ShowMessageBox(request); });
}
// An empty optional when detached, the same as no file chosen as far as the caller can tell.
std::optional<std::string> WorkerUi::ChooseFile(const FileDialogRequest& request) {
    return Call(std::optional<std::string>(), [&] { return target_.ChooseFile(request); });
}
int WorkerUi::ShowPopupMenu(const std::vector<MenuItem>& items) {
    return Call(0, [&] { return target_.ShowPopupMenu(items); });
}

} // namespace ranq
