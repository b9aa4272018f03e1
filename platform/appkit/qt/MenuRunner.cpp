// The QMenu behind every kit menu.
#include "platform/appkit/qt/MenuRunner.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QFont>
#include <QMenu>

#include <cmath>
#include <map>

#include "platform/appkit/controls/Menu.h"
#include "platform/appkit/controls/MenuPopUp.h"

namespace zarn::kit::qt {

namespace {

using ActionMap = std::map<const QAction*, std::shared_ptr<MenuItem>>;

QString menuText(const std::string& title) {
    // A literal '&' must not become a mnemonic.
    return QString::fromStdString(title).replace(QLatin1Char('&'), QLatin1String("&&"));
}

// Adds the visible items of the menu and records the action of each one that is not a separator,
// recursing into submenus. The reference `at` is passed down the recursion and receives the action
// of `positioned` at whatever depth it is found.
void fill(QMenu& qmenu, const Menu& menu, ActionMap& actions, const MenuItem* positioned, QAction*& at) {
    for (const auto& item : menu.items()) {
        if (item->isHidden()) continue;
        if (item->isSeparatorItem()) {
            qmenu.addSeparator();
            continue;
        }
        QAction* action = nullptr;
        if (item->submenu()) {
            // The parent deletes the submenu, since addMenu() takes no ownership. The font is set
            // by hand because a QMenu is a window and does not inherit it.
            auto* sub = new QMenu(menuText(item->title()), &qmenu);
            sub->setFont(qmenu.font());
            fill(*sub, *item->submenu(), actions, positioned, at);
            action = qmenu.addMenu(sub);
        } else {
            action = qmenu.addAction(menuText(item->title()));
        }
        action->setData(QVariant::fromValue<qlonglong>(item->tag()));
        action->setEnabled(item->isEnabled());
        // A state that is neither Off nor On shows as checkable but unchecked.
        if (item->state() != MenuItem::Off) {
            action->setCheckable(true);
            action->setChecked(item->state() == MenuItem::On);
        }
        actions[action] = item;
        if (item.get() == positioned) at = action;
    }
}

}  // namespace

std::shared_ptr<MenuItem> runMenu(Menu& menu, const QPoint& globalPos, const MenuItem* positioned, QWidget* parent,
                                  const QFont* font) {
    // Runs before fill(), which reads the items' state and enabled flags just once.
    menu.update();
    QMenu qmenu(parent);
    qmenu.setTitle(menuText(menu.title()));
    if (font) qmenu.setFont(*font);
    // The map holds shared pointers, so the chosen item stays alive even if the menu model changes
    // while exec() runs its nested loop.
    ActionMap actions;
    QAction* at = nullptr;
    fill(qmenu, menu, actions, positioned, at);
    // Only a top-level item can sit under the pointer.
    if (at && !qmenu.actions().contains(at)) at = nullptr;
    QAction* chosen = qmenu.exec(globalPos, at);
    if (!chosen) return nullptr;
    auto it = actions.find(chosen);
    if (it == actions.end() || it->second->hasSubmenu()) return nullptr;
    return it->second;
}

}  // namespace zarn::kit::qt

namespace zarn::kit {

// Takes a point with y counted up from the bottom of the primary screen, while Qt counts down from
// the top: on a screen 1080 high, y 200 becomes 880.
std::shared_ptr<MenuItem> popUpMenu(Menu& menu, const MenuItem* positioned, Point screenLocation) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double screenHeight = screen ? screen->geometry().height() : 0;
    const QPoint at(static_cast<int>(std::lround(screenLocation.x)),
                    static_cast<int>(std::lround(screenHeight - screenLocation.y)));
    return qt::runMenu(menu, at, positioned);
}

}  // namespace zarn::kit
