/*
 * Reads the meter pictures from a bundle into memory once and hands them out from there. The
 * constructor does all the file access; the lookups afterwards only index the filled arrays and
 * answer an index past the end with a null image. The shared instance is created under a lock, and
 * nothing in this code changes its images after construction.
 */
#include "App/controls/OVImageCache.h"

#include <cstdio>
#include <mutex>

#include "platform/foundation/Bundle.h"

using zarn::kit::Bundle;
using zarn::kit::Image;

namespace {

Image load(const Bundle& bundle, const std::string& name) {
    const auto path = bundle.pathForResource(name, "tiff");
    return path ? Image::fromFile(*path) : Image();
}

std::string ledName(const char* prefix, unsigned long lit) {
    // For "Small_" and 3 this gives "Small_Meter_3_LEDs_On".
    char name[64];
    std::snprintf(name, sizeof name, "%sMeter_%lu_LEDs_On", prefix, lit);
    return name;
}

}  // namespace

OVImageCache& OVImageCache::sharedImageCache() {
    static std::mutex lock;
    static OVImageCache* instance = nullptr;
    // Taken on every call, not just the first, because the pointer itself is read under the lock.
    std::lock_guard<std::mutex> guard(lock);
    if (!instance) instance = new OVImageCache(Bundle::main());
    return *instance;
}

OVImageCache::OVImageCache(const Bundle& bundle) {
    if (!bundle.exists()) return;
    m_enabledMeter = load(bundle, "Meter_Enabled");
    m_disabledMeter = load(bundle, "Meter_Disabled");
    m_greenLEDOn = load(bundle, "Meter_Green_On");
    m_yellowLEDOn = load(bundle, "Meter_Yellow_On");
    m_orangeLEDOn = load(bundle, "Meter_Orange_On");
    m_overLEDOn = load(bundle, "Meter_Over_On");
    m_smallEnabledMeter = load(bundle, "Small_Meter_Enabled");
    m_smallDisabledMeter = load(bundle, "Small_Meter_Disabled");
    m_smallGreenLEDOn = load(bundle, "Small_Meter_Green_On");
    m_smallYellowLEDOn = load(bundle, "Small_Meter_Yellow_On");
    m_smallOrangeLEDOn = load(bundle, "Small_Meter_Orange_On");
    m_smallOverLEDOn = load(bundle, "Small_Meter_Over_On");
    // File names count lit LEDs from 1 while slots count from 0: slot 0 gets the picture with 1
    // LED lit, slot 31 the one with 32.
    for (unsigned long i = 0; i < kLEDCount; ++i) {
        m_meterLEDOn[i] = load(bundle, ledName("", i + 1));
        m_smallMeterLEDOn[i] = load(bundle, ledName("Small_", i + 1));
    }
}

Image OVImageCache::getMeterLEDWithIndex(unsigned long index) const {
    return index < kLEDCount ? m_meterLEDOn[index] : Image();
}

Image OVImageCache::getSmallMeterLEDWithIndex(unsigned long index) const {
    return index < kLEDCount ? m_smallMeterLEDOn[index] : Image();
}
