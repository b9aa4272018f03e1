// Pops a menu up and waits for the user's choice (a QMenu behind it; nested loop, so timers and
// the main queue keep running while it shows).
#pragma once

#include "platform/appkit/controls/Menu.h"
#include "platform/appkit/graphics/Geometry.h"

#include <memory>

namespace zarn::kit {

// Validates `menu`, shows it with `positioned` (may be null) at `screenLocation` (screen
// coordinates, y up from the primary screen's bottom-left) and returns the chosen item, or null
// when the menu was cancelled.
std::shared_ptr<MenuItem> popUpMenu(Menu& menu, const MenuItem* positioned, Point screenLocation);

}  // namespace zarn::kit
