// The base of the panel's view controllers: a controller loads its view from the nib named after
// its class without "Controller" when it is made, binds its controls in setBindings, undoes every
// binding in clearBindings, and reset tears it down to an unbound controller that hears no notice.
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/views/ViewController.h"
#include "platform/foundation/NotificationCenter.h"

class OVViewController : public zarn::kit::ViewController {
public:
    OVViewController() = default;
    // Runs the base's reset: the notices it observes end. (Bindings end with their targets.)
    ~OVViewController() override;

    // Makes a T, loads its nib (T::kNibName) and touches the view, so its outlets are set before
    // anything else reaches it.
    template <typename T, typename... Args>
    static std::shared_ptr<T> create(Args&&... args) {
        registerNibs();
        return zarn::kit::ViewController::create<T>(T::kNibName, std::forward<Args>(args)...);
    }

    virtual void setBindings() {}
    virtual void clearBindings() {}
    // clearBindings, then stops observing every notice observed through observe().
    virtual void reset();

    // Observes a notice of the default centre until reset (object Nil: any object).
    void observe(std::string name, const zarn::kit::Value& object, zarn::kit::NotificationCenter::Handler handler);
    size_t observedNoticeCount() const { return m_tokens.size(); }

    // Registers the builders of the controllers' nibs (once per process); defined above the parts
    // (OVControllerNibRegistry.cpp), as it names them all.
    static void registerNibs();

private:
    std::vector<zarn::kit::ObservationToken> m_tokens;
};
