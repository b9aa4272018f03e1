// Window controllers.
#include "platform/appshell/WindowController.h"

#include "platform/appkit/views/NibRegistry.h"
#include "platform/appshell/Document.h"
#include "platform/foundation/Log.h"

#include <unordered_map>

namespace zarn::kit {

namespace {
// Main thread only: which controller each window has.
std::unordered_map<const Window*, WindowController*>& controllers() {
    // Never deleted, so controllers destroyed during process exit still find a valid map.
    static auto* map = new std::unordered_map<const Window*, WindowController*>();
    return *map;
}
}  // namespace

WindowController::WindowController(std::string windowNibName) : m_nibName(std::move(windowNibName)) {}

WindowController::WindowController(std::shared_ptr<Window> window) {
    // Marks loading as done, so window() never runs a nib here, even after the window is set to
    // null.
    m_loadTried = true;
    setWindow(std::move(window));
}

namespace {
// Another controller may have taken the window over since; the entry and the delegate are cleared
// only if they are still this controller's.
void forget(Window& window, WindowController* controller) {
    auto it = controllers().find(&window);
    if (it != controllers().end() && it->second == controller) controllers().erase(it);
    if (window.delegate() == controller) window.setDelegate(nullptr);
}
}  // namespace

WindowController::~WindowController() {
    if (m_window) forget(*m_window, this);
}

// Loads on first use and only once: a failed load is not retried, and a call made during loading
// returns the window as it stands, possibly null.
const std::shared_ptr<Window>& WindowController::window() {
    if (!m_window && !m_loadTried && !m_loading) {
        m_loadTried = true;
        m_loading = true;
        // Holds this controller while its nib runs, whatever the nib's objects do to it.
        std::shared_ptr<Object> self;
        // shared_from_this() would throw for a controller that no shared_ptr owns, hence the
        // check.
        if (!weak_from_this().expired()) self = shared_from_this();
        windowWillLoad();
        loadWindow();
        m_loading = false;
        if (m_window)
            windowDidLoad();
        else
            Log::line("The window controller of \"" + m_nibName + "\" has no window: its nib gave none");
    }
    return m_window;
}

// The latest controller wins the map entry, while a window that already has a delegate keeps it.
void WindowController::setWindow(std::shared_ptr<Window> window) {
    if (window == m_window) return;
    if (m_window) forget(*m_window, this);
    m_window = std::move(window);
    if (!m_window) return;
    controllers()[m_window.get()] = this;
    if (!m_window->delegate()) m_window->setDelegate(this);
}

std::shared_ptr<Object> WindowController::nextActionTarget() const {
    // With no document, or one that is not an Object, the cast gives null and so does this method.
    auto* object = dynamic_cast<Object*>(m_document);
    return object ? object->weak_from_this().lock() : nullptr;
}

void WindowController::loadWindow() {
    if (!m_nibName.empty()) (void)NibRegistry::load(m_nibName, *this, &m_nibObjects);
}

void WindowController::showWindow() {
    // Goes through window() and so may load the nib, whereas close() leaves an unloaded window
    // alone.
    if (const std::shared_ptr<Window>& w = window()) w->makeKeyAndOrderFront();
}

void WindowController::close() {
    if (m_window) m_window->close();
}

WindowController* WindowController::controllerOfWindow(const Window* window) {
    const auto it = controllers().find(window);
    return it == controllers().end() ? nullptr : it->second;
}

}  // namespace zarn::kit
