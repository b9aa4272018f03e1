// Window over its top-level widget: frames in y-up screen coordinates, flags from the style and
// level, key state, and the single entry of events (press routing, keys, tracking rectangles).
#include "platform/appkit/views/Window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "platform/appkit/graphics/KitLog.h"
#include "platform/appkit/qt/QtConvert.h"
#include "platform/appkit/qt/ViewImpl.h"
#include "platform/appkit/qt/WindowImpl.h"
#include "platform/foundation/NotificationCenter.h"

namespace zarn::kit {

// ---- delegate defaults ----------------------------------------------------------------------------------

bool WindowDelegate::windowShouldClose(Window&) { return true; }
// These notifications do nothing by default, so a delegate overrides just what it wants to hear.
// The default of windowShouldClose() above lets performClose() go ahead.
void WindowDelegate::windowWillClose(Window&) {}
void WindowDelegate::windowDidBecomeKey(Window&) {}
void WindowDelegate::windowDidResignKey(Window&) {}
void WindowDelegate::windowDidBecomeMain(Window&) {}
void WindowDelegate::windowDidResignMain(Window&) {}
void WindowDelegate::windowDidResize(Window&) {}
void WindowDelegate::windowDidMove(Window&) {}

namespace qt {

// Follows Qt's macOS naming, where ControlModifier is the Command key and MetaModifier the Control
// key. Ctrl+Shift as Qt reports it becomes CommandKeyMask | ShiftKeyMask. Modifiers without a kit
// mask, such as the keypad flag, are dropped.
uint64_t modifierFlagsFromQt(Qt::KeyboardModifiers m) {
    uint64_t f = 0;
    if (m & Qt::ShiftModifier) f |= ShiftKeyMask;
    if (m & Qt::MetaModifier) f |= ControlKeyMask;
    if (m & Qt::AltModifier) f |= AlternateKeyMask;
    if (m & Qt::ControlModifier) f |= CommandKeyMask;
    return f;
}

// Mouse tracking makes Qt send moves with no button held, which updateTracking() depends on. The
// input method is off so that keys arrive as plain key events, not as composed text.
WindowWidget::WindowWidget(Window* window) : m_window(window) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

// Source mode replaces the pixels, alpha included. With the default blending, a translucent
// background would build up over what was painted there before.
void WindowWidget::paintEvent(QPaintEvent* e) {
    if (!m_window) return;
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // Only what is being repainted: one meter's update fills one meter's rectangle.
    const QColor background = toQ(m_window->backgroundColor());
    std::vector<QRect> parts;
    joinedColumns(e->region(), parts);
    for (const QRect& r : parts) p.fillRect(r, background);
}

void WindowWidget::resizeEvent(QResizeEvent*) {
    if (m_window) m_window->impl().frameChangedByToolkit();
}
void WindowWidget::moveEvent(QMoveEvent*) {
    if (m_window) m_window->impl().frameChangedByToolkit();
}

void WindowWidget::closeEvent(QCloseEvent* e) {
    // The kit decides; Qt never closes (or deletes) a kit window by itself.
    e->ignore();
    // Ends in a hidden window at most: close() hides the widget and leaves it alive, so the window
    // can be ordered front again.
    if (m_window) m_window->performClose();
}

// Turns the toolkit's activation changes into delegate calls. wasKey filters out repeats, so the
// delegate hears transitions and not every activation event.
void WindowWidget::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (!m_window || e->type() != QEvent::ActivationChange) return;
    Window::Impl& impl = m_window->impl();
    // A window that cannot become key never counts as key, whatever the platform activated.
    const bool key = isActiveWindow() && m_window->canBecomeKeyWindow();
    if (key == impl.wasKey) return;
    // Stored before the delegate runs: if a delegate call changes the activation again, the nested
    // event compares against the new state.
    impl.wasKey = key;
    if (WindowDelegate* d = m_window->delegate()) {
        if (key) {
            d->windowDidBecomeKey(*m_window);
            d->windowDidBecomeMain(*m_window);
        } else {
            d->windowDidResignKey(*m_window);
            d->windowDidResignMain(*m_window);
        }
    }
}

void WindowWidget::keyPressEvent(QKeyEvent* e) {
    if (m_window) m_window->impl().handleKey(e, true);
}
void WindowWidget::keyReleaseEvent(QKeyEvent* e) {
    if (m_window) m_window->impl().handleKey(e, false);
}
void WindowWidget::mousePressEvent(QMouseEvent* e) { routeMouse(this, e); }
// Qt sends a double-click event in place of the second press, so without this override the second
// click of a pair would be lost.
void WindowWidget::mouseDoubleClickEvent(QMouseEvent* e) { routeMouse(this, e); }
void WindowWidget::mouseMoveEvent(QMouseEvent* e) { routeMouse(this, e); }
void WindowWidget::mouseReleaseEvent(QMouseEvent* e) { routeMouse(this, e); }
void WindowWidget::wheelEvent(QWheelEvent* e) { routeMouse(this, e); }

// Once the pointer is outside, no further move arrives to end the tracking rectangles, so they are
// ended here. The event carries neither a position nor modifiers, hence the last known point and
// 0.
void WindowWidget::leaveEvent(QEvent*) {
    if (m_window) m_window->impl().exitAll(m_window->impl().lastPointer, 0);
}

// A hidden widget gets no moves either. If a leave event came first, the set of entered rectangles
// is already empty and this sends nothing.
void WindowWidget::hideEvent(QHideEvent*) {
    if (m_window) m_window->impl().exitAll(m_window->impl().lastPointer, 0);
}

// Entry for mouse events from view widgets and from the window's own widget. A widget whose top
// level is not a kit window, for instance one taken out of its window, is ignored. The receiver is
// passed along because handleMouse() needs it to map the position and to find the view.
void routeMouse(QWidget* widget, QEvent* e) {
    auto* top = dynamic_cast<WindowWidget*>(widget->window());
    if (!top || !top->kitWindow()) return;
    top->kitWindow()->impl().handleMouse(widget, e);
}

}  // namespace qt

