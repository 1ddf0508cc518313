// The layout over real widgets: anchored controls follow a resized window in one batch, with the
// clipping and repaint decisions the widget kinds map to.
#include "ui/dialog_items.h"
#include "ui/resizable_layout.h"
#include "ui/resize_support.h"
#include "ui/widget_traits.h"

#include <QEvent>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRegion>
#include <QScrollBar>
#include <QToolBar>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace ranq {
namespace {

// A plain window laid out by the layout.
class LayoutHost : public QWidget, public CResizableLayout {
public:
    // The host is its own layout window and starts at 400x300, the area that the anchors in these
    // tests are measured in.
    LayoutHost() { setGeometry(0, 0, 400, 300); }
    using CResizableLayout::NeedsRepaint;
    using CResizableLayout::PrefersClipping;
    // Lets each test decide how callback entries are filled in. When it is unset,
    // PlaceCallbackEntry reports false for every entry.
    std::function<bool(LayoutInfo&)> placeCallback;

protected:
    QWidget* GetLayoutWindow() override { return this; }
    bool PlaceCallbackEntry(LayoutInfo& entry) override {
        return placeCallback ? placeCallback(entry) : false;
    }
};

// Counts moves and resizes that reach the watched widgets.
class MoveCounter : public QObject {
public:
    int events = 0;
    // Counts only Move and Resize events and passes every event on to the base filter, which does
    // not block any of them.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
            ++events;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Builds the QRect from a point and a size, so exclusive right and bottom edges become the width
// r−l and height b−t.
QRect Geometry(int l, int t, int r, int b) {
    return QRect(QPoint(l, t), QSize(r - l, b - t));
}

// Every control is a line edit of 100x30 at (10,20), anchored with a pair from the geometry table.
// The grow adds 100x50, so, for example, "follow right" keeps its size and shifts by 100.
TEST(ResizableLayoutTest, AnchoredControlsFollowTheWindow) {
    LayoutHost host;
    struct Control {
        const char* name;
        Anchor tl;
        Anchor br;
        QRect grown;
    };
    // Every control starts at (10,20)-(110,50); the window grows from 400x300 to 500x350.
    const Control controls[] = {
        {"fixed", AnchorTopLeft, AnchorTopLeft, Geometry(10, 20, 110, 50)},
        {"stretch right", AnchorTopLeft, AnchorTopRight, Geometry(10, 20, 210, 50)},
        {"follow right", AnchorTopRight, AnchorNone, Geometry(110, 20, 210, 50)},
        {"grow", AnchorTopLeft, AnchorBottomRight, Geometry(10, 20, 210, 100)},
        {"centre", AnchorMiddleCenter, AnchorNone, Geometry(60, 45, 160, 75)},
        {"bottom", AnchorBottomLeft, AnchorBottomRight, Geometry(10, 70, 210, 100)},
    };
    std::map<std::string, QWidget*> widgets;
    for (const Control& c : controls) {
        auto* w = new QLineEdit(&host);
        w->setGeometry(10, 20, 100, 30);
        widgets[c.name] = w;
        ASSERT_TRUE(host.AnchorControl(w, c.tl, c.br));
    }
    host.show();
    host.resize(500, 350);
    // Each resize is followed by RepositionControls, which applies the anchors to the new area in
    // one batch.
    host.RepositionControls();
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(widgets[c.name]->geometry(), c.grown);
    }
    // Down to nothing (a minimised window) and back: every control returns where it was.
    host.resize(0, 0);
    host.RepositionControls();
    host.resize(400, 300);
    host.RepositionControls();
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(widgets[c.name]->geometry(), QRect(10, 20, 100, 30));
    }
}

