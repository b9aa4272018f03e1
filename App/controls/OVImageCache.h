// The meter artwork, loaded once for the whole application and lent to every meter view, so
// that meters redrawn many times a second never load or decode an image.
#pragma once

#include <array>
#include <string>

#include "platform/appkit/graphics/Image.h"

namespace zarn::kit {
class Bundle;
}

class OVImageCache {
public:
    static constexpr unsigned long kLEDCount = 32;

    // The one instance, made from the main bundle on first use. Any thread: two first callers
    // get the same instance. Never released.
    static OVImageCache& sharedImageCache();

    // Loads every image from `bundle` ("<name>.tiff"). A missing or undecodable image stays null
    // (meters then draw nothing for it); nothing loads when the bundle folder does not exist.
    explicit OVImageCache(const zarn::kit::Bundle& bundle);
    OVImageCache(const OVImageCache&) = delete;
    OVImageCache& operator=(const OVImageCache&) = delete;

    // Borrowed images (copies share the decoded pixels).
    const zarn::kit::Image& enabledMeter() const { return m_enabledMeter; }
    const zarn::kit::Image& disabledMeter() const { return m_disabledMeter; }
    const zarn::kit::Image& greenLEDOn() const { return m_greenLEDOn; }
    const zarn::kit::Image& yellowLEDOn() const { return m_yellowLEDOn; }
    const zarn::kit::Image& orangeLEDOn() const { return m_orangeLEDOn; }
    const zarn::kit::Image& overLEDOn() const { return m_overLEDOn; }
    const zarn::kit::Image& smallEnabledMeter() const { return m_smallEnabledMeter; }
    const zarn::kit::Image& smallDisabledMeter() const { return m_smallDisabledMeter; }
    const zarn::kit::Image& smallGreenLEDOn() const { return m_smallGreenLEDOn; }
    const zarn::kit::Image& smallYellowLEDOn() const { return m_smallYellowLEDOn; }
    const zarn::kit::Image& smallOrangeLEDOn() const { return m_smallOrangeLEDOn; }
    const zarn::kit::Image& smallOverLEDOn() const { return m_smallOverLEDOn; }
    // Entry i: the whole meter with the lowest i + 1 LEDs lit. A slot whose image is missing
    // stays empty, so later images never move down.
    const std::array<zarn::kit::Image, kLEDCount>& meterLEDOn() const { return m_meterLEDOn; }
    const std::array<zarn::kit::Image, kLEDCount>& smallMeterLEDOn() const { return m_smallMeterLEDOn; }

    // The entry, or a null image for an index above 31.
    zarn::kit::Image getMeterLEDWithIndex(unsigned long index) const;
    zarn::kit::Image getSmallMeterLEDWithIndex(unsigned long index) const;

private:
    zarn::kit::Image m_enabledMeter, m_disabledMeter, m_greenLEDOn, m_yellowLEDOn, m_orangeLEDOn, m_overLEDOn;
    zarn::kit::Image m_smallEnabledMeter, m_smallDisabledMeter, m_smallGreenLEDOn, m_smallYellowLEDOn,
        m_smallOrangeLEDOn, m_smallOverLEDOn;
    std::array<zarn::kit::Image, kLEDCount> m_meterLEDOn;
    std::array<zarn::kit::Image, kLEDCount> m_smallMeterLEDOn;
};