// ---- event routing ------------------------------------------------------------------------------------

namespace {

// Every button besides left and right counts as Other; dragType() and upType() split the same way,
// so one press keeps one family of events.
EventType downType(Qt::MouseButton b) {
    return b == Qt::LeftButton ? EventType::LeftMouseDown
                               : (b == Qt::RightButton ? EventType::RightMouseDown : EventType::OtherMouseDown);
}
EventType dragType(Qt::MouseButton b) {
    return b == Qt::LeftButton ? EventType::LeftMouseDragged
                               : (b == Qt::RightButton ? EventType::RightMouseDragged : EventType::OtherMouseDragged);
}
EventType upType(Qt::MouseButton b) {
    return b == Qt::LeftButton ? EventType::LeftMouseUp
                               : (b == Qt::RightButton ? EventType::RightMouseUp : EventType::OtherMouseUp);
}

// Null for a null view and also for one that no shared_ptr owns, such as a view under destruction.
// Callers then go on without a target.
std::shared_ptr<View> strong(View* v) {
    return v ? std::static_pointer_cast<View>(v->weak_from_this().lock()) : nullptr;
}

}  // namespace

// Reserves a strip of `inset` pixels above the content view. The kit's frame leaves the strip out:
// a frame 300 high with an inset of 22 gives a widget 322 high with the content view at y = 22.
// Negative values count as 0.
void Window::Impl::setTopInset(int inset) {
    inset = std::max(0, inset);
    if (inset == topInset) return;
    topInset = inset;
    // Before applyGeometry(), because Qt holds setGeometry() to the minimum size. With a content
    // minimum and a frame height of 200, going from inset 22 to 0 would otherwise leave the widget
    // stuck at 222.
    applyMinimumSize();
    owner->applyGeometry();
    if (const auto& content = owner->m_contentView)
        if (QWidget* w = content->impl().widget) w->move(0, topInset);
}

// Rounds up so that the content never gets less than asked: a minimum of 100 x 80.2 with an inset
// of 20 becomes 100 x 101. With no minimum in either direction the limit is lifted altogether,
// inset included.
void Window::Impl::applyMinimumSize() {
    if (!widget) return;
    const Size min = owner->m_contentMinSize;
    if (min.width <= 0 && min.height <= 0) {
        widget->setMinimumSize(0, 0);
        return;
    }
    widget->setMinimumSize(int(std::ceil(min.width)), int(std::ceil(min.height)) + topInset);
}

// The whole widget's height, inset included, used to turn y-down positions into y-up ones. In a
// widget 322 high with an inset of 22, the content's top edge at y = 22 becomes 300, the height of
// the frame; points in the strip lie above that.
double Window::Impl::height() const { return widget ? widget->height() : owner->frame().height(); }

// Climbs from the widget to the nearest ancestor that stands for a view of this window.
// Toolkit-only widgets thus resolve to the view around them, and the window's own widget to the
// content view, which may be null.
View* Window::Impl::viewAt(QWidget* w) const {
    for (; w && w != widget.data(); w = w->parentWidget())
        if (View* v = qt::viewForWidget(w); v && v->window() == owner) return v;
    return owner->contentView().get();
}

// Every event for the window goes through here. keepWindow holds a shared window alive if a
// handler drops the last other reference to it. Exceptions stop here because they must not unwind
// through Qt's event loop.
void Window::Impl::dispatch(Event& ev) {
    const std::shared_ptr<Object> keepWindow = owner->weak_from_this().lock();
    ev.setWindow(owner);
    Event::setCurrent(ev);
    try {
        owner->sendEvent(ev);
    } catch (const std::exception& ex) {
        kitLog(std::string("Exception while handling an event: ") + ex.what());
    } catch (...) {
        kitLog("Exception while handling an event");
    }
}

// Resetting the record also drops the mouse capture and the reference to the pressed view, so
// nothing of one press carries over into the next.
void Window::Impl::endPress() {
    if (press.grabbing && widget) widget->releaseMouse();
    press = Press{};
}

