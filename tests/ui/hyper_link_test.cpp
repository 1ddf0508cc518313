// The hyperlink label: colours through hover and leave, underline modes, fitting to its text,
// and the click path with the opener and message box replaced.
#include "ui/hyper_link.h"

#include <QApplication>
#include <QCursor>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace ranq {
namespace {

QColor TextColor(const CHyperLink& link) {
    // WindowText is the role the label paints its text with, so this shows the colour for the
    // current state.
    return link.palette().color(QPalette::WindowText);
}

// Replaces the opener and the message box for one test, and records what they were given.
class OpenerFixture : public testing::Test {
protected:
    // Each hook records what it is given and returns the field the test set, so a case changes the
    // outcome by assigning fields before the click.
    void SetUp() override {
        LinkOpener opener;
        opener.openUrl = [this](const QUrl& url) {
            urls.push_back(url);
            return desktopOpens;
        };
        opener.findProgram = [this](const QString& name) {
            programLookups.push_back(name);
            return program;
        };
        opener.startDetached = [this](const QString& p, const QStringList& args) {
            started.push_back({p, args});
            return startSucceeds;
        };
        CHyperLink::SetOpenerForTesting(opener);
        CHyperLink::SetMessageSinkForTesting([this](const QString& text) { messages.push_back(text); });
        parent.resize(400, 100);
    }
    // Restoring the defaults keeps later tests from calling lambdas that capture this destroyed
    // fixture.
    void TearDown() override {
        CHyperLink::SetOpenerForTesting(std::nullopt);
        CHyperLink::SetMessageSinkForTesting(nullptr);
    }

