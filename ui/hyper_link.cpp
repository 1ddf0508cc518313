/*
 * Implements the link label: SetUp derives the target and the text from each other, builds a plain
 * and an underlined copy of the label's font, and colours the label through its palette. Hover
 * starts on the first mouse move and ends only when a timer tick finds the cursor outside the
 * label. A click runs OpenTarget through a LinkOpener, which is the test opener when one is set
 * and the desktop services otherwise, and then marks the link visited or beeps and reports. The
 * test opener and message sink are process-wide statics shared by every link.
 */
#include "ui/hyper_link.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>
#include <QProcess>
#include <QStandardPaths>
#include <QTimerEvent>
#include <QUrl>

namespace ranq {

namespace {

// Leaving the label is noticed up to this late, since only the timer tick checks it.
constexpr int kHoverIntervalMs = 100;

// Red sits in the low byte: MakeColorRef(0, 0, 238) is 0x00EE0000, which comes back as QColor(0,
// 0, 238).
QColor ToQColor(ColorRef c) {
    return QColor(ColorRefRed(c), ColorRefGreen(c), ColorRefBlue(c));
}
ColorRef FromQColor(const QColor& c) {
    return MakeColorRef(c.red(), c.green(), c.blue());
}

// One override for every CHyperLink; nullopt means the system opener is used.
std::optional<LinkOpener>& TestOpener() {
    static std::optional<LinkOpener> opener;
    return opener;
}

// An empty function means a message box is shown.
std::function<void(const QString&)>& TestMessageSink() {
    static std::function<void(const QString&)> sink;
    return sink;
}

LinkOpener SystemOpener() {
    LinkOpener opener;
    opener.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    opener.findProgram = [](const QString& name) { return QStandardPaths::findExecutable(name); };
    opener.startDetached = [](const QString& program, const QStringList& args) {
        return QProcess::startDetached(program, args);
    };
    return opener;
}

} // namespace

CHyperLink::CHyperLink(QWidget* parent) : CHyperLink(QString(), parent) {}

// QLabel already holds the text here and target_ is still empty, so SetUp makes the text the
// address.
CHyperLink::CHyperLink(const QString& text, QWidget* parent) : QLabel(text, parent) {
    SetUp();
}

CHyperLink::~CHyperLink() {
    hoverTimer_.stop();
}

void CHyperLink::SetUp() {
    // With the text "example.org" and no target, the target becomes "example.org"; when both are
    // empty, both stay empty.
    if (target_.isEmpty()) {
        target_ = text();
    }
    if (text().isEmpty()) {
        setText(target_);
    }
    // A label always has a font here: its own or the application's.
    plainFont_ = font();
    // Both fonts are taken from the label's font once; later hovering and SetUnderlineMode switch
    // between these copies.
    underlineFont_ = plainFont_;
    underlineFont_.setUnderline(true);
    // The background is read from the Button role once; auto-fill then paints the Window role that
    // ApplyColors sets.
    backgroundColor_ = FromQColor(palette().color(QPalette::Button));
    setAutoFillBackground(true);
    // Without tracking, mouseMoveEvent would arrive only while a button is held.
    setMouseTracking(true);
    // The address is shown as it stands, never read as rich text.
    setTextFormat(Qt::PlainText);
    FitToText();
    LoadHandCursor();
    ApplyColors();
    setToolTip(target_);
}

// A second call returns at once, so the cursor is set only once.
void CHyperLink::LoadHandCursor() {
    if (hasHandCursor_) {
        return;
    }
    handCursor_ = QCursor(Qt::PointingHandCursor);
    hasHandCursor_ = true;
    setCursor(handCursor_);
}

// Hover wins over visited: a visited link under the cursor shows hoverColor_.
ColorRef CHyperLink::CurrentTextColor() const {
    if (hovering_) {
        return hoverColor_;
    }
    return visited_ ? visitedColor_ : linkColor_;
}

void CHyperLink::ApplyColors() {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, ToQColor(CurrentTextColor()));
    p.setColor(QPalette::Window, ToQColor(backgroundColor_));
    setPalette(p);
    update();
}

// The shown text stays as it is; FitToText measures text(), not the target.
void CHyperLink::SetTarget(const QString& address) {
    target_ = address;
    FitToText();
    setToolTip(address);
}

void CHyperLink::SetLinkColors(ColorRef link, ColorRef visited, ColorRef hover) {
    linkColor_ = link;
    visitedColor_ = visited;
    // The sentinel is resolved now to the palette's highlight, so GetHoverColor returns the
    // resolved colour and never kDefaultHoverColor.
    hoverColor_ = hover == kDefaultHoverColor ? FromQColor(palette().color(QPalette::Highlight)) : hover;
    ApplyColors();
}

void CHyperLink::SetUnderlineMode(int mode) {
    if (mode != underlineMode_) {
        // Modes 0 and -1 both set the plain font here; the hover-only underline of -1 is applied
        // by OnMouseMove.
        setFont(mode == 1 ? underlineFont_ : plainFont_);
        update();
    }
    underlineMode_ = mode;
}

void CHyperLink::SetVisitedState(bool visited) {
    visited_ = visited;
    ApplyColors();
}

void CHyperLink::SetFitToText(bool fit) {
    fitToText_ = fit;
    FitToText();
}