// Wheel events are sent straight off and leave the press record alone. Button events open and
// close `press`, and moves first update the tracking rectangles, then become drags if a press is
// under way.
void Window::Impl::handleMouse(QWidget* receiver, QEvent* e) {
    if (!widget) return;
    if (e->type() == QEvent::Wheel) {
        auto* we = static_cast<QWheelEvent*>(e);
        // The event's position is in the receiver's pixels, while the kit's window coordinates
        // start from the window's widget.
        const QPointF pos = receiver == widget ? we->position() : receiver->mapTo(widget.data(), we->position());
        Event ev(EventType::ScrollWheel, Point{pos.x(), height() - pos.y()}, qt::modifierFlagsFromQt(we->modifiers()));
        // Wheel steps (120 units each) become lines; pixel deltas where the device gives them.
        const QPoint px = we->pixelDelta();
        // Both branches give lines: a pixel delta of 25 becomes 2.5, an angle delta of 240 becomes
        // 2.
        if (!px.isNull())
            ev.setDeltas(px.x() / 10.0, px.y() / 10.0);
        else
            ev.setDeltas(we->angleDelta().x() / 120.0, we->angleDelta().y() / 120.0);
        // Aimed at the view that received it, not at press.view, so scrolling during a held press
        // does not go to the pressed view by default.
        ev.setTargetView(strong(viewAt(receiver)));
        dispatch(ev);
        return;
    }
    auto* me = static_cast<QMouseEvent*>(e);
    const QPointF pos = receiver == widget ? me->position() : receiver->mapTo(widget.data(), me->position());
    const Point p{pos.x(), height() - pos.y()};
    const uint64_t mods = qt::modifierFlagsFromQt(me->modifiers());
    // Remembered for events that bring no position of their own: keys, and the exits sent on leave
    // or hide.
    lastPointer = p;
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        if (press.active) {
            // The press's own double-click report, or another button while it is held.
            const bool pressedAgain = e->type() == QEvent::MouseButtonPress && me->button() == press.button;
            // With the left button held, a right press still finds left in buttons() and is
            // dropped; the right release is dropped too, as it does not match press.button. One
            // press is followed at a time.
            if (!pressedAgain && (me->buttons() & press.button)) return;
            // A press whose release this window never saw (a menu or a dialog its down ran took
            // it): the button is up, so that press is over and this one starts afresh.
            endPress();
        }
        const uint64_t t = me->timestamp();
        // A click continues the series if it uses the same button, comes within the double-click
        // interval and lies at most 4 pixels away on both axes from the previous down, not from
        // the first. With an interval of 400 ms, downs at 0, 200 and 400 ms count 1, 2, 3, and one
        // at 900 counts 1 again. The subtraction is unsigned, so a timestamp that runs backwards
        // gives a huge gap and starts a new series.
        const bool again = me->button() == lastDownButton && lastClickCount > 0 &&
                           t - lastDownTime <= uint64_t(QApplication::doubleClickInterval()) &&
                           std::abs(pos.x() - lastDownPos.x()) <= 4 && std::abs(pos.y() - lastDownPos.y()) <= 4;
        const int clicks = again ? lastClickCount + 1 : 1;
        lastDownTime = t;
        lastDownPos = pos;
        lastDownButton = me->button();
        lastClickCount = clicks;
        press = Press{};
        // Set before the dispatch because captureMouse(), called from a mouseDown handler, takes
        // effect only during an active press.
        press.active = true;
        press.button = me->button();
        // Held by shared pointer until the press ends: drags and the release go to the view that
        // got the down, even when the pointer has left it or the view has been taken out of the
        // window.
        press.view = strong(viewAt(receiver));
        press.clickCount = clicks;
        Event ev(downType(me->button()), p, mods);
        ev.setClickCount(clicks);
        ev.setTargetView(press.view);
        dispatch(ev);
        // Window::sendEvent() sets `delivered` when it handles a down. If the event did not get
        // that far, the view knows of no press, so its drags and release are held back as well.
        if (!press.delivered) press.dropped = true;
        // A menu or a dialog run by the down took the release in its own loop: the press ended
        // there, and the next click is a click of its own.
        if (press.active && !(QGuiApplication::mouseButtons() & press.button)) endPress();
        return;
    }
    case QEvent::MouseMove: {
        // Runs for every move, before any drag is sent, so enters and exits keep coming while a
        // button is held.
        updateTracking(p, pos.toPoint(), mods);
        // Checking buttons() as well keeps a press whose release went missing from turning plain
        // moves into drags.
        if (!press.active || !(me->buttons() & press.button) || press.dropped) return;
        Event ev(dragType(press.button), p, mods);
        ev.setClickCount(press.clickCount);
        ev.setTargetView(press.view);
        dispatch(ev);
        return;
    }
    case QEvent::MouseButtonRelease: {
        if (!press.active || me->button() != press.button) return;
        if (!press.dropped) {
            Event ev(upType(press.button), p, mods);
            ev.setClickCount(press.clickCount);
            ev.setTargetView(press.view);
            dispatch(ev);
        }
        // After the dispatch, since sendEvent() still needs press.capture for the release. A
        // dropped press ends here too, without an up event.
        endPress();
        return;
    }
    default:
        return;
    }
}

namespace {
// handleKey() reports these as FlagsChanged on press and release alike, and not as KeyDown or
// KeyUp.
bool isModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Meta || key == Qt::Key_Alt ||
           key == Qt::Key_CapsLock || key == Qt::Key_AltGr;
}

// Keys without text get the platform's function-key characters.
std::string keyCharacters(const QKeyEvent* e) {
    // The function-key characters lie in Unicode's private use area and take three bytes in UTF-8:
    // U+F700 becomes EF 9C 80.
    auto utf8 = [](char32_t c) { return QString::fromUcs4(&c, 1).toStdString(); };
    switch (e->key()) {
    case Qt::Key_Up: return utf8(0xF700);
    case Qt::Key_Down: return utf8(0xF701);
    case Qt::Key_Left: return utf8(0xF702);
    case Qt::Key_Right: return utf8(0xF703);
    case Qt::Key_Delete: return utf8(0xF728);
    case Qt::Key_Home: return utf8(0xF729);
    case Qt::Key_End: return utf8(0xF72B);
    case Qt::Key_PageUp: return utf8(0xF72C);
    case Qt::Key_PageDown: return utf8(0xF72D);
    case Qt::Key_Return: return "\r";
    // Differs from Return's "\r", so a handler can tell the two keys apart by their characters.
    case Qt::Key_Enter: return "\x03";
    case Qt::Key_Tab: return "\t";
    case Qt::Key_Backspace: return "\x7f";
    case Qt::Key_Escape: return "\x1b";
    default: break;
    }
    // Everything else keeps the text Qt reports, which can be empty, or a control character while
    // Ctrl is held.
    return e->text().toStdString();
}
}  // namespace