// The fixed button's planned rectangle equals its current one, so it is left out of the batch and
// receives no events. The growing button keeps its position and only widens by 50, to 130, so
// exactly one Resize reaches the filter.
TEST(ResizableLayoutTest, UnchangedControlsAreLeftOutOfTheBatch) {
    LayoutHost host;
    auto* fixed = new QPushButton("fixed", &host);
    fixed->setGeometry(10, 10, 80, 25);
    auto* grow = new QPushButton("grow", &host);
    grow->setGeometry(10, 50, 80, 25);
    host.AnchorControl(fixed, AnchorTopLeft, AnchorTopLeft);
    host.AnchorControl(grow, AnchorTopLeft, AnchorBottomRight);
    host.show();
    MoveCounter counter;
    fixed->installEventFilter(&counter);
    grow->installEventFilter(&counter);

    host.RepositionControls(); // same area: nothing moves at all
    EXPECT_EQ(counter.events, 0);

    host.resize(450, 300);
    counter.events = 0;
    host.RepositionControls();
    EXPECT_EQ(counter.events, 1); // only the growing button, and only resized
    EXPECT_EQ(fixed->geometry(), QRect(10, 10, 80, 25));
    EXPECT_EQ(grow->geometry(), QRect(10, 50, 130, 25));
}

// Item ids are found below direct children too, so the grandchild edit is anchored. Its parent
// sits at the window's origin, so its own geometry equals its window position. Unknown ids, a null
// widget and widgets outside the window are refused without adding an entry.
TEST(ResizableLayoutTest, AnchorByItemIdentifier) {
    LayoutHost host;
    auto* box = new QWidget(&host);
    box->setGeometry(0, 0, 400, 300);
    auto* edit = new QLineEdit(box); // a grandchild: positions are in the window's coordinates
    edit->setGeometry(20, 30, 100, 20);
    SetDialogItemId(edit, 1001);
    EXPECT_TRUE(host.AnchorControl(1001, AnchorTopLeft, AnchorTopRight));
    EXPECT_FALSE(host.AnchorControl(1002, AnchorTopLeft, AnchorTopRight));
    EXPECT_FALSE(host.AnchorControl(static_cast<QWidget*>(nullptr), AnchorTopLeft));
    QWidget stranger; // not inside the layout window
    EXPECT_FALSE(host.AnchorControl(&stranger, AnchorTopLeft));
    ASSERT_EQ(host.AnchoredEntries().size(), 1u);
    EXPECT_EQ(host.AnchoredEntries()[0].window, edit);
    host.resize(460, 300);
    host.RepositionControls();
    EXPECT_EQ(edit->geometry(), QRect(20, 30, 160, 20));
}

// After the first button is deleted, placing still updates the surviving button, which grows by
// 20x20 to 70x40. The deleted button's old area stays in the clip region, while the surviving
// button's area is cut out.
TEST(ResizableLayoutTest, DeletedControlsAreSkipped) {
    LayoutHost host;
    auto* gone = new QPushButton("gone", &host);
    gone->setGeometry(10, 10, 50, 20);
    auto* kept = new QPushButton("kept", &host);
    kept->setGeometry(10, 40, 50, 20);
    host.AnchorControl(gone, AnchorTopLeft, AnchorBottomRight);
    host.AnchorControl(kept, AnchorTopLeft, AnchorBottomRight);
    host.show();
    delete gone;
    host.resize(420, 320);
    host.RepositionControls();
    EXPECT_EQ(kept->geometry(), QRect(10, 40, 70, 40));
    QRegion region;
    host.BuildClipRegion(region);
    EXPECT_TRUE(region.contains(QPoint(15, 15)));
    EXPECT_FALSE(region.contains(QPoint(15, 45)));
}

