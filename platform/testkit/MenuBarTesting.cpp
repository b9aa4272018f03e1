/*
 * Reads and drives a window's QMenuBar and the popup opened from it, using synthetic Qt input.
 * openMenuBarMenu leaves its menu as the application's active popup, and the functions on shown
 * menus find it there, so a menu has to be open before they are of use. The key, title and close
 * helpers work on the widget's QWindow instead, and do nothing or return an empty string while it
 * has none.
 */
#include "platform/testkit/MenuBarTesting.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QWindow>

#include "platform/appkit/qt/WindowImpl.h"
#include "platform/appkit/views/Event.h"
#include "platform/testkit/TestEnvironment.h"

namespace zarn::kit::test {

namespace {

// Looks at direct children only, so a bar nested deeper in the window's content is not taken for
// the window's own.
QMenuBar* barOf(Window& window) {
    QWidget* w = window.impl().widget;
    return w ? w->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// Gives the text as a user reads it. "Save && &Exit" has its pair parked as \x01, loses the single
// mark, then gets the pair back as one ampersand: "Save & Exit".
QString plain(QString text) {
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

QMenu* openMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

// The kit's Command becomes Qt's Control and the kit's Control becomes Meta, so Command with "r"
// arrives as Ctrl+R.
Qt::KeyboardModifiers qtModifiers(uint64_t m) {
    Qt::KeyboardModifiers out;
    if (m & ShiftKeyMask) out |= Qt::ShiftModifier;
    if (m & CommandKeyMask) out |= Qt::ControlModifier;
    if (m & AlternateKeyMask) out |= Qt::AltModifier;
    if (m & ControlKeyMask) out |= Qt::MetaModifier;
    return out;
}

}  // namespace

std::vector<std::string> menuBarTitles(Window& window) {
    std::vector<std::string> out;
    if (QMenuBar* bar = barOf(window))
        for (QAction* a : bar->actions()) out.push_back(plain(a->text()).toStdString());
    return out;
}

int menuBarHeight(Window& window) {
    QMenuBar* bar = barOf(window);
    return bar ? bar->height() : 0;
}

bool openMenuBarMenu(Window& window, const std::string& title) {
    QMenuBar* bar = barOf(window);
    if (!bar) return false;
    for (QAction* a : bar->actions()) {
        if (plain(a->text()).toStdString() != title || !a->menu()) continue;
        // The bar may rebuild its entries on the press: look for the menu by its title after.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(a).center());
        // Comparing titles keeps another popup from ending the wait; on a timeout the result is
        // false.
        return pumpUntil([&title] {
            QMenu* open = openMenu();
            return open && plain(open->title()).toStdString() == title;
        });
    }
    return false;
}

std::vector<ShownMenuItem> shownMenuItems() {
    std::vector<ShownMenuItem> out;
    QMenu* menu = openMenu();
    if (!menu) return out;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        out.push_back({plain(a->text()).toStdString(), a->isEnabled(), a->isChecked(),
                       a->shortcut().toString(QKeySequence::PortableText).toStdString()});
    }
    return out;
}

void closeShownMenu() {
    // Closing one popup can leave another active, such as a submenu's parent, so this repeats.
    // Five rounds bound it if a menu keeps coming back.
    for (int i = 0; i < 5; ++i) {
        QMenu* menu = openMenu();
        if (!menu) return;
        menu->close();
        processEvents();
    }
}

bool clickShownMenuItem(const std::string& title) {
    QMenu* menu = openMenu();
    if (!menu) return false;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator() || plain(a->text()).toStdString() != title) continue;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        processEvents();
        return true;
    }
    return false;
}

void typeKeyThroughSystem(Window& window, const std::string& key, uint64_t modifiers) {
    QWidget* w = window.impl().widget;
    QWindow* handle = w ? w->windowHandle() : nullptr;
    if (!handle || key.empty()) return;
    const char c = key[0];
    // Qt's codes for letter keys equal the uppercase character: "r" becomes 'R', which is
    // Qt::Key_R. Escape and Return have codes unlike their characters and are replaced below.
    const QChar qc = QChar::fromLatin1(c).toUpper();
    Qt::Key k = static_cast<Qt::Key>(qc.unicode());
    if (c == '\x1b') k = Qt::Key_Escape;
    if (c == '\r') k = Qt::Key_Return;
    QTest::keyClick(handle, k, qtModifiers(modifiers));
    processEvents();
}

std::string shownWindowTitle(Window& window) {
    QWidget* w = window.impl().widget;
    QWindow* handle = w ? w->windowHandle() : nullptr;
    return handle ? handle->title().toStdString() : std::string();
}

void closeThroughSystem(Window& window) {
    QWidget* w = window.impl().widget;
    QWindow* handle = w ? w->windowHandle() : nullptr;
    if (!handle) return;
    handle->close();
    processEvents();
}

}  // namespace zarn::kit::test