// Keys have no position of their own and carry the last pointer position. The target is left
// unset: sendEvent() hands keys to the first responder.
void Window::Impl::handleKey(QKeyEvent* e, bool down) {
    const uint64_t mods = qt::modifierFlagsFromQt(e->modifiers());
    if (isModifierKey(e->key())) {
        Event ev(EventType::FlagsChanged, lastPointer, mods);
        ev.setKeyCode(e->key());
        dispatch(ev);
        return;
    }
    Event ev(down ? EventType::KeyDown : EventType::KeyUp, lastPointer, mods);
    std::string chars = keyCharacters(e);
    std::string plain = chars;
    // `plain` is what the key means without its modifiers, for matching shortcuts. Ctrl+C may
    // arrive with the text "\x03", yet plain is "c"; Ctrl+Shift+C gives "c" as well. Shift alone
    // does not count, so Shift+A keeps "A" in both strings.
    if (e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z && (chars.empty() || (mods & ~ShiftKeyMask)))
        plain = std::string(1, char('a' + (e->key() - Qt::Key_A)));
    ev.setCharacters(std::move(chars), std::move(plain));
    ev.setKeyCode(e->key());
    ev.setARepeat(e->isAutoRepeat());
    dispatch(ev);
}

// Has to run before the view's widget is hidden or unparented, as setContentView() does, because
// Qt stops sending a hidden widget the rest of its press. The receiver changes with the grab but
// the target does not: drags and the release still go to press.view. endPress() or the window's
// destructor releases the grab.
void Window::Impl::pressTargetLeaving(View& v) {
    if (!press.active || press.grabbing || !press.view || !press.view->isDescendantOf(&v) || !widget) return;
    // The pressed widget leaves: the window's widget takes the rest of the press.
    widget->grabMouse();
    press.grabbing = true;
}

// Forgets silently: no MouseExited is sent, and a later move over the same rectangle counts as a
// fresh enter. Covers the view's own rectangles, not those of its subviews.
void Window::Impl::forgetViewRects(View& v) {
    for (auto& r : v.impl().tracking) {
        r.inside = false;
        inside.erase(r.tag);
    }
}

namespace {
// `rect` points either into the view's tracking vector or at a copy. In the first case it is valid
// only until that vector changes, which is why it must not be kept while handlers run.
struct TrackingHit {
    std::shared_ptr<View> view;
    View::Impl::TrackingRect* rect;
};

// For a shared owner the weak reference decides: if the owner is gone no event is sent, otherwise
// keepOwner holds it through the handler. An owner that is not shared is used through its raw
// pointer and has to outlive the rectangle.
void sendTracking(Window::Impl& w, const TrackingHit& h, EventType type, Point p, uint64_t mods) {
    std::shared_ptr<Object> keepOwner;
    if (h.rect->ownerShared) {
        keepOwner = h.rect->ownerRef.lock();
        if (!keepOwner) return;
    }
    if (!h.rect->owner) return;
    Event ev(type, p, mods);
    ev.setTracking(h.rect->tag, h.rect->userData, h.rect->owner);
    ev.setTargetView(h.view);
    w.dispatch(ev);
}
}  // namespace

// Works out which rectangles the pointer entered or left, settles that state, and only then sends
// events. Over the bare window background `under` is null, so nothing but exits can result.
void Window::Impl::updateTracking(Point p, QPoint qtPos, uint64_t mods) {
    if (!widget) return;
    QWidget* c = widget->childAt(qtPos);
    View* under = c ? viewAt(c) : nullptr;
    std::vector<TrackingHit> candidates;
    // Rectangles of the view under the pointer and its superviews, then those inside now.
    for (View* v = under; v; v = v->superview()) {
        auto keep = strong(v);
        for (auto& r : v->impl().tracking) candidates.push_back({keep, &r});
    }
    // Rectangles the pointer has left may belong to views no longer on the superview chain, so the
    // entered ones are looked at too. One already collected is skipped, or its exit would be sent
    // twice. The set is keyed by tag alone, so tags must differ across the window's views.
    for (auto& [tag, weak] : inside) {
        auto v = weak.lock();
        if (!v) continue;
        for (auto& r : v->impl().tracking)
            if (r.tag == tag && std::none_of(candidates.begin(), candidates.end(), [&](auto& h) { return h.rect == &r; }))
                candidates.push_back({v, &r});
    }
    std::vector<TrackingHit> exits, enters;
    View* lastView = nullptr;
    Point pv;
    Rect visible;
    for (auto& h : candidates) {
        // Candidates of one view mostly sit next to each other, so its visible part and the
        // converted point are computed once per run. A view that has moved out of this window gets
        // an empty visible rectangle, which makes its entered rectangles count as left.
        if (h.view.get() != lastView) {
            lastView = h.view.get();
            const bool here = h.view->window() == owner;
            visible = here ? h.view->visibleRect() : Rect{};
            pv = h.view->convertPoint(p, nullptr);
        }
        // Clipped to what can be seen: in a rectangle 100 wide of which 60 are visible, a pointer
        // at x = 80 is outside.
        const bool now = h.rect->rect.intersection(visible).contains(pv);
        if (now && !h.rect->inside) enters.push_back(h);
        if (!now && h.rect->inside) exits.push_back(h);
    }
    auto byTag = [](const TrackingHit& a, const TrackingHit& b) { return a.rect->tag < b.rect->tag; };
    // Sorting by tag makes the order of events independent of how the views are nested.
    std::sort(exits.begin(), exits.end(), byTag);
    std::sort(enters.begin(), enters.end(), byTag);
    // The flags and the set are settled before the first event goes out. A handler that runs its
    // own event loop can bring another move in here, and that must not find the same enter or exit
    // pending again.
    for (auto& h : exits) {
        h.rect->inside = false;
        inside.erase(h.rect->tag);
    }
    for (auto& h : enters) {
        h.rect->inside = true;
        inside[h.rect->tag] = h.view;
    }
    // Copies of what is needed: a handler may remove rectangles.
    struct Pending {
        TrackingHit hit;
        View::Impl::TrackingRect rect;
    };
    std::vector<Pending> queue;
    for (auto& h : exits) queue.push_back({h, *h.rect});
    // Exits come first, so moving from one rectangle to its neighbour reports leaving the old one
    // before entering the new. With two exits and one enter, entries 0 and 1 are exits and entry 2
    // is the enter.
    const size_t nExits = queue.size();
    for (auto& h : enters) queue.push_back({h, *h.rect});
    for (size_t i = 0; i < queue.size(); ++i) {
        // Points at the queued copy; hit.rect still refers to the view's vector, which an earlier
        // handler may have changed.
        TrackingHit h{queue[i].hit.view, &queue[i].rect};
        sendTracking(*this, h, i < nExits ? EventType::MouseExited : EventType::MouseEntered, p, mods);
    }
}

