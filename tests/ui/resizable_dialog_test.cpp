// The resizable dialog: minimum size, grip placement and visibility, size kinds, and the saved
// placement in the application's settings.
#include "ui/resizable_dialog.h"

#include "tests/support/temp_dir.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace ranq {
namespace {

// Both controls are anchored in the constructor while the dialog is 400x300, so their margins are
// measured against that size. The OK button has only one anchor, so its lower corner follows the
// upper one and it keeps its size. The edit is looked up by its item id, 1000, and stretches to
// the right.
class TestDialog : public CResizableDialog {
public:
    explicit TestDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {})
        : CResizableDialog(parent, flags) {
        resize(400, 300);
        ok = new QPushButton("OK", this);
        ok->setGeometry(310, 260, 80, 30);
        edit = new QLineEdit(this);
        edit->setGeometry(10, 10, 380, 24);
        SetItemId(edit, 1000);
        AnchorControl(ok, AnchorBottomRight);
        AnchorControl(1000, AnchorTopLeft, AnchorTopRight);
    }
    QPushButton* ok = nullptr;
    QLineEdit* edit = nullptr;
};

// The grip is treated as square, so the tests use its width for both sides.
int GripExtent(const CResizableDialog& d) {
    return d.Grip()->GripSize().width();
}

// Growing to 520x380 moves the OK button by the same 120x80 and widens the edit from 380 to 500. A
// request for 100x100 is held at the 400x300 minimum, which also puts the controls back where they
// started.
TEST(ResizableDialogTest, TopLevelDialogGetsMinimumSizeAndGrip) {
    TestDialog dialog;
    dialog.show();
    EXPECT_EQ(dialog.minimumSize(), QSize(400, 300));
    EXPECT_TRUE(dialog.UsesMinimumTrackSize());
    ASSERT_NE(dialog.Grip(), nullptr);
    const int g = GripExtent(dialog);
    EXPECT_GT(g, 0);
    EXPECT_TRUE(dialog.IsGripVisible());
    EXPECT_TRUE(dialog.Grip()->isVisible());
    EXPECT_EQ(dialog.Grip()->geometry(), QRect(400 - g, 300 - g, g, g));
    EXPECT_TRUE(dialog.Grip()->IsTriangular());
    EXPECT_FALSE(dialog.Grip()->mask().isEmpty());
    EXPECT_EQ(dialog.Grip()->HitTestCode(), 17);
    EXPECT_EQ(dialog.ItemById(1000), dialog.edit);

    dialog.resize(520, 380);
    EXPECT_EQ(dialog.Grip()->geometry(), QRect(520 - g, 380 - g, g, g));
    EXPECT_EQ(dialog.ok->geometry(), QRect(430, 340, 80, 30));
    EXPECT_EQ(dialog.edit->geometry(), QRect(10, 10, 500, 24));

    // Dragging below the initial size stops at it.
    dialog.resize(100, 100);
    EXPECT_EQ(dialog.size(), QSize(400, 300));
    EXPECT_EQ(dialog.ok->geometry(), QRect(310, 260, 80, 30));
}

