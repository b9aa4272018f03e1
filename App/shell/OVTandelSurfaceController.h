// The control-surface bridge as the toolbar's surface controller: the device the toolbar's pop-up
// shows is the device the surfaces show. The panel installs the factory at start; each new
// toolbar then owns one bridge. Without the surface library the bridge builds and reads nothing.
// Main thread only.
#pragma once

#include <memory>

#include "App/Controllers/toolbar/OVPeripheralViewController.h"
#include "App/Tandel/OVTandelController.h"

class OVTandelSurfaceController : public OVPeripheralSurfaceController {
public:
    void setDevice(const std::shared_ptr<zarn::kit::Object>& device) override { m_controller.setDevice(device); }
    zarn::tandel::OVTandelController& controller() { return m_controller; }

    // The factory the panel gives the toolbar.
    static OVPeripheralViewController::SurfaceFactory factory() {
        return [] { return std::make_shared<OVTandelSurfaceController>(); };
    }

private:
    zarn::tandel::OVTandelController m_controller;
};