// Leaves every entered rectangle at once, in the same order of work as updateTracking(): copy,
// clear the state, then send. Views that no longer exist are skipped.
void Window::Impl::exitAll(Point p, uint64_t mods) {
    struct Pending {
        std::shared_ptr<View> view;
        View::Impl::TrackingRect rect;
    };
    std::vector<Pending> queue;
    for (auto& [tag, weak] : inside) {
        auto v = weak.lock();
        if (!v) continue;
        for (auto& r : v->impl().tracking)
            if (r.tag == tag) {
                r.inside = false;
                queue.push_back({v, r});
            }
    }
    inside.clear();
    for (auto& q : queue) sendTracking(*this, TrackingHit{q.view, &q.rect}, EventType::MouseExited, p, mods);
}

// ---- Window ---------------------------------------------------------------------------------------------

namespace {
// The pivot between Qt's y-down screen coordinates and the kit's y-up ones, whose zero is the
// bottom of the primary screen. It is 0 when there is no screen.
double primaryHeight() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 0;
}
}  // namespace

// The widget has to exist before the flags and geometry can be applied, and before
// setContentView() can make it the parent of the content's widget. The widget has no Qt parent;
// the destructor disposes of it.
Window::Window(Rect contentRect, unsigned styleMask)
    : m_impl(std::make_unique<Impl>()), m_frame(contentRect), m_styleMask(styleMask) {
    m_impl->owner = this;
    m_impl->widget = new qt::WindowWidget(this);
    applyFlags();
    applyGeometry();
    auto content = std::make_shared<View>(Rect{{0, 0}, contentRect.size});
    content->setAutoresizingMask(ViewWidthSizable | ViewHeightSizable);
    setContentView(content);
}

Window::~Window() {
    if (m_impl->press.grabbing && m_impl->widget) m_impl->widget->releaseMouse();
    // The content view is shared and may outlive the window. Its widget is unparented because Qt
    // deletes child widgets along with their parent.
    if (m_contentView) {
        m_contentView->setWindowRecursive(nullptr);
        if (QWidget* w = m_contentView->impl().widget) {
            w->hide();
            w->setParent(nullptr);
        }
    }
    if (qt::WindowWidget* w = m_impl->widget) {
        // Detached before hide(), which itself sends a hide event to a window already being
        // destroyed. deleteLater() is used because this destructor can run inside one of the
        // widget's own event handlers.
        w->detach();
        w->hide();
        w->deleteLater();
    }
}

// Rebuilds the widget's flags and attributes from the level, style, opacity and mouse setting, so
// their setters all end here.
void Window::applyFlags() {
    qt::WindowWidget* w = m_impl->widget;
    if (!w) return;
    Qt::WindowFlags f;
    if (m_level == WindowLevel::Status) {
        f = Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
    } else {
        f = Qt::Window;
        if (!(m_styleMask & TitledWindowMask)) f |= Qt::FramelessWindowHint;
        if (m_level == WindowLevel::Floating) f |= Qt::WindowStaysOnTopHint;
    }
    if (m_ignoresMouse) f |= Qt::WindowTransparentForInput;
    // setWindowFlags() hides the widget, so a window that was showing has to be shown again below.
    const bool visible = w->isVisible();
    w->setWindowFlags(f);
    w->setAttribute(Qt::WA_ShowWithoutActivating, m_level == WindowLevel::Status);
    w->setAttribute(Qt::WA_TranslucentBackground, !m_opaque);
    // An opaque window's paintEvent covers every pixel it is asked for with its background
    // colour: the toolkit's own background fill beforehand would only be painted over.
    w->setAttribute(Qt::WA_OpaquePaintEvent, m_opaque);
    if (visible) w->show();
}

