// OverlayWindow of Overlay.h.
#include "platform/appshell/Overlay.h"

namespace zarn::kit {

// Halving the spare width leaves equal margins; on a screen narrower than kWidth the x turns
// negative and the window overhangs both edges by the same amount.
Rect OverlayWindow::frameForScreenWidth(double screenWidth) {
    return Rect{(screenWidth - kWidth) / 2, kBottom, kWidth, kHeight};
}

OverlayWindow::OverlayWindow() : Window(frameForScreenWidth(Window::screenFrame().width()), BorderlessWindowMask) {
    setBackgroundColor(Color::clear());
    setOpaque(false);
    setHasShadow(true);
    setLevel(WindowLevel::Status);
    setIgnoresMouseEvents(true);
    setAlphaValue(1.0);
}

}  // namespace zarn::kit
