// A controller owning one view loaded from an interface builder of the NibRegistry.
#pragma once

#include "platform/appkit/views/NibRegistry.h"

#include <memory>
#include <string>
#include <vector>

namespace zarn::kit {

class View;

class ViewController : public Object {
public:
    explicit ViewController(std::string nibName = {}) : m_nibName(std::move(nibName)) {}

    // Makes a T from `args` (it stores them: they are there while the nib builds), loads the nib
    // and wakes its objects; the views exist when it returns.
    template <typename T, typename... Args>
    static std::shared_ptr<T> create(std::string nibName, Args&&... args) {
        auto controller = std::make_shared<T>(std::forward<Args>(args)...);
        controller->m_nibName = std::move(nibName);
        controller->loadView();
        return controller;
    }

    const std::string& nibName() const { return m_nibName; }
    // Loads the nib first when it is not loaded yet.
    const std::shared_ptr<View>& view();
    void setView(std::shared_ptr<View> view) { m_view = std::move(view); }
    bool isViewLoaded() const { return m_loaded; }
    // Runs the nib's builder (it sets the view) and wakes what it made. Once.
    virtual void loadView();
    // The objects the nib made, kept alive with the controller.
    const std::vector<std::shared_ptr<Object>>& nibObjects() const { return m_nibObjects; }

private:
    std::string m_nibName;
    std::shared_ptr<View> m_view;
    std::vector<std::shared_ptr<Object>> m_nibObjects;
    bool m_loaded = false;
};

}  // namespace zarn::kit