// Converts the y-up frame into the widget's geometry, adding the inset on top. On a primary screen
// 1080 high, a frame at y = 100 of height 300 with an inset of 22 has its top at 400, so the
// widget goes to y = 1080 - 400 - 22 = 658 with a height of 322. A size of zero is raised to 1 for
// the widget, not in m_frame.
void Window::applyGeometry() {
    qt::WindowWidget* w = m_impl->widget;
    if (!w) return;
    const int x = int(std::lround(m_frame.minX()));
    const int width = int(std::lround(m_frame.width()));
    const int height = int(std::lround(m_frame.height()));
    const int inset = m_impl->topInset;
    const int y = int(std::lround(primaryHeight() - m_frame.maxY())) - inset;
    // setGeometry() can send move and resize events before it returns; the flag makes
    // applyFrameFromToolkit() ignore them.
    m_impl->settingFrame = true;
    w->setGeometry(x, y, std::max(width, 1), std::max(height, 1) + inset);
    m_impl->settingFrame = false;
}

// The way back from applyGeometry(), for moves and resizes that come from the user or the window
// manager. A widget at y = 658 and 322 high with an inset of 22 gives a content area at 680 of
// height 300, hence a frame y of 1080 - 680 - 300 = 100.
void Window::applyFrameFromToolkit() {
    qt::WindowWidget* w = m_impl->widget;
    if (!w || m_impl->settingFrame) return;
    const QRect outer = w->geometry();
    const QRect g(outer.x(), outer.y() + m_impl->topInset, outer.width(), outer.height() - m_impl->topInset);
    const Rect now{double(g.x()), primaryHeight() - g.y() - g.height(), double(g.width()), double(g.height())};
    // Rounds the kept frame just as applyGeometry() did, so that its own geometry reported back is
    // recognised. A frame 300.4 high is shown as 300; the report of 300 matches and the .4
    // survives.
    const Rect mine{std::round(m_frame.minX()), std::round(primaryHeight() - m_frame.maxY()), std::round(m_frame.width()),
                    std::round(m_frame.height())};
    const Rect mineY{mine.minX(), primaryHeight() - mine.minY() - mine.height(), mine.width(), mine.height()};
    if (now == mineY) return;  // ours, rounded: keep the exact frame
    const bool resized = now.size != m_frame.size;
    // Updated before the content view and the delegate hear of it, so both see the new frame. A
    // change of position and size together is reported as a resize alone.
    m_frame = now;
    if (resized && m_contentView) m_contentView->setFrame(Rect{{0, 0}, now.size});
    if (m_delegate) {
        if (resized)
            m_delegate->windowDidResize(*this);
        else
            m_delegate->windowDidMove(*this);
    }
}

// Keeps the exact frame and leaves rounding to applyGeometry(). The delegate is not called from
// here, in contrast to a change made through the toolkit.
void Window::setFrame(const Rect& frame, bool displayNow) {
    const bool resized = frame.size != m_frame.size;
    m_frame = frame;
    applyGeometry();
    if (resized && m_contentView) m_contentView->setFrame(Rect{{0, 0}, frame.size});
    if (displayNow && isVisible()) display();
}

void Window::setFrameOrigin(Point origin) { setFrame(Rect{origin, m_frame.size}, false); }

// With y pointing up, a new height means a new origin: a frame at y = 100 of height 300 set to
// height 200 moves to y = 200, and its top remains at 400.
void Window::setContentSize(Size size) {
    // The top edge stays where it is.
    setFrame(Rect{m_frame.minX(), m_frame.maxY() - size.height, size.width, size.height}, false);
}

// Negative values become 0, which applyMinimumSize() takes as no minimum.
void Window::setContentMinSize(Size size) {
    m_contentMinSize = Size{std::max(0.0, size.width), std::max(0.0, size.height)};
    m_impl->applyMinimumSize();
}

// Centred across, but set above the middle: two thirds of the free height go below. In a visible
// area 900 high starting at 0, a window of 300 leaves 600 free and lands at y = 400, with 200
// above it.
void Window::center() {
    const Rect vf = screenVisibleFrame();
    const double x = std::round(vf.minX() + (vf.width() - m_frame.width()) / 2);
    const double freeHeight = vf.height() - m_frame.height();
    const double y = std::round(vf.minY() + freeHeight * 2 / 3);
    setFrameOrigin(Point{x, y});
}

// Both systems run y-up and the window's origin is the frame's bottom left corner, so converting
// is a plain shift.
Point Window::convertPointToScreen(Point p) const { return Point{m_frame.minX() + p.x, m_frame.minY() + p.y}; }
Point Window::convertPointFromScreen(Point p) const { return Point{p.x - m_frame.minX(), p.y - m_frame.minY()}; }
Rect Window::convertRectToScreen(const Rect& r) const { return Rect{convertPointToScreen(r.origin), r.size}; }
Rect Window::convertRectFromScreen(const Rect& r) const { return Rect{convertPointFromScreen(r.origin), r.size}; }

Rect Window::screenFrame() {
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return Rect{};
    const QRect g = s->geometry();
    return Rect{double(g.x()), 0, double(g.width()), double(g.height())};
}

// The screen without the areas the desktop reserves, turned y-up. On a screen 1080 high, a bar of
// 40 at the bottom gives y = 1080 - 0 - 1040 = 40; the same bar at the top gives y = 0.
Rect Window::screenVisibleFrame() {
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return Rect{};
    const QRect a = s->availableGeometry();
    return Rect{double(a.x()), primaryHeight() - a.y() - a.height(), double(a.width()), double(a.height())};
}

