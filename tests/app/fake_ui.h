// An in-memory front end for the run workflow: progress, status, address field and controls kept in plain
// members, the row notifications recorded, scripted answers for message boxes, file choices and the popup
// menu. It keeps no rows: tests read the list through the workflow. Calls may come from the test thread and
// from the worker thread; one mutex serialises them, as a UI thread would.
#pragma once

#include "app/check_ui.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ranq::test {

// Implements every CheckUi call by recording it or answering from a queue, all under mutex_. Only
// status changes, control switches and finished runs notify changed_, and WaitForStatus is the one
// waiter on it.
class FakeUi : public CheckUi {
public:
    // What the row notifications said, in order: "reset", "inserted 3+2", "removed 1+1 4+2",
    // "changed 3-3 2-2" (rows first-last, columns first-last).
    using Notes = std::vector<std::string>;

    // --- CheckUi ---
    void RowsReset() override { Note("reset"); }
    void RowsInserted(int first, int count) override {
        Note("inserted " + std::to_string(first) + "+" + std::to_string(count));
    }
    // Ranges are joined in the order given, so {1,1} then {4,2} gives "removed 1+1 4+2"; an empty
    // vector records plain "removed".
    void RowsRemoved(const std::vector<RowRange>& ranges) override {
        std::string note = "removed";
        for (const RowRange& range : ranges) {
            note.append(" ")
                .append(std::to_string(range.first))
                .append("+")
                .append(std::to_string(range.count));
        }
        Note(note);
    }
    void CellsChanged(int firstRow, int lastRow, int firstColumn, int lastColumn) override {
        Note("changed " + std::to_string(firstRow) + "-" + std::to_string(lastRow) + " " +
             std::to_string(firstColumn) + "-" + std::to_string(lastColumn));
    }
    // The count changes under the lock, and waiters are woken after it is released. WaitForStatus
    // wakes here but re-checks status_ only, so a finished run alone never ends that wait.
    void RunFinished() override {
        {
            std::lock_guard lock(mutex_);
            ++runsFinished_;
        }
        changed_.notify_all();
    }
    void SetProgressRange(std::int32_t lower, std::int32_t upper) override {
        std::lock_guard lock(mutex_);
        progressLower_ = lower;
        progressUpper_ = upper;
    }
    void SetProgressStep(int step) override {
        std::lock_guard lock(mutex_);
        progressStep_ = step;
    }
    void SetProgressPos(int position) override {
        std::lock_guard lock(mutex_);
        progressPos_ = position;
    }
    // The position moves by the last step set, with no clamp to the range: from 9 with step 3 in a
    // range of 0 to 10 it reaches 12.
    void StepProgress() override {
        std::lock_guard lock(mutex_);
        progressPos_ += progressStep_;
    }
    // The hook is copied under the lock and called after the lock is released. A hook that calls
    // back into this object, such as Status() or AnswerMessages(), would otherwise block on the
    // non-recursive mutex. The history keeps every text, repeats included.
    void SetStatusText(const std::string& text) override {
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard lock(mutex_);
            status_ = text;
            statusHistory_.push_back(text);
            hook = statusHook_;
        }
        changed_.notify_all();
        if (hook) {
            hook(text);
        }
    }
    std::string GetAddressText() override {
        std::lock_guard lock(mutex_);
        return address_;
    }
    void SetAddressText(const std::string& text) override {
        std::lock_guard lock(mutex_);
        address_ = text;
    }
    void EnableControl(int controlId, bool enable) override {
        {
            std::lock_guard lock(mutex_);
            enabled_[controlId] = enable;
        }
        changed_.notify_all();
    }
    // A control that EnableControl never named reads as enabled; only an explicit false disables
    // it.
    bool IsControlEnabled(int controlId) override {
        std::lock_guard lock(mutex_);
        const auto it = enabled_.find(controlId);
        return it == enabled_.end() || it->second;
    }
    // The request is kept before it is answered. Queued answers are used oldest first; once the
    // queue is empty, an Ok-only box gets Ok and any other button set gets Cancel.
    MessageResult ShowMessageBox(const MessageBoxRequest& request) override {
        std::lock_guard lock(mutex_);
        messages_.push_back(request);
        if (messageAnswers_.empty()) {
            return request.buttons == MessageButtons::Ok ? MessageResult::Ok : MessageResult::Cancel;
        }
        const MessageResult answer = messageAnswers_.front();
        messageAnswers_.pop_front();
        return answer;
    }
    // An empty queue and a queued nullopt give the same answer. Tests can therefore script a
    // refused choice between two paths.
    std::optional<std::string> ChooseFile(const FileDialogRequest& request) override {
        std::lock_guard lock(mutex_);
        fileRequests_.push_back(request);
        if (fileAnswers_.empty()) {
            return std::nullopt;
        }
        std::optional<std::string> answer = fileAnswers_.front();
        fileAnswers_.pop_front();
        return answer;
    }
    // With no queued command the menu returns 0.
    int ShowPopupMenu(const std::vector<MenuItem>& items) override {
        std::lock_guard lock(mutex_);
        menus_.push_back(items);
        if (menuAnswers_.empty()) {
            return 0;
        }
        const int answer = menuAnswers_.front();
        menuAnswers_.pop_front();
        return answer;
    }

    // --- Test controls ---
    void SetAddress(const std::string& text) { SetAddressText(text); }
    // New answers go behind any that are still unused.
    void AnswerMessages(std::initializer_list<MessageResult> answers) {
        std::lock_guard lock(mutex_);
        messageAnswers_.insert(messageAnswers_.end(), answers);
    }
    void AnswerFile(std::optional<std::string> path) {
        std::lock_guard lock(mutex_);
        fileAnswers_.push_back(std::move(path));
    }
    void AnswerMenu(int command) {
        std::lock_guard lock(mutex_);
        menuAnswers_.push_back(command);
    }
    // Called on the calling thread (the worker's, during a run) after every status change.
    void OnStatus(std::function<void(const std::string&)> hook) {
        std::lock_guard lock(mutex_);
        statusHook_ = std::move(hook);
    }

    // The row notifications so far, oldest first; the cell changes only when asked for.
    [[nodiscard]] Notes RowNotes(bool withCellChanges = false) const {
        std::lock_guard lock(mutex_);
        Notes notes;
        for (const std::string& note : notes_) {
            if (withCellChanges || !note.starts_with("changed")) {
                notes.push_back(note);
            }
        }
        return notes;
    }
    void ClearRowNotes() {
        std::lock_guard lock(mutex_);
        notes_.clear();
    }
    [[nodiscard]] int RunsFinished() const {
        std::lock_guard lock(mutex_);
        return runsFinished_;
    }
    [[nodiscard]] std::string Status() const {
        std::lock_guard lock(mutex_);
        return status_;
    }
    [[nodiscard]] std::vector<std::string> StatusHistory() const {
        std::lock_guard lock(mutex_);
        return statusHistory_;
    }
    [[nodiscard]] std::string Address() const {
        std::lock_guard lock(mutex_);
        return address_;
    }
    // The order is lower, upper, step, position.
    [[nodiscard]] std::array<int, 4> Progress() const {
        std::lock_guard lock(mutex_);
        return {progressLower_, progressUpper_, progressStep_, progressPos_};
    }
    // Not const, because it reuses the IsControlEnabled override, which takes no const.
    [[nodiscard]] bool Enabled(int id) { return IsControlEnabled(id); }
    [[nodiscard]] std::vector<MessageBoxRequest> Messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    [[nodiscard]] std::vector<FileDialogRequest> FileRequests() const {
        std::lock_guard lock(mutex_);
        return fileRequests_;
    }
    [[nodiscard]] std::vector<std::vector<MenuItem>> Menus() const {
        std::lock_guard lock(mutex_);
        return menus_;
    }
    // Waits until the status line shows text; false after the timeout.
    bool WaitForStatus(const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(30)) {
        // The predicate is checked before any wait, so a text already shown returns true at once.
        // Only the current text counts: a status that is replaced before the waiter wakes is
        // missed, and StatusHistory is the way to see it.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return status_ == text; });
    }

private:
    // Row notes take the lock but notify no one, so they never wake WaitForStatus.
    void Note(std::string note) {
        std::lock_guard lock(mutex_);
        notes_.push_back(std::move(note));
    }

    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Notes notes_;
    int runsFinished_ = 0;
    int progressLower_ = 0;
    int progressUpper_ = 0;
    int progressStep_ = 0;
    int progressPos_ = 0;
    std::string status_;
    std::vector<std::string> statusHistory_;
    std::string address_;
    // Holds only ids that EnableControl has set; the others default to enabled in
    // IsControlEnabled.
    std::map<int, bool> enabled_;
    std::vector<MessageBoxRequest> messages_;
    std::deque<MessageResult> messageAnswers_;
    std::vector<FileDialogRequest> fileRequests_;
    std::deque<std::optional<std::string>> fileAnswers_;
    std::vector<std::vector<MenuItem>> menus_;
    std::deque<int> menuAnswers_;
    std::function<void(const std::string&)> statusHook_;
};

} // namespace ranq::test