    bool desktopOpens = false;
    QString program;
    bool startSucceeds = true;
    std::vector<QUrl> urls;
    std::vector<QString> programLookups;
    std::vector<std::pair<QString, QStringList>> started;
    std::vector<QString> messages;
    QWidget parent;
};

using HyperLinkTest = OpenerFixture;

TEST_F(HyperLinkTest, InitialStateAndOwnTextAsAddress) {
    CHyperLink link("http://example.test/guide", &parent);
    // The defaults are the colour values of (0, 0, 238), (85, 26, 139) and (255, 0, 0).
    EXPECT_EQ(link.GetLinkColor(), 0xEE0000u);
    EXPECT_EQ(link.GetVisitedColor(), 0x8B1A55u);
    EXPECT_EQ(link.GetHoverColor(), 0xFFu);
    EXPECT_EQ(link.GetUnderlineMode(), -1);
    EXPECT_TRUE(link.GetFitToText());
    EXPECT_FALSE(link.GetVisitedState());
    // A link built from an address alone uses its text as both target and tooltip.
    EXPECT_EQ(link.GetTarget(), "http://example.test/guide");
    EXPECT_EQ(link.toolTip(), "http://example.test/guide");
    EXPECT_EQ(TextColor(link), QColor(0, 0, 238));
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(link.font().underline());

    // SetTarget changes the target and tooltip but leaves the shown text alone.
    link.SetTarget("http://example.test/other");
    EXPECT_EQ(link.text(), "http://example.test/guide");
    EXPECT_EQ(link.toolTip(), "http://example.test/other");
    EXPECT_EQ(link.GetTarget(), "http://example.test/other");
}

TEST_F(HyperLinkTest, ColoursThroughHoverAndLeave) {
    CHyperLink link("link", &parent);
    link.move(10, 10);
    parent.show();
    // Calling the handler directly starts hovering without a real mouse event.
    link.OnMouseMove();
    EXPECT_TRUE(link.IsHovering());
    EXPECT_EQ(TextColor(link), QColor(255, 0, 0));
    // The hover timer is given a global point: inside the link keeps hovering, outside ends it and
    // restores the link colour.
    link.OnHoverTimer(link.mapToGlobal(QPoint(1, 1))); // still inside
    EXPECT_TRUE(link.IsHovering());
    link.OnHoverTimer(link.mapToGlobal(QPoint(-5, -5)));
    EXPECT_FALSE(link.IsHovering());
    EXPECT_EQ(TextColor(link), QColor(0, 0, 238));

    link.SetVisitedState(true);
    EXPECT_EQ(TextColor(link), QColor(85, 26, 139));
    // kDefaultHoverColor makes the link take the palette's Highlight colour for hovering. The
    // visited colour shows because the link is visited.
    link.SetLinkColors(MakeColorRef(1, 2, 3), MakeColorRef(4, 5, 6), kDefaultHoverColor);
    EXPECT_EQ(TextColor(link), QColor(4, 5, 6));
    const QColor highlight = link.palette().color(QPalette::Highlight);
    EXPECT_EQ(link.GetHoverColor(), MakeColorRef(highlight.red(), highlight.green(), highlight.blue()));
}

TEST_F(HyperLinkTest, RealMouseMoveStartsHoverAndTheTimerEndsIt) {
    CHyperLink link("link", &parent);
    link.move(10, 10);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    QCursor::setPos(link.mapToGlobal(QPoint(2, 2)));
    QTest::mouseMove(&link, QPoint(2, 2));
    QTRY_VERIFY(link.IsHovering());
    QCursor::setPos(parent.mapToGlobal(QPoint(390, 90)));
    // If the cursor did not move into the parent, the platform ignores setPos and the leave cannot
    // be tested.
    if (!parent.rect().contains(parent.mapFromGlobal(QCursor::pos()))) {
        GTEST_SKIP() << "the platform has no settable cursor";
    }
    // Waits up to 5 s for the hover timer to notice the cursor has left.
    QTRY_VERIFY_WITH_TIMEOUT(!link.IsHovering(), 5000);
    EXPECT_EQ(TextColor(link), QColor(0, 0, 238));
}

TEST_F(HyperLinkTest, UnderlineModes) {
    struct Case {
        int mode;
        bool before;
        bool hovering;
        bool after;
    };
    // Mode -1 underlines only while hovering, 0 never underlines, and 1 always underlines.
    const Case cases[] = {{-1, false, true, false}, {0, false, false, false}, {1, true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CHyperLink link("link", &parent);
        link.SetUnderlineMode(c.mode);
        EXPECT_EQ(link.GetUnderlineMode(), c.mode);
        EXPECT_EQ(link.font().underline(), c.before);
        link.OnMouseMove();
        EXPECT_EQ(link.font().underline(), c.hovering);
        link.OnHoverTimer(link.mapToGlobal(QPoint(-50, -50)));
        EXPECT_EQ(link.font().underline(), c.after);
    }
}

TEST_F(HyperLinkTest, FitToTextKeepsTheAlignedEdge) {
    struct Case {
        const char* name;
        Qt::Alignment alignment;
    };
    const Case cases[] = {{"left", Qt::AlignLeft | Qt::AlignTop},
                          {"centre", Qt::AlignHCenter | Qt::AlignTop},
                          {"right", Qt::AlignRight | Qt::AlignTop},
                          {"centred vertically", Qt::AlignLeft | Qt::AlignVCenter}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHyperLink link("abc", &parent);
        // Fitting is turned off while the geometry is set and then back on, so the fit works from
        // the 200x40 rectangle.
        link.SetFitToText(false);
        link.setAlignment(c.alignment);
        link.setGeometry(100, 10, 200, 40);
        link.SetFitToText(true);
        const QSize text = QFontMetrics(link.font()).size(Qt::TextSingleLine, "abc");
        const QRect g = link.geometry();
        // One pixel of slack allows for rounding in the text metrics.
        EXPECT_LE(std::abs(g.width() - text.width()), 1);
        if (c.alignment & Qt::AlignHCenter) {
            EXPECT_LE(std::abs(g.center().x() - QRect(100, 10, 200, 40).center().x()), 1);
        } else if (c.alignment & Qt::AlignRight) {
            // QRect::right() is left + width - 1, so a right-aligned fit keeps it at 100 + 200 - 1
            // = 299.
            EXPECT_EQ(g.right(), 299);
        } else {
            EXPECT_EQ(g.left(), 100);
        }
        if (c.alignment & Qt::AlignVCenter) {
            EXPECT_LE(std::abs(g.center().y() - QRect(100, 10, 200, 40).center().y()), 1);
        } else {
            EXPECT_EQ(g.top(), 10);
            // Top alignment keeps the top edge and shrinks the height to the text.
            EXPECT_EQ(g.height(), text.height());
        }
    }
}

TEST_F(HyperLinkTest, OpenFailuresExplainTheirCause) {
    struct Case {
        const char* name;
        bool desktopOpens;
        const char* program;
        bool startSucceeds;
        const char* address;
        int code;
    };
    // When the desktop opener fails, the fallback program is used. Failure codes are 2 for no
    // program found, 5 when it does not start, and 31 for an empty address.
    const Case cases[] = {
        {"desktop opener", true, "/usr/bin/xdg-open", true, "http://example.test/", kOpenSucceeded},
        {"fallback program", false, "/usr/bin/xdg-open", true, "http://example.test/", kOpenSucceeded},
        {"no opener program", false, "", true, "http://example.test/", 2},
        {"program does not start", false, "/usr/bin/xdg-open", false, "http://example.test/", 5},
        {"no address", false, "/usr/bin/xdg-open", true, "", 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktopOpens = c.desktopOpens;
        program = c.program;
        startSucceeds = c.startSucceeds;
        messages.clear();
        CHyperLink link("label", &parent);
        link.SetTarget(c.address);
        link.OnClicked();
        // Only a successful open marks the link visited. A failure shows exactly one message and
        // keeps the link colour.
        EXPECT_EQ(link.GetVisitedState(), OpenSucceeded(c.code));
        if (OpenSucceeded(c.code)) {
            EXPECT_TRUE(messages.empty());
            EXPECT_EQ(TextColor(link), QColor(85, 26, 139));
        } else {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], QString::fromStdString(OpenErrorMessage(c.code)));
            EXPECT_EQ(TextColor(link), QColor(0, 0, 238));
        }
    }
    // The last case, with no address, leaves the no-application message.
    EXPECT_EQ(messages.back(),
              "Unable to open hyperlink:\n\nThere is no application associated\nwith the given "
              "filename extension.");
}

TEST_F(HyperLinkTest, HostileAddressReachesTheOpenerAsOneArgument) {
    program = "/usr/bin/xdg-open";
    // Quotes, semicolons, $(...), backticks, a pipe, '&' and "%1" must all reach the program
    // unchanged.
    const QString hostile = "http://x.test/a b\"c'd;rm -rf ~;$(touch /tmp/pwned) `id` | cat & echo %1";
    CHyperLink link("label", &parent);
    link.SetTarget(hostile);
    link.OnClicked();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].first, "/usr/bin/xdg-open");
    // A single list entry means the address is neither split nor expanded on its way to the
    // program.
    EXPECT_EQ(started[0].second, QStringList{hostile});
    EXPECT_TRUE(link.GetVisitedState());
}

TEST_F(HyperLinkTest, TooLongAddressIsRefusedBeforeAnythingStarts) {
    program = "/usr/bin/xdg-open";
    CHyperLink link("label", &parent);
    link.SetTarget("http://x.test/" +
                   QString(static_cast<qsizetype>(kMaxOpenAddressBytes), QLatin1Char('a')));
    link.OnClicked();
    // The length check runs before either opener is used, and it reports the not-enough-memory
    // text.
    EXPECT_TRUE(urls.empty());
    EXPECT_TRUE(started.empty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              "Unable to open hyperlink:\n\nThere was not enough memory to complete the operation.");
    EXPECT_FALSE(link.GetVisitedState());
}

TEST_F(HyperLinkTest, MouseClickOpensTheTarget) {
    desktopOpens = true;
    CHyperLink link("http://example.test/", &parent);
    parent.show();
    // A real left click goes through the same open path. The desktop opener succeeds, so only urls
    // records anything.
    QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0], QUrl("http://example.test/"));
    EXPECT_TRUE(link.GetVisitedState());
}

} // namespace
} // namespace ranq
