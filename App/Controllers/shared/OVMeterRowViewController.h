// The base of the meter tabs' rows (Input, Output, Mixer): the row keeps its device and the hold
// modes its strips start with (its system's), and passes what the poll and the hold notices ask to
// every strip it holds: the hold modes, the redraw and the clearing of the peaks. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "App/Controllers/shared/OVMeterUpdateProtocol.h"
#include "App/Controllers/shared/OVViewController.h"
#include "App/Model/OVAudioDeviceModel.h"

class OVMeterRowViewController : public OVViewController, public OVMeterRowProtocol {
public:
    std::shared_ptr<zarn::kit::Object> getDevice() const override { return m_device.lock(); }
    void updateMeters() override;
    void setMeterPeakHold(int mode) override;
    void setMeterOverHold(int mode) override;
    void clearMeterPeaks();
    // The row's header in the anchor column (null before the row is built).
    virtual std::shared_ptr<zarn::kit::View> anchorView() const = 0;

protected:
    // Keeps the device (not retained).
    void setRowDevice(const std::shared_ptr<OVAudioDeviceModel>& device) { m_device = device; }
    std::shared_ptr<OVAudioDeviceModel> rowDevice() const { return m_device.lock(); }
    // The hold modes of the device's system (peak off and over two seconds when it has none), for
    // the strips made from now on.
    void takeSystemHoldModes(const OVAudioDeviceModel& device);
    // A strip of the row: it gets the row's hold modes now and every later one.
    void addMeteredStrip(std::shared_ptr<OVMeteredStrip> strip);
    // Whether the strip of input `index` goes into the row: the second Marquel's tenth input has a
    // strip but no place.
    static bool placesInputStrip(const OVAudioDeviceModel& device, size_t index);

private:
    zarn::kit::WeakRef<OVAudioDeviceModel> m_device;
    std::vector<std::shared_ptr<OVMeteredStrip>> m_metered;
    int m_peakHold = 0;
    int m_overHold = 1;
};
