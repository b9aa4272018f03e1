// Events through real toolkit input: the press goes to the deepest view and keeps going to it
// when dragged out (also when it leaves the window mid-press), sendEvent sees everything first and
// may consume a down, captureMouse, modifier flags during tracking, keys to the first responder
// with a beep at the end of the chain, wheels up to the innermost scroll view, and tracking
// rectangles (exit before enter, a scrolled clip, leaving and hiding).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/views/Event.h"
#include "platform/appkit/views/ScrollView.h"
#include "platform/appkit/views/View.h"
#include "platform/appkit/views/Window.h"
#include "platform/testkit/NotificationRecorder.h"
#include "platform/testkit/TestEnvironment.h"
#include "platform/testkit/ViewTesting.h"

namespace zarn::kit {
namespace {

std::vector<std::string>* g_log = nullptr;

std::string typeName(EventType t) {
    switch (t) {
    case EventType::LeftMouseDown: return "down";
    case EventType::LeftMouseDragged: return "drag";
    case EventType::LeftMouseUp: return "up";
    case EventType::RightMouseDown: return "rdown";
    case EventType::RightMouseUp: return "rup";
    case EventType::MouseEntered: return "enter";
    case EventType::MouseExited: return "exit";
    case EventType::ScrollWheel: return "wheel";
    case EventType::KeyDown: return "key";
    case EventType::KeyUp: return "keyup";
    case EventType::FlagsChanged: return "flags";
    default: return "other";
    }
}

// Records what reaches it as "<name>:<kind>".
class LogView : public View {
public:
    LogView(std::string name, Rect frame, bool flipped = false) : View(frame), name(std::move(name)), m_flipped(flipped) {}
    bool isFlipped() const override { return m_flipped; }
    void mouseDown(Event& e) override { note(e, "down"); if (onDown) onDown(e); }
    void mouseDragged(Event& e) override { note(e, "drag"); if (onDrag) onDrag(e); }
    void mouseUp(Event& e) override { note(e, "up"); if (onUp) onUp(e); }
    void rightMouseDown(Event& e) override { note(e, "rdown"); }
    void mouseEntered(Event& e) override { g_log->push_back(name + ":enter:" + e.userData().stringValue()); }
    void mouseExited(Event& e) override { g_log->push_back(name + ":exit:" + e.userData().stringValue()); }
    void keyDown(Event& e) override {
        if (handlesKeys)
            note(e, "key " + e.characters());
        else
            View::keyDown(e);
    }
    bool acceptsFirstResponder() override { return true; }

