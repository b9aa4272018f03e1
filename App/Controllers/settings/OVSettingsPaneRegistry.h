// The panes of the Device Settings and System Setup rows, by slot: a slot is the row's property
// name of a pane ("tetrelTouchControls", "clocking", ...), and the registry makes the pane of a
// slot with the factory registered for it. The rows decide which slots a device gets and in which
// order; a model's panes plug in by registering their controllers here (registerBuiltInPanes
// lists them). A slot without a factory makes no pane.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "App/Controllers/shared/OVViewController.h"

struct OVSettingsPane {
    std::shared_ptr<OVViewController> controller;
    // Hands the pane its device model (nil clears it).
    std::function<void(const std::shared_ptr<zarn::kit::Object>&)> setDevice;
};

class OVSettingsPaneRegistry {
public:
    using Factory = std::function<OVSettingsPane()>;

    // Replaces the slot's factory (null removes it). Main thread.
    static void registerPane(const std::string& slot, Factory factory);
    // A controller class with `setDevice(const std::shared_ptr<Object>&)` and a nib of its own.
    template <class T>
    static void registerController(const std::string& slot) {
        registerPane(slot, [] {
            auto c = OVViewController::create<T>();
            std::weak_ptr<T> weak = c;
            return OVSettingsPane{c, [weak](const std::shared_ptr<zarn::kit::Object>& device) {
                                      if (auto pane = weak.lock()) pane->setDevice(device);
                                  }};
        });
    }
    // The slot's new pane, or nullopt when no factory is registered for it.
    static std::optional<OVSettingsPane> make(const std::string& slot);
    static bool hasFactory(const std::string& slot);
    // Tests: back to the built-in panes only.
    static void resetForTesting();

private:
    static std::map<std::string, Factory>& factories();
    static void registerBuiltInPanes();
};
