#include "App/Controllers/shared/OVViewController.h"

using namespace zarn::kit;

void registerControllerNibs();  // OVControllerNibs.cpp
void registerRoutingNibs();     // OVRoutingNibs.cpp
void registerInputNibs();       // OVInputNibs.cpp
void registerMixerNibs();       // OVMixerNibs.cpp
void registerOutputNibs();      // OVOutputNibs.cpp
void registerPeripheralNibs();  // OVPeripheralNibs.cpp
void registerSettingsNibs();    // OVSettingsNibs.cpp

OVViewController::~OVViewController() { OVViewController::reset(); }

void OVViewController::reset() {
    clearBindings();
    NotificationCenter::defaultCenter().removeObserver(this);
    m_tokens.clear();
}

void OVViewController::observe(std::string name, const Value& object, NotificationCenter::Handler handler) {
    m_tokens.push_back(NotificationCenter::defaultCenter().addObserver(std::move(name), object, std::move(handler), this));
}

void OVViewController::registerNibs() {
    static const bool done = (registerControllerNibs(), registerRoutingNibs(), registerInputNibs(), registerMixerNibs(),
                              registerOutputNibs(), registerPeripheralNibs(), registerSettingsNibs(), true);
    (void)done;
}
