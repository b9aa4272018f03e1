// Image toggle buttons of the channel rows and output sections (phase, phantom power, filter,
// mute, solo, dim, sum): each draws one of three bitmaps named after its image, "N", "N_On" and
// "N_Disabled", stretched to its bounds. Also the insert selector's pop-up with its own cell.
#pragma once

#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/PopUpButton.h"

class OVStickyButton : public zarn::kit::Button {
public:
    using Button::Button;
    // The bitmap for the state, copied over the bounds; mixed draws nothing; a missing bitmap
    // leaves the button's ordinary drawing.
    void drawRect(const zarn::kit::Rect& dirtyRect) override;
    // Flipped while disabled.
    bool isFlipped() const override { return !isEnabled(); }
};

class myPopUpCell : public zarn::kit::PopUpButtonCell {
public:
    // Logs "Check" for every item validated, then answers as the pop-up cell does.
    bool validateMenuItem(zarn::kit::MenuItem& item) override;
};

class myPopUp : public zarn::kit::PopUpButton {
public:
    using PopUpButton::PopUpButton;

protected:
    std::shared_ptr<zarn::kit::Cell> makeCell() const override { return std::make_shared<myPopUpCell>(); }
};
