// The vertical trim slider of the analog input and output rows: the fader with its own knob
// bitmap and no Option-click reset.
#pragma once

#include "App/controls/OVFaderControl.h"

class OVTrimCell : public OVFaderCell {
public:
    OVTrimCell();
    // A trim keeps where the drag put it, Option or not (the reset value is kept, never applied).
    void stopTracking(zarn::kit::Point, zarn::kit::Point, zarn::kit::View&, bool) override {}
};

class OVTrimControl : public OVFaderControl {
public:
    using OVFaderControl::OVFaderControl;

protected:
    std::shared_ptr<zarn::kit::Cell> makeCell() const override { return std::make_shared<OVTrimCell>(); }
    std::shared_ptr<OVFaderCell> makeReplacementCell() const override { return std::make_shared<OVTrimCell>(); }
};