// Takes the old view out completely before the new one comes in, with each change set between its
// will-move and did-move notices. Null leaves the window without a content view.
void Window::setContentView(const std::shared_ptr<View>& view) {
    if (view == m_contentView) return;
    if (m_contentView) {
        // Keeps the view alive past m_contentView.reset(), as it still has to be told that it has
        // left.
        std::shared_ptr<View> old = m_contentView;
        old->notifyWillMoveToWindow(nullptr);
        // Before the widget is hidden, while a press on it can still be handed over to the
        // window's widget.
        m_impl->pressTargetLeaving(*old);
        if (QWidget* w = old->impl().widget) {
            w->hide();
            w->setParent(nullptr);
        }
        m_contentView.reset();
        old->setWindowRecursive(nullptr);
        old->notifyDidMoveToWindow();
    }
    if (!view) return;
    // A view has one place at a time, so it leaves its old superview first.
    if (view->superview()) view->removeFromSuperview();
    view->notifyWillMoveToWindow(this);
    m_contentView = view;
    if (QWidget* w = view->impl().widget) w->setParent(m_impl->widget);
    view->setWindowRecursive(this);
    // Written directly and followed by explicit placing, so the widgets are placed even when the
    // frame's value stays the same.
    view->m_frame = Rect{{0, 0}, m_frame.size};
    view->placeWidget();
    view->placeSubviews();
    // Qt hides a widget when its parent changes, so visibility has to be set again after
    // setParent().
    if (QWidget* w = view->impl().widget) w->setVisible(!view->isHidden());
    view->notifyDidMoveToWindow();
}

void Window::setTitle(const std::string& title) {
    m_title = title;
    applyTitle();
}

void Window::setDocumentEdited(bool edited) {
    if (edited == m_documentEdited) return;
    m_documentEdited = edited;
    applyTitle();
}

void Window::applyTitle() {
    QWidget* w = m_impl->widget;
    if (!w) return;
    // The toolkit's placeholder where the edited mark goes; a literal one is doubled.
    QString title = qt::toQ(m_title).replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
    // The mark goes before the first spaced em dash, next to the document's name: "Song — App"
    // becomes "Song[*] — App". A title without one gets it at the end.
    const qsizetype split = title.indexOf(QString::fromUtf8(" \u2014 "));
    title.insert(split < 0 ? title.size() : split, QLatin1String("[*]"));
    // The title goes first: Qt expects the placeholder to be there when the modified state is set.
    w->setWindowTitle(title);
    w->setWindowModified(m_documentEdited);
}

void Window::setLevel(WindowLevel level) {
    if (level == m_level) return;
    m_level = level;
    applyFlags();
}

void Window::setBackgroundColor(const Color& c) {
    m_background = c;
    if (QWidget* w = m_impl->widget) qt::requestPaint(w, w->rect(), false);
}

void Window::setOpaque(bool opaque) {
    if (opaque == m_opaque) return;
    m_opaque = opaque;
    applyFlags();
}

// Fades the whole window, content included, unlike the alpha of the background colour.
void Window::setAlphaValue(double alpha) {
    m_alpha = std::clamp(alpha, 0.0, 1.0);
    if (m_impl->widget) m_impl->widget->setWindowOpacity(m_alpha);
}

void Window::setIgnoresMouseEvents(bool ignores) {
    if (ignores == m_ignoresMouse) return;
    m_ignoresMouse = ignores;
    applyFlags();
}

// Paints before returning, whereas setBackgroundColor() merely asks for a later repaint.
void Window::display() {
    if (QWidget* w = m_impl->widget) qt::requestPaint(w, w->rect(), true);
}

void Window::orderFront() {
    qt::WindowWidget* w = m_impl->widget;
    if (!w) return;
    // Decided afresh at each showing and wider than in applyFlags(): a window without a title bar
    // cannot become key either, so showing it must not take activation from another window.
    w->setAttribute(Qt::WA_ShowWithoutActivating, m_level == WindowLevel::Status || !canBecomeKeyWindow());
    // A minimised window asked to the front comes back first.
    if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->show();
    w->raise();
}

void Window::miniaturize() {
    qt::WindowWidget* w = m_impl->widget;
    // A hidden window is left alone because Qt would remember the state and apply it at the next
    // show.
    if (!w || !(m_styleMask & MiniaturizableWindowMask) || !w->isVisible()) return;
    w->setWindowState(w->windowState() | Qt::WindowMinimized);
}

void Window::deminiaturize() {
    qt::WindowWidget* w = m_impl->widget;
    if (!w || !w->isMinimized()) return;
    w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->show();
}

bool Window::isMiniaturized() const { return m_impl->widget && m_impl->widget->isMinimized(); }

void Window::zoom() {
    qt::WindowWidget* w = m_impl->widget;
    if (!w || !(m_styleMask & ResizableWindowMask)) return;
    // Toggles the maximised bit and keeps the others, so a second call restores the window.
    w->setWindowState(w->windowState() ^ Qt::WindowMaximized);
}

bool Window::isZoomed() const { return m_impl->widget && m_impl->widget->isMaximized(); }

void Window::makeKeyAndOrderFront() {
    // Must come first, as makeKeyWindow() does nothing for a window that is not visible.
    orderFront();
    makeKeyWindow();
}

void Window::makeKeyWindow() {
    qt::WindowWidget* w = m_impl->widget;
    if (!w || !canBecomeKeyWindow() || !w->isVisible()) return;
    // A request to the platform: the delegate learns of the key state later, from changeEvent().
    w->activateWindow();
    w->setFocus(Qt::ActiveWindowFocusReason);
}

void Window::orderOut() {
    if (m_impl->widget) m_impl->widget->hide();
}

// Closes without asking. The window is hidden first, then observers and the delegate are told,
// while `keep` holds it alive should one of them release it. A window no shared_ptr owns posts no
// notification, as there is no reference to send, but its delegate is still called.
void Window::close() {
    const std::shared_ptr<Object> keep = weak_from_this().lock();
    orderOut();
    if (keep) NotificationCenter::defaultCenter().post("NSWindowWillCloseNotification", Value(keep));
    if (m_delegate) m_delegate->windowWillClose(*this);
}

