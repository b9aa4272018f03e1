/*
 * Inspects and drives windows through their Qt widgets: one half turns views, windows, back
 * buffers and the screen into images, probes and positions, the other sends mouse, wheel and key
 * events. Those events go to the native QWindow, not to a chosen widget, so Qt's own routing picks
 * the receiver. Window points are y-up here while Qt counts down from the top, so toQt turns them
 * over on the way in and scrollerFrameInWindow on the way out. A missing widget or native window
 * gives an empty result or sends nothing.
 */
#include "platform/testkit/ViewTesting.h"

#include <QAbstractScrollArea>
#include <QBackingStore>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollBar>
#include <QToolTip>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>

#include "platform/appkit/qt/ImageImpl.h"
#include "platform/appkit/qt/ViewImpl.h"
#include "platform/appkit/qt/WindowImpl.h"
#include "platform/testkit/TestEnvironment.h"

namespace zarn::kit::test {

namespace {

Image grabWidget(QWidget* w) {
    if (!w) return Image();
    // One fixed pixel format for every grab, whatever the platform's pixmap uses.
    QImage img = w->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return qt::imageFromQImage(img);
}

}  // namespace

Image renderToImage(View& view) {
    // A view already in a window or under a superview is grabbed where it is, leaving the
    // hierarchy alone.
    if (view.window() || view.superview()) return grabWidget(view.impl().widget);
    // A lone view goes into a window of its size for the grab.
    auto keep = std::static_pointer_cast<View>(view.shared_from_this());
    // The view must be owned by a shared_ptr, as shared_from_this() needs one; keep then holds it
    // alive through removeFromSuperview(). The frame is saved before the origin moves to (0, 0),
    // and put back only after the view has left the temporary window.
    auto window = std::make_shared<Window>(Rect{{0, 0}, view.frame().size}, BorderlessWindowMask);
    const Rect frame = view.frame();
    view.setFrameOrigin(Point{0, 0});
    window->contentView()->addSubview(keep);
    Image img = grabWidget(view.impl().widget);
    view.removeFromSuperview();
    view.setFrame(frame);
    return img;
}

Image renderToImage(Window& window) { return grabWidget(window.impl().widget); }

Image windowBackBuffer(Window& window) {
    QWidget* w = window.impl().widget;
    QBackingStore* store = w ? w->backingStore() : nullptr;
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    // Only a raster backing store is a QImage, so the cast below depends on this check. Null also
    // means that the window has no buffer yet, which is what waitForBackBuffer polls for.
    if (!device || device->devType() != QInternal::Image) return Image();
    // A copy: the buffer itself must stay unshared for the next paint.
    return qt::imageFromQImage(static_cast<QImage*>(device)->copy().convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

bool waitForBackBuffer(Window& window, std::chrono::milliseconds limit) {
    return pumpUntil(
        [&] {
            // Asked to draw again on each poll, since an earlier request may have come before the
            // window could paint. The result is false if the limit passes with no buffer.
            window.display();
            return !windowBackBuffer(window).isNull();
        },
        limit);
}

PixelProbe probeView(View& view) {
    Image img = renderToImage(view);
    const Rect b = view.bounds();
    // The remainder moves the bounds inside the grabbed image, so the probe's origin moves the
    // opposite way. In the y-up case the top edge is the anchor: with bounds 0 to 20, a remainder
    // of 0.5 and an image 21 pixels high, the origin is 0 + 20 + 0.5 - 21 = -0.5, and y = 20 falls
    // 0.5 below the image's top, in row 0.
    const Point r = view.impl().remainder;
    if (view.isFlipped()) return PixelProbe(img, true, Point{b.minX() - r.x, b.minY() - r.y});
    return PixelProbe(img, false, Point{b.minX() - r.x, b.minY() + b.height() + r.y - img.pixelHeight()});
}

Image grabScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return Image();
    return qt::imageFromQImage(screen->grabWindow(0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

std::string shownToolTip() { return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string(); }

void resizeFromToolkit(Window& window, int width, int height) {
    if (QWidget* w = window.impl().widget) w->resize(width, height);
    processEvents();
}

void closeFromToolkit(Window& window) {
    if (QWidget* w = window.impl().widget) w->close();
    processEvents();
}

unsigned toolkitWindowFlags(Window& window) {
    QWidget* w = window.impl().widget;
    if (!w) return 0;
    const Qt::WindowFlags f = w->windowFlags();
    unsigned bits = 0;
    if (f & Qt::FramelessWindowHint) bits |= kFlagFrameless;
    if (f & Qt::WindowStaysOnTopHint) bits |= kFlagStaysOnTop;
    if (f & Qt::WindowDoesNotAcceptFocus) bits |= kFlagNoFocus;
    if (f & Qt::WindowTransparentForInput) bits |= kFlagTransparentForInput;
    // The window type is a value within the masked bits, not a single flag: other types share bits
    // with Qt::ToolTip, so it is compared whole.
    if ((f & Qt::WindowType_Mask) == Qt::ToolTip) bits |= kFlagToolTip;
    if (w->testAttribute(Qt::WA_TranslucentBackground)) bits |= kFlagTranslucent;
    return bits;
}

PixelProbe probeWindow(Window& window) { return PixelProbe(renderToImage(window), false, Point{0, 0}); }

WidgetBox widgetBoxInWindow(const View& view) {
    QWidget* w = view.impl().widget;
    if (!w) return {};
    // Stays in Qt's terms: whole pixels from the window's top-left corner, y downwards.
    const QPoint tl = w->mapTo(w->window(), QPoint(0, 0));
    return WidgetBox{tl.x(), tl.y(), w->width(), w->height()};
}

Point toolkitPointInWindow(const View& view, Point p) {
    QWidget* w = view.impl().widget;
    if (!w) return {};
    const Point local = view.impl().transform(view).toWidget(p);
    // Mapped as QPointF so that fractions of a pixel survive.
    const QPointF mapped = w->mapTo(w->window(), QPointF(local.x, local.y));
    return Point{mapped.x(), mapped.y()};
}

Rect scrollerFrameInWindow(const ScrollView& scrollView, bool horizontal) {
    auto* area = qobject_cast<QAbstractScrollArea*>(scrollView.impl().widget.data());
    QScrollBar* bar = area ? (horizontal ? area->horizontalScrollBar() : area->verticalScrollBar()) : nullptr;
    if (!bar || !bar->isVisible()) return Rect{};
    const QPoint tl = bar->mapTo(bar->window(), QPoint(0, 0));
    const double h = bar->window()->height();
    // Turned over to y-up, measured to the bar's bottom edge: a bar 20 high at Qt y = 280 in a
    // window 300 high gets y = 300 - 280 - 20 = 0.
    return Rect{double(tl.x()), h - tl.y() - bar->height(), double(bar->width()), double(bar->height())};
}

// ---- EventScript ----------------------------------------------------------------------------------------

namespace {

Qt::KeyboardModifiers qtModifiers(uint64_t f) {
    Qt::KeyboardModifiers m;
    if (f & ShiftKeyMask) m |= Qt::ShiftModifier;
    // Control and Command cross over: Command becomes Qt's Control and Control becomes Meta. qtKey
    // pairs the keys the same way, and the two must stay in step.
    if (f & ControlKeyMask) m |= Qt::MetaModifier;
    if (f & AlternateKeyMask) m |= Qt::AltModifier;
    if (f & CommandKeyMask) m |= Qt::ControlModifier;
    return m;
}

Qt::MouseButton qtButton(EventScript::Button b) {
    switch (b) {
    case EventScript::Button::Left: return Qt::LeftButton;
    case EventScript::Button::Right: return Qt::RightButton;
    default: return Qt::MiddleButton;
    }
}

QWindow* handleOf(Window& window) {
    QWidget* w = window.impl().widget;
    return w ? w->windowHandle() : nullptr;
}

QPoint toQt(Window& window, Point p) {
    const double h = window.impl().widget ? window.impl().widget->height() : window.frame().height();
    // Turned over before rounding down: in a window 200 high, (10.5, 150.5) becomes (10, 49).
    return QPoint(int(std::floor(p.x)), int(std::floor(h - p.y)));
}

}  // namespace

EventScript::EventScript(Window& window) : m_window(window) {
    if (!window.isVisible()) window.makeKeyAndOrderFront();
    if (QWidget* w = window.impl().widget) {
        (void)QTest::qWaitForWindowExposed(w);
        // Waiting for activation makes sense only for a window that can become key; others would
        // use up the whole 2 seconds. Both results are dropped, so a script goes on even if a wait
        // times out.
        if (window.canBecomeKeyWindow()) (void)QTest::qWaitForWindowActive(w, 2000);
    }
    processEvents();
}

void EventScript::mouseDown(Point p, uint64_t modifiers, Button button) {
    if (QWindow* w = handleOf(m_window))
        QTest::mouseEvent(QTest::MousePress, w, qtButton(button), qtModifiers(modifiers), toQt(m_window, p));
}

// A drag is a plain move made between mouseDown and mouseUp; no button is passed here.
void EventScript::mouseDrag(Point p, uint64_t modifiers) { moveTo(p, modifiers); }

void EventScript::moveTo(Point p, uint64_t modifiers) {
    if (QWindow* w = handleOf(m_window))
        QTest::mouseEvent(QTest::MouseMove, w, Qt::NoButton, qtModifiers(modifiers), toQt(m_window, p));
}

void EventScript::mouseUp(Point p, uint64_t modifiers, Button button) {
    if (QWindow* w = handleOf(m_window))
        QTest::mouseEvent(QTest::MouseRelease, w, qtButton(button), qtModifiers(modifiers), toQt(m_window, p));
}

void EventScript::click(Point p, uint64_t modifiers) {
    mouseDown(p, modifiers);
    mouseUp(p, modifiers);
}

void EventScript::leave() {
    if (QWindow* w = handleOf(m_window)) {
        QEvent leave(QEvent::Leave);
        // Delivered at once, not posted, so the event can live on the stack.
        QGuiApplication::sendEvent(w, &leave);
        processEvents();
    }
}

void EventScript::wheel(Point p, double dx, double dy) {
    QWindow* w = handleOf(m_window);
    if (!w) return;
    const QPointF local = toQt(m_window, p);
    // Qt counts 120 per wheel notch, so dy = 1 is one notch and 0.5 gives 60. The pixel delta
    // stays empty, as with an ordinary mouse wheel.
    QWheelEvent ev(local, w->mapToGlobal(local), QPoint(), QPoint(int(dx * 120), int(dy * 120)), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QGuiApplication::sendEvent(w, &ev);
    processEvents();
}

namespace {

int qtKey(EventScript::Key k) {
    switch (k) {
    case EventScript::Key::Return: return Qt::Key_Return;
    case EventScript::Key::Enter: return Qt::Key_Enter;
    case EventScript::Key::Tab: return Qt::Key_Tab;
    case EventScript::Key::Escape: return Qt::Key_Escape;
    case EventScript::Key::Backspace: return Qt::Key_Backspace;
    case EventScript::Key::Delete: return Qt::Key_Delete;
    case EventScript::Key::Up: return Qt::Key_Up;
    case EventScript::Key::Down: return Qt::Key_Down;
    case EventScript::Key::Left: return Qt::Key_Left;
    case EventScript::Key::Right: return Qt::Key_Right;
    case EventScript::Key::Shift: return Qt::Key_Shift;
    case EventScript::Key::Option: return Qt::Key_Alt;
    case EventScript::Key::Command: return Qt::Key_Control;
    case EventScript::Key::Control: return Qt::Key_Meta;
    }
    return 0;
}

QString keyText(EventScript::Key k) {
    switch (k) {
    case EventScript::Key::Return: return QStringLiteral("\r");
    case EventScript::Key::Enter: return QStringLiteral("\r");
    case EventScript::Key::Tab: return QStringLiteral("\t");
    case EventScript::Key::Escape: return QString(QChar(0x1b));
    case EventScript::Key::Backspace: return QString(QChar(0x08));
    default: return {};
    }
}

int textKey(const QString& text) {
    if (text.isEmpty()) return 0;
    const QChar c = text.at(0);
    // Qt's letter keys are those of the capitals, so "a" and "A" both give Qt::Key_A. Only the
    // first character picks the key, while the event carries the whole text.
    if (c.isLetter() && c.unicode() < 128) return Qt::Key_A + (c.toUpper().unicode() - 'A');
    return c.toUpper().unicode();
}

void sendKey(Window& window, QEvent::Type type, int key, const QString& text, uint64_t modifiers) {
    QWidget* w = window.impl().widget;
    QWindow* handle = w ? w->windowHandle() : nullptr;
    if (!handle) return;
    // The modifiers are just those passed in: pressing Key::Shift does not add Shift to later
    // events, so the caller gives ShiftKeyMask with each one.
    QKeyEvent ev(type, key, qtModifiers(modifiers), text);
    QGuiApplication::sendEvent(handle, &ev);
    processEvents();
}

}  // namespace

void EventScript::keyDown(const std::string& text, uint64_t modifiers) {
    const QString t = QString::fromStdString(text);
    sendKey(m_window, QEvent::KeyPress, textKey(t), t, modifiers);
}

void EventScript::keyUp(const std::string& text, uint64_t modifiers) {
    const QString t = QString::fromStdString(text);
    sendKey(m_window, QEvent::KeyRelease, textKey(t), t, modifiers);
}

void EventScript::typeKey(const std::string& text, uint64_t modifiers) {
    keyDown(text, modifiers);
    keyUp(text, modifiers);
}

void EventScript::keyDown(Key key, uint64_t modifiers) {
    sendKey(m_window, QEvent::KeyPress, qtKey(key), keyText(key), modifiers);
}

void EventScript::keyUp(Key key, uint64_t modifiers) {
    sendKey(m_window, QEvent::KeyRelease, qtKey(key), keyText(key), modifiers);
}

void EventScript::typeKey(Key key, uint64_t modifiers) {
    // Press and release each run the pending events, so whatever the press sets off can happen
    // before the release is sent.
    keyDown(key, modifiers);
    keyUp(key, modifiers);
}

}  // namespace zarn::kit::test
