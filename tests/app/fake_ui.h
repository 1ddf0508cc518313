// An in-memory front end for the checking core: rows, progress, status and controls kept in plain
// members, scripted answers for message boxes, file choices and the popup menu. Calls may come from the
// test thread and from the worker thread; one mutex serialises them, as a UI thread would.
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

class FakeUi : public CheckUi {
public:
    using Row = std::array<std::string, kColumnCount>;

    // --- CheckUi ---
    int InsertRow(int index, const std::string& cell0Text) override {
        std::lock_guard lock(mutex_);
        index = std::clamp(index, 0, static_cast<int>(rows_.size()));
        Row row;
        row[0] = cell0Text;
        rows_.insert(rows_.begin() + index, row);
        selected_.insert(selected_.begin() + index, false);
        return index;
    }
    void SetCellText(int row, int column, const std::string& text) override {
        {
            std::lock_guard lock(mutex_);
            if (row >= 0 && row < static_cast<int>(rows_.size()) && column >= 0 && column < kColumnCount) {
                rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
            }
        }
        changed_.notify_all();
    }
    std::string GetCellText(int row, int column) override {
        std::lock_guard lock(mutex_);
        if (row >= 0 && row < static_cast<int>(rows_.size()) && column >= 0 && column < kColumnCount) {
            return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
        }
        return {};
    }
    int RowCount() override {
        std::lock_guard lock(mutex_);
        return static_cast<int>(rows_.size());
    }
    bool IsRowSelected(int row) override {
        std::lock_guard lock(mutex_);
        return row >= 0 && row < static_cast<int>(selected_.size()) &&
               selected_[static_cast<std::size_t>(row)];
    }
    void DeleteRow(int row) override {
        std::lock_guard lock(mutex_);
        if (row >= 0 && row < static_cast<int>(rows_.size())) {
            rows_.erase(rows_.begin() + row);
            selected_.erase(selected_.begin() + row);
        }
    }
    void DeleteAllRows() override {
        std::lock_guard lock(mutex_);
        rows_.clear();
        selected_.clear();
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
    void StepProgress() override {
        std::lock_guard lock(mutex_);
        progressPos_ += progressStep_;
    }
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
    bool IsControlEnabled(int controlId) override {
        std::lock_guard lock(mutex_);
        const auto it = enabled_.find(controlId);
        return it == enabled_.end() || it->second;
    }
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
    void AddRow(const std::string& address) {
        const int n = RowCount();
        SetCellText(InsertRow(n, std::to_string(n + 1)), 1, address);
    }
    void Select(int row, bool selected = true) {
        std::lock_guard lock(mutex_);
        selected_.at(static_cast<std::size_t>(row)) = selected;
    }
    void SetAddress(const std::string& text) { SetAddressText(text); }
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

    [[nodiscard]] std::vector<Row> Rows() const {
        std::lock_guard lock(mutex_);
        return rows_;
    }
    [[nodiscard]] Row RowAt(int row) const {
        std::lock_guard lock(mutex_);
        return rows_.at(static_cast<std::size_t>(row));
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
    [[nodiscard]] std::array<int, 4> Progress() const {
        std::lock_guard lock(mutex_);
        return {progressLower_, progressUpper_, progressStep_, progressPos_};
    }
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
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return status_ == text; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Row> rows_;
    std::vector<bool> selected_;
    int progressLower_ = 0;
    int progressUpper_ = 0;
    int progressStep_ = 0;
    int progressPos_ = 0;
    std::string status_;
    std::vector<std::string> statusHistory_;
    std::string address_;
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