// Entry 7 anchors both corners bottom-right, giving 400−30 = 370, 300−20 = 280, 400−10 = 390 and
// 300−5 = 295: a 20x15 rectangle at (370,280). The callback answers false for entry 8.
// ClearAnchors drops callback entries as well as anchored ones.
TEST(ResizableLayoutTest, CallbackEntriesArePlacedWhenTheyAskToBe) {
    LayoutHost host;
    auto* w = new QLabel("x", &host);
    w->setGeometry(0, 0, 10, 10);
    host.placeCallback = [w](CResizableLayout::LayoutInfo& entry) {
        if (entry.callbackNumber != 7) {
            return false;
        }
        entry.window = w;
        entry.topLeftAnchor = AnchorBottomRight;
        entry.topLeftMargin = {-30, -20};
        entry.bottomRightAnchor = AnchorBottomRight;
        entry.bottomRightMargin = {-10, -5};
        return true;
    };
    host.AddCallbackEntry(7);
    host.AddCallbackEntry(8);
    host.RepositionControls();
    EXPECT_EQ(w->geometry(), QRect(370, 280, 20, 15));
    EXPECT_EQ(host.CallbackEntries().size(), 2u);
    host.ClearAnchors();
    EXPECT_TRUE(host.CallbackEntries().empty());
}

// Each widget kind maps to a class name and a clipping decision. Group boxes and boxed frames do
// not clip, a toolbar clips only when it fills its own background, and a line edit keeps its Qt
// class name. For these widgets clipping is cached at anchoring time, while repaint is still
// decided on each move.
TEST(ResizableLayoutTest, ClassNamesAndClippingOfWidgetKinds) {
    LayoutHost host;
    QToolBar opaqueBar(&host);
    opaqueBar.setAutoFillBackground(true);
    struct Case {
        const char* name;
        QWidget* widget;
        const char* className;
        bool clipping;
    };
    auto* button = new QPushButton("b", &host);
    auto* group = new QGroupBox("g", &host);
    auto* label = new QLabel("l", &host);
    auto* list = new QListWidget(&host);
    auto* bar = new QToolBar(&host);
    auto* edit = new QLineEdit(&host);
    auto* frame = new QFrame(&host);
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    const Case cases[] = {
        {"push button", button, "Button", true},    {"group box", group, "Button", false},
        {"label", label, "Static", true},           {"list", list, "ListBox", true},
        {"toolbar", bar, "ToolbarWindow32", false}, {"opaque toolbar", &opaqueBar, "ToolbarWindow32", true},
        {"edit", edit, "QLineEdit", true},          {"plain frame", frame, "Static", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WidgetClassName(c.widget), c.className);
        host.AnchorControl(c.widget, AnchorTopLeft);
        const auto& entry = host.AnchoredEntries().back();
        EXPECT_FALSE(entry.answersQueries);
        EXPECT_FALSE(entry.properties.askClipping);
        EXPECT_TRUE(entry.properties.askRepaint);
        EXPECT_EQ(entry.properties.cachedClipping, c.clipping);
    }
}

// Both plans use a 450-wide area without the host being shown. The stretched, word-wrapped label
// widens, which the static-text rule repaints. The label anchored only to the right moves with its
// size unchanged.
TEST(ResizableLayoutTest, LabelRepaintDependsOnWidthChange) {
    LayoutHost host;
    auto* label = new QLabel("some text", &host);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    label->setGeometry(10, 10, 100, 20);
    host.AnchorControl(label, AnchorTopLeft, AnchorTopRight);
    auto* moving = new QLabel("moves", &host);
    moving->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    moving->setWordWrap(true);
    moving->setGeometry(10, 40, 100, 20);
    host.AnchorControl(moving, AnchorTopRight, AnchorNone);
    const LayoutRect area{0, 0, 450, 300};
    const auto widened = host.PlanMove(host.AnchoredEntries()[0], area);
    EXPECT_EQ(widened.flags, 0x316u); // redrawn without bit copying, not moved
    const auto moved = host.PlanMove(host.AnchoredEntries()[1], area);
    EXPECT_EQ(moved.flags, 0x215u); // moved with its bits, size kept
}

