// Shows a menu model as a QMenu and waits for the user's choice (Qt side of the kit only).
#pragma once

#include <QPoint>

#include <memory>

class QWidget;
class QFont;

namespace zarn::kit {

class Menu;
class MenuItem;

namespace qt {

// Validates the menu, builds a QMenu from it (tags in the actions' data, check marks,
// separators, submenus) and runs it at `globalPos` with `positioned` (may be null) placed under
// the pointer. Timers and the main queue keep running meanwhile. Returns the chosen item, or
// null when the menu was cancelled.
std::shared_ptr<MenuItem> runMenu(Menu& menu, const QPoint& globalPos, const MenuItem* positioned,
                                  QWidget* parent = nullptr, const QFont* font = nullptr);

}  // namespace qt
}  // namespace zarn::kit