void Window::performClose() {
    if (m_delegate && !m_delegate->windowShouldClose(*this)) return;
    close();
}

bool Window::isVisible() const { return m_impl->widget && m_impl->widget->isVisible(); }
// Asks the toolkit at the time of the call and does not rely on wasKey, which records what the
// delegate was last told.
bool Window::isKeyWindow() const {
    return m_impl->widget && m_impl->widget->isActiveWindow() && canBecomeKeyWindow();
}
bool Window::isMainWindow() const { return isKeyWindow() && canBecomeMainWindow(); }

// A window without a title bar or at status level cannot be key, which also makes makeKeyWindow()
// a no-op for it. Utility windows can be key but not main.
bool Window::canBecomeKeyWindow() const {
    return (m_styleMask & TitledWindowMask) && m_level != WindowLevel::Status;
}
bool Window::canBecomeMainWindow() const { return canBecomeKeyWindow() && !(m_styleMask & UtilityWindowMask); }

// The window stands in when no responder is set or when a shared one has died, so callers get no
// null. A responder that was not shared has an expired reference from the start, which is why
// m_firstResponderShared is checked too.
Responder* Window::firstResponder() const {
    if (m_firstResponder && (m_firstResponderRef.expired() && m_firstResponderShared)) return const_cast<Window*>(this);
    return m_firstResponder ? m_firstResponder : const_cast<Window*>(this);
}

// Null means the window itself. If the current responder refuses to resign, nothing changes.
bool Window::makeFirstResponder(Responder* responder) {
    Responder* current = firstResponder();
    Responder* target = responder ? responder : this;
    if (current == target) return true;
    if (current != this && !current->resignFirstResponder()) return false;
    // Cleared before the target is asked: while it decides, and if it refuses, the window itself
    // is first responder. A result of false can therefore still mean that the old one has gone.
    m_firstResponder = nullptr;
    m_firstResponderRef.reset();
    m_firstResponderShared = false;
    if (target == this) return true;
    if (!target->acceptsFirstResponder() || !target->becomeFirstResponder()) return false;
    m_firstResponder = target;
    m_firstResponderRef = target->weak_from_this();
    m_firstResponderShared = !m_firstResponderRef.expired();
    return true;
}

// Hands an event to its receiver: mouse events to the target view, or to the capture during a
// press, tracking events to the rectangle's owner, and keys to the first responder. `target` keeps
// the view alive while its handler runs.
void Window::sendEvent(Event& event) {
    const std::shared_ptr<View> target = event.targetView();
    switch (event.type()) {
    case EventType::LeftMouseDown:
    case EventType::RightMouseDown:
    case EventType::OtherMouseDown:
        // Set ahead of the target check, so even a down without a view counts as delivered and
        // handleMouse() does not drop the press.
        m_impl->press.delivered = true;
        if (!isKeyWindow() && canBecomeKeyWindow()) makeKeyWindow();
        if (!target) return;
        if (event.type() == EventType::LeftMouseDown)
            target->mouseDown(event);
        else if (event.type() == EventType::RightMouseDown)
            target->rightMouseDown(event);
        else
            target->otherMouseDown(event);
        return;
    case EventType::LeftMouseDragged:
    case EventType::RightMouseDragged:
    case EventType::OtherMouseDragged:
    case EventType::LeftMouseUp:
    case EventType::RightMouseUp:
    case EventType::OtherMouseUp: {
        // Called through a copy, because the handler may end the press or set another capture,
        // which would destroy the function while it is running.
        if (auto capture = m_impl->press.capture) {
            capture(event);
            return;
        }
        if (!target) return;
        switch (event.type()) {
        case EventType::LeftMouseDragged: target->mouseDragged(event); break;
        case EventType::RightMouseDragged: target->rightMouseDragged(event); break;
        case EventType::OtherMouseDragged: target->otherMouseDragged(event); break;
        case EventType::LeftMouseUp: target->mouseUp(event); break;
        case EventType::RightMouseUp: target->rightMouseUp(event); break;
        default: target->otherMouseUp(event); break;
        }
        return;
    }
    case EventType::MouseMoved:
        if (target) target->mouseMoved(event);
        return;
    case EventType::MouseEntered:
        if (Responder* o = event.trackingOwner()) o->mouseEntered(event);
        return;
    case EventType::MouseExited:
        if (Responder* o = event.trackingOwner()) o->mouseExited(event);
        return;
    case EventType::ScrollWheel:
        if (target) target->scrollWheel(event);
        return;
    case EventType::KeyDown:
        firstResponder()->keyDown(event);
        return;
    case EventType::KeyUp:
        firstResponder()->keyUp(event);
        return;
    case EventType::FlagsChanged:
        firstResponder()->flagsChanged(event);
        return;
    }
}

// Sends the drags and the release of the current press to `fn` in place of the pressed view.
// Ignored when no press is active, and dropped by endPress(), so it lasts for one press at most.
void Window::captureMouse(std::function<void(Event&)> fn) {
    if (m_impl->press.active) m_impl->press.capture = std::move(fn);
}

// Reached when the window itself is first responder.
void Window::keyDown(Event& event) { noResponderFor(event); }

// ---- Panel ----------------------------------------------------------------------------------------------

Panel::Panel(Rect contentRect, unsigned styleMask) : Window(contentRect, styleMask) {}

}  // namespace zarn::kit
