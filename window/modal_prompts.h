// The modal questions, file choosers and popup menus of the main window, with a seam for tests: an
// answer, file name or menu choice queued beforehand is taken instead of showing anything, so a test
// can drive a handler that asks the user without a human at the keyboard.
#pragma once

#include "app/check_ui.h"

#include <QPoint>
#include <QString>

#include <deque>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace ranq {

class CModalPrompts {
public:
    explicit CModalPrompts(QWidget* owner) : owner_(owner) {}

    // A modal message box owned by the window; returns the button pressed (Cancel when closed).
    MessageResult ShowMessage(const QString& text, const QString& title, MessageButtons buttons,
                              MessageIcon icon, MessageResult defaultAnswer);
    // Filters use Qt's form: "Text files (*.txt);;All files (*)". Nothing chosen gives nullopt.
    std::optional<QString> ChooseOpenFile(const QString& filter);
    // Asks before overwriting an existing file; `defaultSuffix` is added to a name typed without one.
    std::optional<QString> ChooseSaveFile(const QString& initialName, const QString& filter,
                                          const QString& defaultSuffix);
    // Shows the items (command, text) at `globalPos`; returns the chosen command or nullopt. An item
    // with command 0 and no text is a separator.
    std::optional<int> PopupMenu(const std::vector<std::pair<int, QString>>& items, QPoint globalPos);

    // Seams. Each queued value serves exactly one later prompt of its kind, in queue order.
    void SetNextAnswer(MessageResult answer) { answers_.push_back(answer); }
    // An empty name stands for the user cancelling the file dialog.
    void SetNextFileName(const QString& name) { fileNames_.push_back(name); }
    // nullopt stands for the menu closed without a choice.
    void SetNextMenuChoice(std::optional<int> command) { menuChoices_.push_back(command); }

    struct ShownMessage {
        QString text;
        QString title;
        MessageButtons buttons;
        MessageIcon icon;
    };
    struct ShownMenu {
        std::vector<std::pair<int, QString>> items;
        QPoint globalPos;
    };
    // Every message and menu shown (or answered through the seam) so far, oldest first.
    [[nodiscard]] const std::vector<ShownMessage>& Messages() const { return messages_; }
    [[nodiscard]] const std::vector<ShownMenu>& Menus() const { return menus_; }
    void ClearHistory() {
        messages_.clear();
        menus_.clear();
    }

private:
    QWidget* owner_;
    std::deque<MessageResult> answers_;
    std::deque<QString> fileNames_;
    std::deque<std::optional<int>> menuChoices_;
    std::vector<ShownMessage> messages_;
    std::vector<ShownMenu> menus_;
};

} // namespace ranq