// Maximising hides the grip and drops the count to zero only once. OtherRestored does not bring it
// back, but Restored does. Minimising, or another window maximising, leaves the grip shown.
TEST(ResizableDialogTest, GripHiddenWhileMaximisedAndCountNeverBelowZero) {
    TestDialog dialog;
    dialog.show();
    struct Step {
        SizeType type;
        int count;
        bool visible;
    };
    const Step steps[] = {
        {SizeType::Maximized, 0, false},     {SizeType::Maximized, 0, false},
        {SizeType::OtherRestored, 0, false}, {SizeType::Restored, 1, true},
        {SizeType::Restored, 1, true},       {SizeType::Minimized, 1, true},
        {SizeType::OtherMaximized, 1, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(static_cast<int>(s.type));
        dialog.HandleSize(s.type);
        EXPECT_EQ(dialog.GripShowCountValue(), s.count);
        EXPECT_EQ(dialog.Grip()->isVisible(), s.visible);
    }
}

// The other-window size kinds leave a control that was moved by hand where it is. Restored
// repositions it from its margins, back to (310,260).
TEST(ResizableDialogTest, OtherWindowSizeKindsMoveNothing) {
    TestDialog dialog;
    dialog.show();
    dialog.ok->setGeometry(0, 0, 10, 10);
    dialog.HandleSize(SizeType::OtherMaximized);
    dialog.HandleSize(SizeType::OtherRestored);
    EXPECT_EQ(dialog.ok->geometry(), QRect(0, 0, 10, 10));
    dialog.HandleSize(SizeType::Restored);
    EXPECT_EQ(dialog.ok->geometry(), QRect(310, 260, 80, 30));
}

// Some platforms ignore showMaximized, so the test checks the actual state and skips instead of
// failing. processEvents lets the state change arrive before the check.
TEST(ResizableDialogTest, RealMaximiseAndRestore) {
    TestDialog dialog;
    dialog.show();
    dialog.showMaximized();
    QCoreApplication::processEvents();
    if (!dialog.isMaximized()) {
        GTEST_SKIP() << "the platform does not maximise windows";
    }
    EXPECT_FALSE(dialog.IsGripVisible());
    dialog.showNormal();
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog.IsGripVisible());
    EXPECT_EQ(dialog.GripShowCountValue(), 1);
}

// A dialog that is a child at its first show gets no grip count, no visible grip and no minimum
// size.
TEST(ResizableDialogTest, ChildDialogKeepsNoGripAndNoMinimum) {
    QWidget parent;
    parent.resize(600, 400);
    TestDialog child(&parent);
    child.setWindowFlags(Qt::Widget); // embedded: becomes a child before it is first shown
    parent.show();
    child.show();
    EXPECT_FALSE(child.isWindow());
    EXPECT_EQ(child.GripShowCountValue(), 0);
    EXPECT_FALSE(child.Grip()->isVisible());
    EXPECT_FALSE(child.UsesMinimumTrackSize());
    EXPECT_EQ(child.minimumSize(), QSize(0, 0));
}

// Right-to-left layout moves the grip to the lower-left corner and gives it a different hit-test
// code.
TEST(ResizableDialogTest, RightToLeftGripSitsBottomLeft) {
    TestDialog dialog;
    dialog.setLayoutDirection(Qt::RightToLeft);
    dialog.show();
    const int g = GripExtent(dialog);
    EXPECT_EQ(dialog.Grip()->HitTestCode(), 16);
    EXPECT_EQ(dialog.Grip()->geometry(), QRect(0, 300 - g, g, g));
}

// When startSystemResize succeeds, the window system drives the resize and synthetic mouse events
// would not exercise the grip's own dragging, so the test skips. Otherwise a 60x40 drag grows the
// dialog to 460x340 and moves the OK button to (370,300).
TEST(ResizableDialogTest, DraggingTheGripSizesTheWindow) {
    TestDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    if (dialog.windowHandle()->startSystemResize(Qt::BottomEdge | Qt::RightEdge)) {
        GTEST_SKIP() << "the window system sizes the window itself";
    }
    CSizeGrip* grip = dialog.Grip();
    const QPoint start(grip->width() - 2, grip->height() - 2);
    QTest::mousePress(grip, Qt::LeftButton, {}, start);
    QTest::mouseMove(grip, start + QPoint(60, 40));
    QTest::mouseRelease(grip, Qt::LeftButton, {}, start + QPoint(60, 40));
    EXPECT_EQ(dialog.size(), QSize(460, 340));
    EXPECT_EQ(dialog.ok->geometry(), QRect(370, 300, 80, 30));
}