    std::string name;
    std::vector<Point> points;  // locations in this view's coordinates
    std::function<void(Event&)> onDown, onDrag, onUp;
    bool handlesKeys = false;

private:
    void note(Event& e, const std::string& what) {
        g_log->push_back(name + ":" + what);
        points.push_back(convertPoint(e.locationInWindow(), nullptr));
    }
    bool m_flipped;
};

// sendEvent sees everything first; it may consume downs.
class SpyWindow : public Window {
public:
    using Window::Window;
    void sendEvent(Event& e) override {
        seen.push_back(typeName(e.type()));
        if (consumeDowns && e.type() == EventType::LeftMouseDown) return;
        Window::sendEvent(e);
    }
    std::vector<std::string> seen;
    bool consumeDowns = false;
};

class EventTest : public testing::Test {
protected:
    void SetUp() override {
        g_log = &log;
        resetBeepCountForTesting();
        window = std::make_shared<SpyWindow>(Rect{100, 100, 300, 200}, TitledWindowMask);
    }
    void TearDown() override {
        window->orderOut();
        g_log = nullptr;
    }
    std::vector<std::string> log;
    std::shared_ptr<SpyWindow> window;
};

TEST_F(EventTest, APressReachesTheDeepestViewAndItsDragsAndUpFollowItOutside) {
    auto outer = std::make_shared<LogView>("outer", Rect{10, 10, 200, 150});
    auto inner = std::make_shared<LogView>("inner", Rect{20, 20, 40, 30}, true);
    auto other = std::make_shared<LogView>("other", Rect{220, 10, 60, 60});
    window->contentView()->addSubview(outer);
    window->contentView()->addSubview(other);
    outer->addSubview(inner);
    test::EventScript s(*window);
    s.mouseDown({35, 45});
    s.mouseDrag({100, 100});  // out of inner, into outer
    s.mouseDrag({250, 40});   // over another view, then outside everything
    s.mouseDrag({295, 195});
    s.mouseUp({295, 195});
    EXPECT_EQ(log, (std::vector<std::string>{"inner:down", "inner:drag", "inner:drag", "inner:drag", "inner:up"}));
    // Locations in inner's own (flipped) coordinates: window (35, 45) is 5 right of its left edge
    // and 15 below its top (window y 30 + 30 = 60).
    ASSERT_EQ(inner->points.size(), 5u);
    EXPECT_EQ(inner->points[0].x, 5);
    EXPECT_EQ(inner->points[0].y, 15);
    EXPECT_GT(inner->points[2].x, 40);  // outside its bounds
    // A second press elsewhere goes where it lands.
    log.clear();
    s.click({250, 40});
    EXPECT_EQ(log, (std::vector<std::string>{"other:down", "other:up"}));
}

TEST_F(EventTest, AViewRemovedByItsOwnDownStillGetsTheRestOfThePress) {
    auto parent = std::make_shared<LogView>("parent", Rect{0, 0, 300, 200});
    auto doomed = std::make_shared<LogView>("doomed", Rect{10, 10, 50, 50});
    window->contentView()->addSubview(parent);
    parent->addSubview(doomed);
    doomed->onDown = [&](Event&) { doomed->removeFromSuperview(); };
    std::weak_ptr<LogView> weak = doomed;
    test::EventScript s(*window);
    s.mouseDown({20, 20});
    doomed.reset();  // only the press keeps it now
    s.mouseDrag({100, 100});
    s.mouseUp({100, 100});
    EXPECT_EQ(log, (std::vector<std::string>{"doomed:down", "doomed:drag", "doomed:up"}));
    EXPECT_TRUE(weak.expired());  // released with the press
    log.clear();
    s.click({20, 20});  // the grab is over: the parent gets the next press
    EXPECT_EQ(log, (std::vector<std::string>{"parent:down", "parent:up"}));
}

TEST_F(EventTest, AFirstClickIntoAnInactiveWindowIsDeliveredAndMakesItKey) {
    auto v = std::make_shared<LogView>("v", Rect{0, 0, 100, 100});
    window->contentView()->addSubview(v);
    test::EventScript s(*window);
    auto other = std::make_shared<Window>(Rect{500, 100, 100, 100}, TitledWindowMask);
    other->makeKeyAndOrderFront();
    ASSERT_TRUE(test::pumpUntil([&] { return other->isKeyWindow(); }));
    EXPECT_FALSE(window->isKeyWindow());
    s.click({10, 10});
    EXPECT_EQ(log, (std::vector<std::string>{"v:down", "v:up"}));
    EXPECT_TRUE(test::pumpUntil([&] { return window->isKeyWindow(); }));
    other->orderOut();
}

TEST_F(EventTest, SendEventSeesEverythingFirstAndAConsumedDownDropsItsPress) {
    auto v = std::make_shared<LogView>("v", Rect{0, 0, 100, 100});
    window->contentView()->addSubview(v);
    test::EventScript s(*window);
    s.mouseDown({10, 10});
    s.mouseDrag({20, 20});
    s.mouseUp({20, 20});
    s.typeKey("a");
    EXPECT_EQ(window->seen, (std::vector<std::string>{"down", "drag", "up", "key", "keyup"}));
    EXPECT_EQ(log, (std::vector<std::string>{"v:down", "v:drag", "v:up"}));
    log.clear();
    window->seen.clear();
    window->consumeDowns = true;
    s.mouseDown({10, 10});
    s.mouseDrag({20, 20});
    s.mouseUp({20, 20});
    EXPECT_EQ(window->seen, (std::vector<std::string>{"down"}));
    EXPECT_TRUE(log.empty());
}

TEST_F(EventTest, CaptureMouseTakesTheRestOfThePress) {
    auto v = std::make_shared<LogView>("v", Rect{0, 0, 100, 100});
    window->contentView()->addSubview(v);
    std::vector<std::string> captured;
    v->onDown = [&](Event&) { window->captureMouse([&](Event& e) { captured.push_back(typeName(e.type())); }); };
    test::EventScript s(*window);
    s.mouseDown({10, 10});
    s.mouseDrag({50, 50});
    s.mouseUp({50, 50});
    EXPECT_EQ(log, (std::vector<std::string>{"v:down"}));
    EXPECT_EQ(captured, (std::vector<std::string>{"drag", "up"}));
    captured.clear();
    v->onDown = nullptr;
    s.click({10, 10});  // the capture ended with its press
    EXPECT_TRUE(captured.empty());
}

TEST_F(EventTest, ModifierFlagsAreReadFromTheCurrentEventDuringTracking) {
    auto v = std::make_shared<LogView>("v", Rect{0, 0, 100, 100});
    window->contentView()->addSubview(v);
    std::vector<bool> commandPerDrag;
    bool optionAtUp = false, shiftAtDown = false;
    uint64_t flagsAtDown = 0;
    v->onDown = [&](Event& e) {
        shiftAtDown = Event::current()->modifierFlags() & ShiftKeyMask;
        flagsAtDown = e.modifierFlags();
    };
    v->onDrag = [&](Event&) { commandPerDrag.push_back(commandKeyIsDown()); };
    v->onUp = [&](Event&) { optionAtUp = optionKeyIsDown(); };
    test::EventScript s(*window);
    s.mouseDown({10, 10}, ShiftKeyMask | ControlKeyMask);
    s.mouseDrag({20, 20});
    s.mouseDrag({30, 30}, CommandKeyMask);
    s.mouseDrag({40, 40});
    s.mouseUp({40, 40}, AlternateKeyMask);
    EXPECT_TRUE(shiftAtDown);
    EXPECT_EQ(flagsAtDown, ShiftKeyMask | ControlKeyMask);  // Qt Meta is the control key
    EXPECT_EQ(commandPerDrag, (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(optionAtUp);
}

TEST_F(EventTest, KeysGoToTheFirstResponderUpTheChainAndBeepUnhandled) {
    auto outer = std::make_shared<LogView>("outer", Rect{0, 0, 200, 200});
    auto field = std::make_shared<LogView>("field", Rect{10, 10, 50, 20});
    window->contentView()->addSubview(outer);
    outer->addSubview(field);
    test::EventScript s(*window);
    EXPECT_EQ(window->firstResponder(), window.get());
    s.typeKey("x");
    EXPECT_EQ(beepCount(), 1);  // nobody handles it
    ASSERT_TRUE(window->makeFirstResponder(field.get()));
    outer->handlesKeys = true;
    s.typeKey("b", CommandKeyMask);
    s.typeKey(test::EventScript::Key::Tab);  // Tab is a key, not a focus move
    EXPECT_EQ(log, (std::vector<std::string>{"outer:key b", "outer:key \t"}));
    EXPECT_EQ(beepCount(), 1);
    ASSERT_NE(Event::current(), nullptr);
    EXPECT_EQ(Event::current()->type(), EventType::KeyUp);
    field->handlesKeys = true;
    log.clear();
    s.typeKey(test::EventScript::Key::Up);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "field:key \xEF\x9C\x80");  // the up-arrow function key
    // A modifier alone is a flags change.
    std::vector<std::string> seen;
    window->seen.clear();
    s.keyDown(test::EventScript::Key::Shift, ShiftKeyMask);
    EXPECT_EQ(window->seen, (std::vector<std::string>{"flags"}));
    // The first responder going away leaves the window in its place.
    field->removeFromSuperview();
    field.reset();
    EXPECT_EQ(window->firstResponder(), window.get());
}

TEST_F(EventTest, WheelsGoUpTheChainToTheInnermostScrollView) {
    auto outerScroll = std::make_shared<ScrollView>(Rect{0, 0, 300, 200});
    auto outerDoc = std::make_shared<LogView>("outerDoc", Rect{0, 0, 300, 1000}, true);
    outerScroll->setDocumentView(outerDoc);
    auto innerScroll = std::make_shared<ScrollView>(Rect{10, 10, 100, 100});
    auto innerDoc = std::make_shared<LogView>("innerDoc", Rect{0, 0, 100, 500}, true);
    innerScroll->setDocumentView(innerDoc);
    outerDoc->addSubview(innerScroll);
    window->contentView()->addSubview(outerScroll);
    test::NotificationRecorder notices("NSViewBoundsDidChangeNotification");
    test::EventScript s(*window);
    s.wheel({50, 150}, 0, -2);  // two steps towards the user: content moves up
    EXPECT_EQ(innerScroll->contentView()->bounds().origin, (Point{0, 20}));
    EXPECT_EQ(outerScroll->contentView()->bounds().origin, (Point{0, 0}));
    EXPECT_EQ(notices.count("NSViewBoundsDidChangeNotification", innerScroll->contentView().get()), 1u);
    s.wheel({250, 20}, 0, -1);
    EXPECT_EQ(outerScroll->contentView()->bounds().origin, (Point{0, 10}));
}

// ---- tracking rectangles ----

class Cells : public LogView {
public:
    Cells(Rect frame, int n, double w) : LogView("cells", frame, true) {
        for (int i = 0; i < n; ++i) tags.push_back(addTrackingRect(Rect{i * w, 0, w, frame.height()}, this, Value(int64_t(i)), false));
    }
    std::vector<TrackingRectTag> tags;
};

TEST_F(EventTest, TrackingRectsExitBeforeEnterAcrossAdjacentCellsOfALongRow) {
    auto row = std::make_shared<Cells>(Rect{0, 50, 300, 20}, 2048, 0.125);
    window->contentView()->addSubview(row);
    test::EventScript s(*window);
    s.moveTo({100, 60});  // cell 800
    s.moveTo({101, 60});  // cell 808
    s.moveTo({101, 10});  // off the row
    EXPECT_EQ(log, (std::vector<std::string>{"cells:enter:800", "cells:exit:800", "cells:enter:808", "cells:exit:808"}));
    // During a press too (buttons down).
    log.clear();
    s.mouseDown({50, 60});
    s.mouseDrag({60, 60});
    s.mouseUp({60, 60});
    // The toolkit moves the pointer to the press first; each drag is a move for the rectangles.
    EXPECT_EQ(log, (std::vector<std::string>{"cells:enter:400", "cells:down", "cells:exit:400", "cells:enter:480",
                                             "cells:drag", "cells:up"}));
}

TEST_F(EventTest, OverlappingRectsExitAndEnterInInstallationOrder) {
    auto v = std::make_shared<LogView>("v", Rect{0, 0, 300, 200});
    window->contentView()->addSubview(v);
    v->addTrackingRect(Rect{0, 0, 100, 100}, v.get(), Value("A"), false);
    v->addTrackingRect(Rect{50, 0, 100, 100}, v.get(), Value("B"), false);
    v->addTrackingRect(Rect{0, 0, 150, 100}, v.get(), Value("C"), false);
    const auto d = v->addTrackingRect(Rect{200, 0, 50, 50}, v.get(), Value("D"), true);  // starts inside
    test::EventScript s(*window);
    s.moveTo({75, 50});  // into A, B, C; out of D
    EXPECT_EQ(log, (std::vector<std::string>{"v:exit:D", "v:enter:A", "v:enter:B", "v:enter:C"}));
    log.clear();
    s.moveTo({120, 50});  // out of A only
    EXPECT_EQ(log, (std::vector<std::string>{"v:exit:A"}));
    log.clear();
    v->removeTrackingRect(d);  // removal says nothing
    s.leave();                 // leaving the window exits everything inside
    EXPECT_EQ(log, (std::vector<std::string>{"v:exit:B", "v:exit:C"}));
    log.clear();
    s.moveTo({75, 50});
    log.clear();
    window->orderOut();  // hiding too
    EXPECT_EQ(log, (std::vector<std::string>{"v:exit:A", "v:exit:B", "v:exit:C"}));
}

TEST_F(EventTest, TrackingRectsFollowAScrolledClip) {
    auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 300, 100});
    auto doc = std::make_shared<LogView>("doc", Rect{0, 0, 300, 400}, true);
    for (int i = 0; i < 4; ++i) doc->addTrackingRect(Rect{0, i * 100.0, 300, 100}, doc.get(), Value(int64_t(i)), false);
    scroll->setDocumentView(doc);
    window->contentView()->addSubview(scroll);
    test::EventScript s(*window);
    s.moveTo({10, 50});  // the clip shows rows 0..100: cell 0
    EXPECT_EQ(log, (std::vector<std::string>{"doc:enter:0"}));
    scroll->contentView()->scrollToPoint(Point{0, 250});
    log.clear();
    s.moveTo({11, 50});  // the same window place now shows doc y 300: cell 3
    EXPECT_EQ(log, (std::vector<std::string>{"doc:exit:0", "doc:enter:3"}));
    log.clear();
    s.moveTo({11, 150});  // above the clip: cells outside its visible part are not inside
    EXPECT_EQ(log, (std::vector<std::string>{"doc:exit:3"}));
}

}  // namespace
}  // namespace zarn::kit
