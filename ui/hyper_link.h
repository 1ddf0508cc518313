// A label that behaves as a web link: link colours, hover colour, underline, hand cursor, the
// address as tooltip, and opening the address in the browser when clicked.
#pragma once

#include "ui/hyper_link_rules.h"

#include <QBasicTimer>
#include <QCursor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QUrl;

namespace ranq {

// The operations that open an address; replaceable so that tests never start a browser.
struct LinkOpener {
    // The desktop's URL opener; true when it handled the address.
    std::function<bool(const QUrl&)> openUrl;
    // Full path of an opener program by name, empty when there is none.
    std::function<QString(const QString&)> findProgram;
    // Starts a program with its arguments, without a shell; true when it started.
    std::function<bool(const QString&, const QStringList&)> startDetached;
};

class CHyperLink : public QLabel {
public:
    // Attaches to a label with the given text: with no target set, the text is the address.
    explicit CHyperLink(QWidget* parent = nullptr);
    explicit CHyperLink(const QString& text, QWidget* parent = nullptr);
    ~CHyperLink() override;

    void SetTarget(const QString& address);
    [[nodiscard]] const QString& GetTarget() const { return target_; }

    void SetLinkColors(ColorRef link, ColorRef visited, ColorRef hover = kDefaultHoverColor);
    [[nodiscard]] ColorRef GetLinkColor() const { return linkColor_; }
    [[nodiscard]] ColorRef GetVisitedColor() const { return visitedColor_; }
    [[nodiscard]] ColorRef GetHoverColor() const { return hoverColor_; }
    [[nodiscard]] ColorRef GetBackgroundColor() const { return backgroundColor_; }

    // -1: underlined only while hovering; 0: never; 1: always.
    void SetUnderlineMode(int mode);
    [[nodiscard]] int GetUnderlineMode() const { return underlineMode_; }

    void SetVisitedState(bool visited);
    [[nodiscard]] bool GetVisitedState() const { return visited_; }

    void SetFitToText(bool fit);
    [[nodiscard]] bool GetFitToText() const { return fitToText_; }

    [[nodiscard]] bool IsHovering() const { return hovering_; }
    // The colour the text is drawn in now.
    [[nodiscard]] ColorRef CurrentTextColor() const;
    [[nodiscard]] const QCursor& GetHandCursor() const { return handCursor_; }

    // Resizes the label to its text, keeping its left edge, centre or right edge by alignment.
    void FitToText();

    // Opens `address`: the desktop's URL opener first, then the system opener program with the
    // address as its one argument. Returns a result code, above 32 on success.
    [[nodiscard]] static int OpenTarget(const QString& address);
    // Shows "Unable to open hyperlink:" with the text for `code`.
    void ShowOpenError(int code);

    // Test seams: replace the opener operations and record messages instead of showing a box.
    static void SetOpenerForTesting(std::optional<LinkOpener> opener);
    static void SetMessageSinkForTesting(std::function<void(const QString&)> sink);

    // What a click does: open the target, then mark visited or explain the failure.
    void OnClicked();
    // Hover tracking: the first mouse movement over the label, and the check of the timer tick
    // with the cursor's global position.
    void OnMouseMove();
    void OnHoverTimer(const QPoint& globalCursor);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void SetUp();
    void LoadHandCursor();
    void ApplyColors();
    [[nodiscard]] std::uint32_t AlignmentStyle() const;

    ColorRef linkColor_ = MakeColorRef(0, 0, 238);
    ColorRef visitedColor_ = MakeColorRef(85, 26, 139);
    ColorRef hoverColor_ = MakeColorRef(255, 0, 0);
    ColorRef backgroundColor_ = 0;
    bool hovering_ = false;
    bool visited_ = false;
    int underlineMode_ = -1;
    bool fitToText_ = true;
    QString target_;
    QFont underlineFont_;
    QFont plainFont_;
    QCursor handCursor_;
    bool hasHandCursor_ = false;
    QBasicTimer hoverTimer_;
};

} // namespace ranq
