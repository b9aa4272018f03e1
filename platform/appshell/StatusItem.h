// The application's item in the desktop's status area: an image and a menu. Where the desktop
// has no such area (or no toolkit backend is installed) the item is inert and says so once.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace zarn::kit {

class Menu;
class MenuItem;
class StatusItem;

// What shows a status item: the toolkit's tray icon in the applications, a fake in tests.
class StatusItemBackend {
public:
    virtual ~StatusItemBackend() = default;
    // Whether the desktop has a status area now.
    virtual bool isAvailable() const = 0;
    // Shows the item, or updates it after a change of its image, tool tip or menu.
    virtual void show(StatusItem& item) = 0;
    virtual void hide() = 0;
};

// Main thread only.
class StatusItem {
public:
    static constexpr const char* kDefaultImageName = "StatusIcon";
    using BackendFactory = std::function<std::unique_ptr<StatusItemBackend>()>;

    // What later status items are shown through (null: none, every item inert).
    static void setBackendFactory(BackendFactory factory);

    StatusItem();
    ~StatusItem();  // hides it
    StatusItem(const StatusItem&) = delete;
    StatusItem& operator=(const StatusItem&) = delete;

    const std::string& imageName() const { return m_imageName; }
    void setImageName(std::string name);
    const std::string& toolTip() const { return m_toolTip; }
    void setToolTip(std::string text);
    // The menu shown on a click (validated before it shows); may be empty or null.
    const std::shared_ptr<Menu>& menu() const { return m_menu; }
    void setMenu(std::shared_ptr<Menu> menu);

    // Shows the item where a status area exists: true. Otherwise the item stays inert, with one
    // log line the first time: false.
    bool show();
    void hide();
    bool isShown() const { return m_shown; }

    // Runs when the user chooses an item of the menu (the application sends its action on).
    void setActionHandler(std::function<void(MenuItem&)> handler) { m_actionHandler = std::move(handler); }
    // The backend calls it for the chosen item; an exception of the handler is logged and dropped.
    void performItem(MenuItem& item);

private:
    void update();

    std::unique_ptr<StatusItemBackend> m_backend;
    std::string m_imageName = kDefaultImageName;
    std::string m_toolTip;
    std::shared_ptr<Menu> m_menu;
    std::function<void(MenuItem&)> m_actionHandler;
    bool m_shown = false;
    bool m_toldInert = false;
};

}  // namespace zarn::kit
