// A controller of one window: loads it from its nib the first time it is asked for (then
// windowDidLoad), or at once when made with makeLoaded; shows and closes it; belongs to at most one
// document at a time. It becomes its window's delegate (unless the window has one), so the
// application's action chain goes window -> controller -> document. Made with std::make_shared;
// main thread only.
#pragma once

#include "platform/appkit/views/Responder.h"
#include "platform/appkit/views/Window.h"
#include "platform/appshell/Application.h"
#include "platform/appshell/Document.h"

#include <memory>
#include <string>
#include <vector>

namespace zarn::kit {

class WindowController : public Responder,
                         public WindowDelegate,
                         public ActionChainLink,
                         public DocumentWindowController {
public:
    // The window comes from the nib `windowNibName`, whose builder gives it with setWindow.
    explicit WindowController(std::string windowNibName = {});
    // A controller of a window made in code (nothing to load).
    explicit WindowController(std::shared_ptr<Window> window);
    ~WindowController() override;
    WindowController(const WindowController&) = delete;
    WindowController& operator=(const WindowController&) = delete;

    // Makes a T from `args` and loads its window at once, so its outlets are connected when it
    // returns. Null when the window cannot be loaded (logged).
    template <typename T, typename... Args>
    static std::shared_ptr<T> makeLoaded(Args&&... args) {
        auto controller = std::make_shared<T>(std::forward<Args>(args)...);
        if (!controller->window()) return nullptr;
        return controller;
    }

    const std::string& windowNibName() const { return m_nibName; }
    // The window; the first call loads it: windowWillLoad, loadWindow (the nib's builder, then
    // awakeFromNib on what it made and on this controller), windowDidLoad. A nib that cannot be
    // loaded, or that gives no window, is tried once: null from then on, with a log line.
    const std::shared_ptr<Window>& window();
    bool isWindowLoaded() const { return m_window != nullptr; }
    void setWindow(std::shared_ptr<Window> window);

    // Runs the nib's builder for this controller. Subclasses that make their window in code
    // override it (and call setWindow).
    virtual void loadWindow();
    virtual void windowWillLoad() {}
    virtual void windowDidLoad() {}

    // The document the controller works for; not retained (the document holds its controllers
    // and takes itself back when it closes or goes away).
    Document* document() const override { return m_document; }
    // The document calls it when it adds or removes the controller; overrides run their own
    // set-up after calling this one.
    void setDocument(Document* document) override { m_document = document; }

    // Loads the window, brings it forward and makes it key.
    void showWindow() override;
    // Closes the window when it is loaded (it is not loaded for that).
    void close() override;

    // The action chain's next stop: the document, when it is an Object.
    std::shared_ptr<Object> nextActionTarget() const override;

    // The objects the nib made, kept alive with the controller.
    const std::vector<std::shared_ptr<Object>>& nibObjects() const { return m_nibObjects; }

    // The controller whose window `window` is (null when none): where the menus' search for an
    // action or a validation goes after the window, before the document.
    static WindowController* controllerOfWindow(const Window* window);

private:
    std::string m_nibName;
    std::shared_ptr<Window> m_window;
    std::vector<std::shared_ptr<Object>> m_nibObjects;
    Document* m_document = nullptr;
    bool m_loadTried = false;
    bool m_loading = false;
};

}  // namespace zarn::kit