// The horizontal scroll bar must have a range for the list rule to apply. Scrolled to its maximum,
// a 50-pixel widening passes the last position and asks for a redraw without copying bits.
// Scrolled back to 0, a 10-pixel widening does not.
TEST(ResizableLayoutTest, ListWideningPastItsLastScrollPositionIsRepainted) {
    LayoutHost host;
    auto* list = new QListWidget(&host);
    list->addItem(QString(400, QLatin1Char('w')));
    list->setGeometry(10, 10, 150, 100);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    host.show();
    host.AnchorControl(list, AnchorTopLeft, AnchorTopRight);
    list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->maximum());
    ASSERT_GT(list->horizontalScrollBar()->maximum(), 0);
    const auto plan = host.PlanMove(host.AnchoredEntries()[0], LayoutRect{0, 0, 450, 300});
    EXPECT_NE(plan.flags & kMoveNoCopyBits, 0u);
    list->horizontalScrollBar()->setValue(0);
    const auto atStart = host.PlanMove(host.AnchoredEntries()[0], LayoutRect{0, 0, 410, 300});
    EXPECT_EQ(atStart.flags & kMoveNoCopyBits, 0u);
}

// A push button that takes over its own clipping decision.
class NeverClippedButton : public QPushButton, public ResizeSupport {
public:
    using QPushButton::QPushButton;
    int clippingQueries = 0;
    // Answering the properties query with 1 marks the control as one that answers queries. Leaving
    // the defaults means the layout asks about clipping on every pass. Returning 0 for the repaint
    // query leaves that decision to the layout's own rules.
    long AnswerResizeSupport(unsigned code, void* data) override {
        if (code == kResizeQueryProperties) {
            return 1; // keeps the defaults: ask every time
        }
        if (code == kResizeQueryClipping) {
            ++clippingQueries;
            *static_cast<bool*>(data) = false;
            return 1;
        }
        return 0; // repaint: the layout's own rules
    }
};

// The region keeps the window's area minus clipping controls, applied in anchor order, so a later
// non-clipping control can add area back. The group box, anchored after the button, restores the
// button's area, while the push button anchored after it stays cut out. Hidden controls and the
// control that answers "never clip" remain in the region.
TEST(ResizableLayoutTest, ClipRegionExcludesClippingControlsInOrder) {
    LayoutHost host;
    auto* button = new QPushButton("b", &host);
    button->setGeometry(20, 20, 50, 20);
    auto* group = new QGroupBox("g", &host);
    group->setGeometry(10, 10, 200, 100);
    auto* later = new QPushButton("c", &host);
    later->setGeometry(250, 20, 50, 20);
    auto* answering = new NeverClippedButton("d", &host);
    answering->setGeometry(250, 200, 50, 20);
    auto* hidden = new QPushButton("h", &host);
    hidden->setGeometry(100, 200, 50, 20);
    hidden->hide();
    host.AnchorControl(button, AnchorTopLeft); // removed, then re-added by the group box after it
    host.AnchorControl(group, AnchorTopLeft);
    host.AnchorControl(later, AnchorTopLeft);
    host.AnchorControl(answering, AnchorTopLeft);
    host.AnchorControl(hidden, AnchorTopLeft);
    EXPECT_TRUE(host.AnchoredEntries()[3].answersQueries);
    host.show();
    QRegion region;
    host.BuildClipRegion(region);
    EXPECT_TRUE(region.contains(QPoint(30, 30)));   // inside the button, but the group box re-adds it
    EXPECT_TRUE(region.contains(QPoint(150, 50)));  // group box area
    EXPECT_FALSE(region.contains(QPoint(260, 25))); // a push button after the group box
    EXPECT_TRUE(region.contains(QPoint(260, 205))); // answered "never clip"
    EXPECT_TRUE(region.contains(QPoint(110, 205))); // hidden controls are not clipped
    EXPECT_GT(answering->clippingQueries, 0);
}

// A label that decides its repainting itself: never, whatever its size does.
class SelfRepaintingLabel : public QLabel, public ResizeSupport {
public:
    using QLabel::QLabel;
    std::vector<RepaintQuery> queries;
    // Records every repaint query and always answers with no redraw. Of the other queries, only
    // the properties query gets 1; the rest are left to the layout.
    long AnswerResizeSupport(unsigned code, void* data) override {
        if (code == kResizeQueryRepaint) {
            auto* query = static_cast<RepaintQuery*>(data);
            queries.push_back(*query);
            query->repaint = false;
            return 1;
        }
        return code == kResizeQueryProperties ? 1 : 0;
    }
};

