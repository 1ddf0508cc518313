/*
 * Wraps Qt's message boxes, file dialogs and popup menus for the main window, each first taking a
 * prepared answer from its own queue. Messages and menus are recorded in messages_ and menus_
 * whether answered from the queue or shown; file choices are not recorded. Every real prompt is
 * built on the stack with owner_ as its parent and run with exec, so the call returns only once
 * the user has answered.
 */
#include "window/modal_prompts.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>

namespace ranq {
namespace {

QMessageBox::Icon ToQtIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Information:
        break;
    }
    // Information, and any value outside the listed cases, maps to Information.
    return QMessageBox::Information;
}

QMessageBox::StandardButton ToQtButton(MessageResult answer) {
    switch (answer) {
    case MessageResult::Ok:
        return QMessageBox::Ok;
    case MessageResult::Yes:
        return QMessageBox::Yes;
    case MessageResult::No:
        return QMessageBox::No;
    case MessageResult::Cancel:
        break;
    }
    // Cancel, and any value not listed above, maps to QMessageBox::Cancel.
    return QMessageBox::Cancel;
}

} // namespace

MessageResult CModalPrompts::ShowMessage(const QString& text, const QString& title, MessageButtons buttons,
                                         MessageIcon icon, MessageResult defaultAnswer) {
    // Recorded before the queue is consulted, so a test sees the message even when a queued answer
    // replaces the box.
    messages_.push_back({text, title, buttons, icon});
    if (!answers_.empty()) {
        const MessageResult answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    // A stack box: it lives exactly as long as the question, and a window closed meanwhile (which
    // would delete a child box) cannot leave a dangling pointer behind.
    QMessageBox box(ToQtIcon(icon), title, text,
                    buttons == MessageButtons::Ok ? QMessageBox::Ok
                                                  : QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                    owner_);
    box.setDefaultButton(ToQtButton(defaultAnswer));
    // Escape or closing the box answers Ok for an Ok-only box and Cancel for the Yes/No/Cancel
    // question.
    box.setEscapeButton(buttons == MessageButtons::Ok ? QMessageBox::Ok : QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Ok:
        return MessageResult::Ok;
    case QMessageBox::Yes:
        return MessageResult::Yes;
    case QMessageBox::No:
        return MessageResult::No;
    // Any other result counts as Cancel.
    default:
        return MessageResult::Cancel;
    }
}

std::optional<QString> CModalPrompts::ChooseOpenFile(const QString& filter) {
    if (!fileNames_.empty()) {
        QString name = fileNames_.front();
        fileNames_.pop_front();
        // A queued empty name gives nullopt, just as a cancelled dialog does.
        return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    }
    QFileDialog dialog(owner_, QString(), QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // ExistingFile lets the dialog accept only a file that exists.
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ReadOnly, false);
    // A rejected dialog or one with no file selected gives nullopt.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front();
}

std::optional<QString> CModalPrompts::ChooseSaveFile(const QString& initialName, const QString& filter,
                                                     const QString& defaultSuffix) {
    if (!fileNames_.empty()) {
        QString name = fileNames_.front();
        fileNames_.pop_front();
        return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    }
    QFileDialog dialog(owner_, QString(), initialName, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // A name typed without a suffix gets defaultSuffix: "results" with "csv" becomes
    // "results.csv".
    dialog.setDefaultSuffix(defaultSuffix);
    // Fills the name box with initialName.
    dialog.selectFile(initialName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front();
}

std::optional<int> CModalPrompts::PopupMenu(const std::vector<std::pair<int, QString>>& items,
                                            QPoint globalPos) {
    menus_.push_back({items, globalPos});
    if (!menuChoices_.empty()) {
        // A queued nullopt stands for the menu closed without a choice.
        const std::optional<int> choice = menuChoices_.front();
        menuChoices_.pop_front();
        return choice;
    }
    QMenu menu(owner_);
    for (const auto& [command, text] : items) {
        // Only the pair (0, empty text) becomes a separator; command 0 with text is an ordinary
        // entry that returns 0.
        if (command == 0 && text.isEmpty()) {
            menu.addSeparator();
            continue;
        }
        // The command is kept in the action's data and read back with toInt when chosen.
        menu.addAction(text)->setData(command);
    }
    // exec blocks until the menu closes; nullptr means no entry was chosen.
    const QAction* chosen = menu.exec(globalPos);
    if (chosen == nullptr) {
        return std::nullopt;
    }
    return chosen->data().toInt();
}

} // namespace ranq
