// A QSystemTrayIcon per shown StatusItem; its QMenu is rebuilt from the kit menu, validated, each
// time it is about to show.
#include "platform/appshell/qt/StatusItemBackend.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <map>
#include <memory>

#include "platform/appkit/controls/Menu.h"
#include "platform/appkit/graphics/Image.h"
#include "platform/appkit/qt/ImageImpl.h"
#include "platform/appshell/StatusItem.h"

namespace zarn::kit::qt {
namespace {

// Qt menus read a single & as a shortcut mark. Doubled, "Save & Quit" becomes "Save && Quit" and
// is displayed as written.
QString menuText(const std::string& title) { return QString::fromStdString(title).replace(QLatin1Char('&'), QLatin1String("&&")); }

class TrayBackend final : public StatusItemBackend {
public:
    ~TrayBackend() override { hide(); }

    bool isAvailable() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }

    // The first call creates the tray icon and its menu; later calls refresh icon, tool tip and
    // entries. The connections keep a reference to the item, so it must outlive them, until hide()
    // or this backend's destruction.
    void show(StatusItem& item) override {
        if (!m_tray) {
            m_menu = std::make_unique<QMenu>();
            m_tray = std::make_unique<QSystemTrayIcon>();
            m_tray->setContextMenu(m_menu.get());
            QObject::connect(m_menu.get(), &QMenu::aboutToShow, m_menu.get(), [this, &item] { rebuild(item); });
        }
        const Image image = Image::named(item.imageName());
        m_tray->setIcon(image ? QIcon(QPixmap::fromImage(image.impl()->pixels)) : QIcon());
        m_tray->setToolTip(QString::fromStdString(item.toolTip()));
        rebuild(item);
        m_tray->show();
    }

    // The icon goes before the menu, because setContextMenu does not take ownership and the icon
    // still points to it.
    void hide() override {
        if (m_tray) m_tray->hide();
        m_tray.reset();
        m_submenus.clear();  // deleted with their parent
        m_menu.reset();
        m_items.clear();
    }

private:
    void rebuild(StatusItem& item) {
        m_menu->clear();
        // QMenu::clear() removes the actions but leaves the submenus, which are children of the
        // menu, so they would pile up with each rebuild. Deletion waits for the event loop.
        for (QMenu* sub : m_submenus) sub->deleteLater();
        m_submenus.clear();
        m_items.clear();
        if (const std::shared_ptr<Menu>& menu = item.menu()) {
            // Brings the item states up to date before fill() copies them into the actions.
            menu->update();
            fill(*m_menu, *menu, item);
        }
    }

    // Calls itself for submenus, recording nested menus and entries in the same two lists as the
    // top level. Hidden entries and separators are not recorded.
    void fill(QMenu& qmenu, const Menu& menu, StatusItem& owner) {
        for (const auto& entry : menu.items()) {
            if (entry->isHidden()) continue;
            if (entry->isSeparatorItem()) {
                qmenu.addSeparator();
                continue;
            }
            QAction* action = nullptr;
            if (entry->submenu()) {
                auto* sub = new QMenu(menuText(entry->title()), &qmenu);
                m_submenus.push_back(sub);
                fill(*sub, *entry->submenu(), owner);
                action = qmenu.addMenu(sub);
            } else {
                action = qmenu.addAction(menuText(entry->title()));
                // A weak reference leaves m_items as the owner on this side; an action whose entry
                // has gone does nothing.
                std::weak_ptr<MenuItem> weak = entry;
                QObject::connect(action, &QAction::triggered, &qmenu, [weak, &owner] {
                    if (const std::shared_ptr<MenuItem> chosen = weak.lock()) owner.performItem(*chosen);
                });
            }
            action->setEnabled(entry->isEnabled());
            // Any state but Off makes the action checkable, but only On ticks it.
            if (entry->state() != MenuItem::Off) {
                action->setCheckable(true);
                action->setChecked(entry->state() == MenuItem::On);
            }
            m_items.push_back(entry);
        }
    }

    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    std::vector<QMenu*> m_submenus;  // children of m_menu, dropped at each rebuild
    std::vector<std::shared_ptr<MenuItem>> m_items;  // what the shown actions stand for
};

}  // namespace

void installStatusItemBackend() {
    StatusItem::setBackendFactory([] { return std::make_unique<TrayBackend>(); });
}

}  // namespace zarn::kit::qt