// A label that fixes its decisions once, at registration.
class CachedDecisionLabel : public QLabel, public ResizeSupport {
public:
    using QLabel::QLabel;
    // Answers only the properties query, fixing its decisions there once. Every other query
    // returns 0.
    long AnswerResizeSupport(unsigned code, void* data) override {
        if (code != kResizeQueryProperties) {
            return 0;
        }
        auto* p = static_cast<ResizeProperties*>(data);
        *p = ResizeProperties{false, false, true, true};
        return 1;
    }
};

// The answering label widens by 50, which a plain label would repaint, yet its answer clears the
// no-copy bit. The query it receives carries both rectangles as right/bottom edges, with the right
// edge going from 110 to 160. The cached label does not change at all, yet its plan still includes
// a repaint (0x317) and it is cut out of the clip region.
TEST(ResizableLayoutTest, ControlsAnsweringRepaintQueriesOverrideTheRules) {
    LayoutHost host;
    auto* answering = new SelfRepaintingLabel("a", &host);
    answering->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    answering->setGeometry(10, 10, 100, 20);
    auto* cached = new CachedDecisionLabel("b", &host);
    cached->setGeometry(10, 40, 100, 20);
    host.AnchorControl(answering, AnchorTopLeft, AnchorTopRight);
    host.AnchorControl(cached, AnchorTopLeft, AnchorTopLeft);
    const LayoutRect area{0, 0, 450, 300};

    const auto plan = host.PlanMove(host.AnchoredEntries()[0], area);
    EXPECT_EQ(plan.flags & kMoveNoCopyBits, 0u); // a plain label would be redrawn here
    ASSERT_EQ(answering->queries.size(), 1u);
    EXPECT_TRUE(answering->queries[0].repaint); // preset before the control answers
    EXPECT_EQ(answering->queries[0].current, (LayoutRect{10, 10, 110, 30}));
    EXPECT_EQ(answering->queries[0].next, (LayoutRect{10, 10, 160, 30}));

    // The cached decision holds even for a control that does not change at all.
    const auto fixed = host.PlanMove(host.AnchoredEntries()[1], area);
    EXPECT_EQ(fixed.flags, 0x317u);
    EXPECT_TRUE(host.AnchoredEntries()[1].answersQueries);
    QRegion region;
    host.show();
    host.BuildClipRegion(region);
    EXPECT_FALSE(region.contains(QPoint(20, 45))); // cached clipping: left out of erasing
}

// The window palette is red and the image starts blue, so red pixels mark erased background. The
// push button clips and keeps the blue beneath it, while the group box, which does not clip, is
// painted over.
TEST(ResizableLayoutTest, ErasingLeavesClippingControlsUntouched) {
    LayoutHost host;
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, Qt::red);
    host.setPalette(palette);
    auto* button = new QPushButton("b", &host);
    button->setGeometry(50, 50, 100, 40);
    auto* group = new QGroupBox("g", &host);
    group->setGeometry(200, 50, 100, 100);
    host.AnchorControl(button, AnchorTopLeft);
    host.AnchorControl(group, AnchorTopLeft);
    host.show();
    QImage image(host.size(), QImage::Format_RGB32);
    image.fill(Qt::blue);
    {
        QPainter painter(&image);
        host.EraseUncoveredBackground(painter);
    }
    EXPECT_EQ(QColor(image.pixel(5, 5)), QColor(Qt::red));
    EXPECT_EQ(QColor(image.pixel(60, 60)), QColor(Qt::blue));  // under the push button
    EXPECT_EQ(QColor(image.pixel(250, 100)), QColor(Qt::red)); // a group box is erased beneath
}

} // namespace
} // namespace ranq
