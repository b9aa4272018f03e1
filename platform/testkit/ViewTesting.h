// Rendering views and windows to images, probing them by view coordinates, and scripted input
// through the windows' toolkit windows at kit window coordinates (tests only; no Qt here).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/appkit/graphics/Geometry.h"
#include "platform/appkit/graphics/Image.h"
#include "platform/appkit/views/ScrollView.h"
#include "platform/appkit/views/View.h"
#include "platform/appkit/views/Window.h"
#include "platform/testkit/PixelProbe.h"

namespace zarn::kit::test {

// The view as drawn, subviews included, one pixel per point (its widget's grab). A view without
// a window is drawn inside a test window for the occasion.
Image renderToImage(View& view);
// The window's content as drawn (background included).
Image renderToImage(Window& window);
// The pixels of the window's back buffer as its last paint left them (what the window system is
// shown), in the buffer's own format converted to premultiplied ARGB; null when the window has
// none or it is not an image in memory.
Image windowBackBuffer(Window& window);
// Draws the window and handles events until it has a back buffer in memory (the toolkit paints
// into one once the window system has shown the window), up to `limit`; false when it has none.
bool waitForBackBuffer(Window& window, std::chrono::milliseconds limit = std::chrono::seconds(30));
// A probe of renderToImage(view) reading by the view's own coordinates.
PixelProbe probeView(View& view);
// A probe of the window reading by window coordinates (y-up).
PixelProbe probeWindow(Window& window);

// The whole primary screen as shown (windowed tests under a display server).
Image grabScreen();
// The text of the tool tip on screen ("" when none shows).
std::string shownToolTip();

// What the window system does to a window: a resize keeping the top-left corner, a close from
// the title bar's button.
void resizeFromToolkit(Window& window, int width, int height);
void closeFromToolkit(Window& window);
// The toolkit flags a window carries, as these bits.
enum : unsigned {
    kFlagFrameless = 1,
    kFlagStaysOnTop = 2,
    kFlagNoFocus = 4,
    kFlagTransparentForInput = 8,
    kFlagToolTip = 16,
    kFlagTranslucent = 32,
};
unsigned toolkitWindowFlags(Window& window);

// The widget rectangle of a view relative to its window's widget (Qt pixels, y down): what the
// toolkit really shows, to compare with the kit's conversions.
struct WidgetBox {
    int x = 0, y = 0, width = 0, height = 0;
};
WidgetBox widgetBoxInWindow(const View& view);
// A point of the view (its coordinates) mapped by the toolkit to the window widget's pixels, with
// fractions (through the view's own transform, then the widget offsets).
Point toolkitPointInWindow(const View& view, Point p);

// Where a scroll view's bar lies in its window, as the toolkit shows it (kit window coordinates,
// y-up); empty when the bar is not shown.
Rect scrollerFrameInWindow(const ScrollView& scrollView, bool horizontal);

// Input as a user gives it: events go to the window's toolkit window, so hit testing, the press
// grab and enter/leave run as with real input. Points are kit window coordinates (y-up), rounded
// to whole pixels; modifiers are the kit's flags. The window is shown (and made key) first.
class EventScript {
public:
    enum class Button { Left, Right, Other };
    explicit EventScript(Window& window);

    void mouseDown(Point p, uint64_t modifiers = 0, Button button = Button::Left);
    void mouseDrag(Point p, uint64_t modifiers = 0);
    void mouseUp(Point p, uint64_t modifiers = 0, Button button = Button::Left);
    void click(Point p, uint64_t modifiers = 0);
    // A pointer move (with a button held when a press is under way).
    void moveTo(Point p, uint64_t modifiers = 0);
    // The pointer leaves the window.
    void leave();
    // Wheel steps at p: positive dy away from the user (up), positive dx to the left.
    void wheel(Point p, double dx, double dy);
    // Keys: a typed character (its text, e.g. "a", "A" with shift) or a special key.
    enum class Key { Return, Enter, Tab, Escape, Backspace, Delete, Up, Down, Left, Right, Shift, Option, Command, Control };
    void keyDown(const std::string& text, uint64_t modifiers = 0);
    void keyUp(const std::string& text, uint64_t modifiers = 0);
    void typeKey(const std::string& text, uint64_t modifiers = 0);
    void keyDown(Key key, uint64_t modifiers = 0);
    void keyUp(Key key, uint64_t modifiers = 0);
    void typeKey(Key key, uint64_t modifiers = 0);

private:
    Window& m_window;
};

}  // namespace zarn::kit::test
