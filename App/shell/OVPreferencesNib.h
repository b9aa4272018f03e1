// The preferences window of the main interface: three check boxes whose actions go to the
// application delegate's action target.
#pragma once

#include <memory>

#include "platform/appkit/controls/Button.h"
#include "platform/appkit/views/Window.h"

struct OVPreferencesNib {
    std::shared_ptr<zarn::kit::Window> window;
    std::shared_ptr<zarn::kit::Button> openMostRecentConfigurationFilePrefButton;
    std::shared_ptr<zarn::kit::Button> autoLaunchBrevantPrefButton;
    std::shared_ptr<zarn::kit::Button> enablePopUpPrefButton;

    // Builds the hidden window; every box starts on, as the interface has it.
    static OVPreferencesNib load(const std::shared_ptr<zarn::kit::Object>& target);
};
