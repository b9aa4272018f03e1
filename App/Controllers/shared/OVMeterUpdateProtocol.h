// What the main window's meter poll asks of the meter tabs (Input, Output, Mixer) and of their
// rows: the tab forwards updateMeters to its rows, each row takes its channels' peak values and over
// flags by index and redraws its meter views. Main thread only.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/foundation/Object.h"

class OVMeterUpdateProtocol {
public:
    virtual ~OVMeterUpdateProtocol() = default;
    virtual void updateMeters() = 0;
};

// A strip of a meter row: the row hands every strip it holds the hold modes, the poll's redraw
// and the clearing of the peaks; which meters those reach is the strip's own business.
class OVMeteredStrip {
public:
    virtual ~OVMeteredStrip() = default;
    // Hold modes: 0 off, 1 two seconds, 2 until cleared.
    virtual void setMeterPeakHold(long mode) = 0;
    virtual void setMeterOverHold(long mode) = 0;
    virtual void updateMeter() = 0;
    virtual void clearMeterPeaks() = 0;
};

// A row of a meter tab. An index past the row's meters is ignored by the row.
class OVMeterRowProtocol : public OVMeterUpdateProtocol {
public:
    virtual std::shared_ptr<zarn::kit::Object> getDevice() const = 0;
    // Mixer rows: the row's mixer model (null when none was given).
    virtual std::shared_ptr<zarn::kit::Object> getMixer() const { return nullptr; }

    virtual void recallPeakLevelAtIndex(size_t index) = 0;
    virtual void setAnalogMeterValue(float level, size_t index) = 0;
    virtual void setAnalogMeterOver(bool over, size_t index) = 0;
    virtual void setDigitalMeterValue(float left, float right, size_t pair) = 0;
    virtual void setDigitalMeterOver(bool left, bool right, size_t pair) = 0;

    // Mixer rows only (index 0 left, 1 right).
    virtual void recallSoftwareReturnFallbackAtIndex(size_t) {}
    virtual void setSoftwareReturnMeterValue(float, size_t) {}
    virtual void setSoftwareReturnMeterOver(bool, size_t) {}
    virtual void recallMasterFaderPeakLevelAtIndex(size_t) {}
    virtual void setMasterMeterValue(float, size_t) {}
    virtual void setMasterMeterOver(bool, size_t) {}

    // Hold modes: 0 off, 1 two seconds, 2 until cleared.
    virtual void setMeterPeakHold(int mode) = 0;
    virtual void setMeterOverHold(int mode) = 0;
};
