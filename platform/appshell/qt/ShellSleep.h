// The applications' sleeps on the main thread: windows shown just before (a splash screen) are
// put on the screen and drawn first, so they stay visible while the main thread sleeps.
#pragma once

namespace zarn::kit::qt {

// On the main thread: lets the window system show and expose the visible windows (at most a
// fifth of a second, counted in the sleep, running no user input), draws them, then sleeps the
// rest. Elsewhere a plain sleep. applicationMain installs it as the Sleeper.
void sleepDrawingWindows(double seconds);

}  // namespace zarn::kit::qt