// Only the scroll-bar extent is changed, to 30, which shows that the grip takes its size from it.
class WideScrollBarStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        return metric == PM_ScrollBarExtent ? 30 : QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// Changing the style resizes the grip to 30x30 while keeping it pinned to the same lower-right
// point. The style is reset before returning because the local style object is destroyed before
// the dialog, and the grip would otherwise still refer to it.
TEST(ResizableDialogTest, ChangedGripSizeKeepsTheLowerRightCorner) {
    TestDialog dialog;
    dialog.show();
    const QRect before = dialog.Grip()->geometry();
    WideScrollBarStyle style;
    dialog.Grip()->setStyle(&style);
    EXPECT_EQ(dialog.Grip()->GripSize(), QSize(30, 30));
    EXPECT_EQ(dialog.Grip()->geometry().bottomRight(), before.bottomRight());
    EXPECT_EQ(dialog.Grip()->geometry().size(), QSize(30, 30));
    dialog.Grip()->setStyle(nullptr);
}

// Each test gets a fresh temporary directory for INI settings, so a default-constructed QSettings
// reads and writes there. The section "Main" corresponds to the key Main/WindowPlacement.
class PlacementTest : public testing::Test {
protected:
    void SetUp() override {
        QCoreApplication::setOrganizationName("ranq-ui-test");
        QCoreApplication::setApplicationName("placement");
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QString::fromStdString(dir_.path().string()));
    }
    static void Store(const QString& text) {
        QSettings settings;
        settings.setValue("Main/WindowPlacement", text);
    }
    static QString Stored() { return QSettings().value("Main/WindowPlacement").toString(); }

    test::TempDir dir_;
};

// The stored right and bottom are exclusive edges: 410−10 and 320−20 give the 400x300 geometry.
TEST_F(PlacementTest, RestoresRectangleFromSixNumbers) {
    TestDialog dialog;
    dialog.resize(200, 150);
    dialog.show();
    Store("10,20,410,320,1,0");
    EXPECT_TRUE(dialog.RestorePlacement("Main", true));
    EXPECT_EQ(dialog.geometry(), QRect(10, 20, 400, 300));
}

// Neither a missing value nor short or unreadable text may change the geometry, whichever flag is
// passed.
TEST_F(PlacementTest, RefusesMissingOrShortText) {
    TestDialog dialog;
    dialog.show();
    const QRect before = dialog.geometry();
    EXPECT_FALSE(dialog.RestorePlacement("Main", true)); // nothing stored
    for (const char* text : {"10,20,410", "", "x"}) {
        SCOPED_TRACE(text);
        Store(text);
        EXPECT_FALSE(dialog.RestorePlacement("Main", true));
        EXPECT_FALSE(dialog.RestorePlacement("Main", false));
        EXPECT_EQ(dialog.geometry(), before);
    }
}

// Saving writes left, top, left+width and top+height, so 30+450 = 480 and 40+330 = 370.
// EnablePlacementMemory restores the stored placement at once. After it has been called, both
// accept and destruction while shown write the current placement, while a dialog that never
// enabled it writes nothing on accept.
TEST_F(PlacementTest, SavesRectangleAndRoundTrips) {
    {
        TestDialog dialog;
        dialog.show();
        dialog.setGeometry(30, 40, 450, 330);
        EXPECT_TRUE(dialog.SavePlacement("Main", true));
        EXPECT_EQ(Stored(), "30,40,480,370,1,0");
        EXPECT_TRUE(dialog.SavePlacement("Main", false));
        EXPECT_EQ(Stored(), "30,40,480,370,1,0");
    }
    TestDialog again;
    again.show();
    EXPECT_TRUE(again.EnablePlacementMemory("Main", false));
    EXPECT_EQ(again.geometry(), QRect(30, 40, 450, 330));
    again.setGeometry(50, 60, 500, 400);
    again.accept(); // ending the dialog saves its placement
    EXPECT_EQ(Stored(), "50,60,550,460,1,0");
    {
        TestDialog shown;
        shown.show();
        EXPECT_TRUE(shown.EnablePlacementMemory("Main", true));
        shown.setGeometry(70, 80, 420, 310);
    } // destroyed while shown
    EXPECT_EQ(Stored(), "70,80,490,390,1,0");
    TestDialog disabled;
    disabled.show();
    disabled.setGeometry(90, 90, 400, 300);
    disabled.accept(); // placement memory not enabled: nothing written
    EXPECT_EQ(Stored(), "70,80,490,390,1,0");
}

} // namespace
} // namespace ranq
