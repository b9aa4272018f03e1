// The trim's cell.
#include "App/controls/OVTrimControl.h"

OVTrimCell::OVTrimCell() { setVerticalKnobImage(zarn::kit::Image::named("Vertical_Trim_Knob")); }
