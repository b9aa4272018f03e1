// The nibs of every part of the window, registered once before the first controller loads its
// nib. The one file that knows all the parts: it sits above them, so that shared/ needs none.
#include "App/Controllers/shared/OVViewController.h"

void registerControllerNibs();  // shared/OVControllerNibs.cpp
void registerRoutingNibs();     // routing/OVRoutingNibs.cpp
void registerInputNibs();       // input/OVInputNibs.cpp
void registerMixerNibs();       // mixer/OVMixerNibs.cpp
void registerOutputNibs();      // output/OVOutputNibs.cpp
void registerPeripheralNibs();  // toolbar/OVPeripheralNibs.cpp
void registerSettingsNibs();    // settings/OVSettingsNibs.cpp

void OVViewController::registerNibs() {
    static const bool done = (registerControllerNibs(), registerRoutingNibs(), registerInputNibs(), registerMixerNibs(),
                              registerOutputNibs(), registerPeripheralNibs(), registerSettingsNibs(), true);
    (void)done;
}
