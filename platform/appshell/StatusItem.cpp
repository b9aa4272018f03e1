// StatusItem of StatusItem.h (the toolkit backend is in qt/).
#include "platform/appshell/StatusItem.h"

#include "platform/appkit/controls/Menu.h"
#include "platform/foundation/Log.h"

#include <exception>

namespace zarn::kit {
namespace {

// A local static is built on first use, so a factory can be set even during the start-up of other
// static objects.
StatusItem::BackendFactory& factorySlot() {
    static StatusItem::BackendFactory factory;
    return factory;
}

}  // namespace

// Affects only items constructed afterwards; existing ones keep the backend they got.
void StatusItem::setBackendFactory(BackendFactory factory) { factorySlot() = std::move(factory); }

StatusItem::StatusItem() {
    if (factorySlot()) m_backend = factorySlot()();
}

// Takes a shown item off its backend before the members that the backend was given access to are
// destroyed.
StatusItem::~StatusItem() { hide(); }

void StatusItem::setImageName(std::string name) {
    m_imageName = std::move(name);
    update();
}

void StatusItem::setToolTip(std::string text) {
    m_toolTip = std::move(text);
    update();
}

void StatusItem::setMenu(std::shared_ptr<Menu> menu) {
    m_menu = std::move(menu);
    update();
}

bool StatusItem::show() {
    if (m_shown) return true;
    // Availability is asked again on each call, so a later show() can succeed; the log line
    // appears only once per item.
    if (!m_backend || !m_backend->isAvailable()) {
        if (!m_toldInert) Log::line("No system tray available: the status item stays hidden");
        m_toldInert = true;
        return false;
    }
    m_shown = true;
    m_backend->show(*this);
    return true;
}

void StatusItem::hide() {
    if (!m_shown) return;
    m_shown = false;
    if (m_backend) m_backend->hide();
}

void StatusItem::update() {
    // The backend's show() also serves as refresh, so it must accept repeated calls. While hidden,
    // changes are only stored until show().
    if (m_shown && m_backend) m_backend->show(*this);
}

void StatusItem::performItem(MenuItem& item) {
    // The item's state is checked at the moment of the call, so one disabled since the menu was
    // opened does nothing.
    if (!m_actionHandler || item.isSeparatorItem() || item.hasSubmenu() || !item.isEnabled()) return;
    try {
        m_actionHandler(item);
    } catch (const std::exception& e) {
        Log::format("Status item action \"%s\" failed: %s", item.title().c_str(), e.what());
    } catch (...) {
        Log::format("Status item action \"%s\" failed", item.title().c_str());
    }
}

}  // namespace zarn::kit