// HCenter is checked before AlignRight, and left alignment gives 0; VCenter maps to the one
// vertical bit FitLabelToText reads.
std::uint32_t CHyperLink::AlignmentStyle() const {
    const Qt::Alignment align = alignment();
    std::uint32_t style = 0;
    if ((align & Qt::AlignHCenter) != 0) {
        style |= kLabelCenter;
    } else if ((align & Qt::AlignRight) != 0) {
        style |= kLabelRight;
    }
    if ((align & Qt::AlignVCenter) != 0) {
        style |= kLabelCenterImage;
    }
    return style;
}

void CHyperLink::FitToText() {
    if (!fitToText_) {
        return;
    }
    const QRect g = geometry();
    // Shifting the contents rectangle by the geometry's corner puts both rectangles in the
    // parent's coordinates, so their difference is the label's border.
    const QRect c = contentsRect().translated(g.topLeft());
    const QSize extent = QFontMetrics(underlineFont_).size(Qt::TextSingleLine, text());
    // QRect is turned into exclusive right and bottom edges: a geometry at (10, 20) of 200x30
    // becomes {10, 20, 210, 50}.
    const LayoutRect fitted =
        FitLabelToText(LayoutRect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()},
                       LayoutRect{c.left(), c.top(), c.left() + c.width(), c.top() + c.height()},
                       extent.width(), extent.height(), AlignmentStyle());
    // A fit wider than the text space can yield a negative size, which is clamped to 0.
    setGeometry(fitted.left, fitted.top, std::max(0, fitted.Width()), std::max(0, fitted.Height()));
}

void CHyperLink::OnMouseMove() {
    // Only the first move after hover ends does any work, so further moves never restart the
    // timer.
    if (hovering_) {
        return;
    }
    hovering_ = true;
    if (underlineMode_ == -1) {
        setFont(underlineFont_);
    }
    ApplyColors();
    // Passing this routes the ticks to timerEvent.
    hoverTimer_.start(kHoverIntervalMs, this);
}

void CHyperLink::OnHoverTimer(const QPoint& globalCursor) {
    // The global cursor position is mapped to the label's coordinates; inside, hover simply goes
    // on.
    if (rect().contains(mapFromGlobal(globalCursor))) {
        return;
    }
    hovering_ = false;
    hoverTimer_.stop();
    // In mode 1 the label stays underlined after hover ends.
    if (underlineMode_ != 1) {
        setFont(plainFont_);
    }
    ApplyColors();
}

void CHyperLink::mouseMoveEvent(QMouseEvent* event) {
    OnMouseMove();
    QLabel::mouseMoveEvent(event);
}

void CHyperLink::enterEvent(QEnterEvent* event) {
    OnMouseMove();
    QLabel::enterEvent(event);
}

void CHyperLink::timerEvent(QTimerEvent* event) {
    // Only the hover timer is handled here; every other timer goes to QLabel.
    if (event->timerId() == hoverTimer_.timerId()) {
        OnHoverTimer(QCursor::pos());
        return;
    }
    QLabel::timerEvent(event);
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event) {
    // A press inside and a release outside opens nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        OnClicked();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void CHyperLink::OnClicked() {
    // Hover is cleared first, so a failed open repaints in the link or visited colour instead of
    // the hover colour.
    hovering_ = false;
    const int result = OpenTarget(target_);
    if (OpenSucceeded(result)) {
        SetVisitedState(true);
    } else {
        ApplyColors();
        QApplication::beep();
        ShowOpenError(result);
    }
}

int CHyperLink::OpenTarget(const QString& address) {
    // The test opener, when set, replaces all three operations at once.
    const LinkOpener opener = TestOpener().value_or(SystemOpener());
    // Refused before anything starts: no opener is ever handed an unbounded command line.
    if (address.toUtf8().size() > static_cast<qsizetype>(kMaxOpenAddressBytes)) {
        return kOpenAddressTooLong;
    }
    // The program is looked up before trying the URL opener, so the failure code can tell whether
    // any opener program exists.
    const QString program = opener.findProgram ? opener.findProgram(QStringLiteral("xdg-open")) : QString();
    // fromUserInput turns a bare host such as "example.org" into an http URL.
    const QUrl url = QUrl::fromUserInput(address);
    if (!address.isEmpty() && url.isValid() && opener.openUrl && opener.openUrl(url)) {
        return kOpenSucceeded;
    }
    // If openUrl fails and no program is found, the result is 2 (file not found); if a program is
    // found, it is 31 (no association) unless it is started below.
    const int firstResult = program.isEmpty() ? kOpenFileNotFound : kOpenNoAssociation;
    if (program.isEmpty() || address.isEmpty() || !opener.startDetached) {
        return firstResult;
    }
    // The address is the program's one argument and no shell sees it, so blanks, quotes and
    // shell syntax in it stay part of the address.
    return opener.startDetached(program, QStringList{address}) ? kOpenSucceeded : kOpenAccessDenied;
}

// A test sink takes the message; otherwise a warning box opens over the top-level window, titled
// with the application's display name.
void CHyperLink::ShowOpenError(int code) {
    const QString message = QString::fromStdString(OpenErrorMessage(code));
    if (TestMessageSink()) {
        TestMessageSink()(message);
        return;
    }
    QMessageBox::warning(window(), QApplication::applicationDisplayName(), message);
}

// Passing nullopt restores the system opener for every link.
void CHyperLink::SetOpenerForTesting(std::optional<LinkOpener> opener) {
    TestOpener() = std::move(opener);
}

void CHyperLink::SetMessageSinkForTesting(std::function<void(const QString&)> sink) {
    TestMessageSink() = std::move(sink);
}

} // namespace ranq
