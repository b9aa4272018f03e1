/*
 * The row stores two hold modes and relays each mode change, redraw or peak clearing to its strips
 * in the order they were added. A strip receives the stored modes as it joins, so
 * takeSystemHoldModes belongs before addMeteredStrip: it changes only the stored numbers and does
 * not touch strips already held.
 */
#include "App/Controllers/shared/OVMeterRowViewController.h"

using namespace zarn::kit;

void OVMeterRowViewController::updateMeters() {
    for (const auto& s : m_metered) s->updateMeter();
}

void OVMeterRowViewController::setMeterPeakHold(int mode) {
    m_peakHold = mode;
    for (const auto& s : m_metered) s->setMeterPeakHold(mode);
}

void OVMeterRowViewController::setMeterOverHold(int mode) {
    m_overHold = mode;
    for (const auto& s : m_metered) s->setMeterOverHold(mode);
}

void OVMeterRowViewController::clearMeterPeaks() {
    for (const auto& s : m_metered) s->clearMeterPeaks();
}

void OVMeterRowViewController::takeSystemHoldModes(const OVAudioDeviceModel& device) {
    auto system = device.systemDevice();
    // Without a system the row keeps the modes it had, which are 0 and 1 on a fresh row.
    if (!system) return;
    const Value peak = system->valueForKey("peakHoldMode"), over = system->valueForKey("oversHoldMode");
    m_peakHold = peak.isNilOrNull() ? 0 : peak.intValue();
    m_overHold = over.isNilOrNull() ? 1 : over.intValue();
}

void OVMeterRowViewController::addMeteredStrip(std::shared_ptr<OVMeteredStrip> strip) {
    if (!strip) return;
    strip->setMeterPeakHold(m_peakHold);
    strip->setMeterOverHold(m_overHold);
    m_metered.push_back(std::move(strip));
}

bool OVMeterRowViewController::placesInputStrip(const OVAudioDeviceModel& device, size_t index) {
    return !(index == 9 && device.modelUID() == "OrvaneThunderboltDevice:Marquel2");
}
