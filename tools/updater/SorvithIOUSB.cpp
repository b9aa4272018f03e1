// The card-based system's USB identities and its erase into the loader.
#include "tools/updater/SorvithIOUSB.h"

#include <cstdio>
#include <cstring>

// Tries the identities in table order and stops at the first that opens, so product 15 gives
// generation 3. A failure sets the generation back to 0, leaving none from an earlier open.
bool SorvithIOUSB::init(int openRetries) {
    for (const Identity& id : kIdentities) {
        if (OrvUSB::init(kSorvithVendorID, id.product, openRetries)) {
            m_CurrentAIM = id.generation;
            return true;
        }
    }
    m_CurrentAIM = 0;
    return false;
}

bool SorvithIOUSB::EraseFirmware() {
    IOReturn r = zarn::usb::kIOReturnError;
    // Other errors are retried at once, without a pause, until the attempts run out.
    for (int i = 0; i < kEraseAttempts; ++i) {
        r = SendNoDataRequest(0x40, kEraseRequest, 0, 0);
        if (r == zarn::usb::kIOReturnSuccess) return true;
        // Gone or never open: asking again cannot help.
        if (r == zarn::usb::kIOReturnNoDevice || !IsOpen()) break;
    }
    std::fprintf(stderr, "Bad status from erase firmware command %#x\n", unsigned(r));
    return false;
}

bool SorvithIOUSB::detectDeviceLocationIDs(unsigned int* locationIDs, unsigned int* count, unsigned int capacity) {
    if (!locationIDs || !count) return false;
    *count = 0;
    // Each search appends behind the earlier results: with 2 found and a capacity of 8, the next
    // writes from index 2 with room for 6.
    auto add = [&](int vendor, int product, const char* name) {
        unsigned int found = 0;
        if (*count >= capacity) return;
        if (OrvUSB::detectDeviceLocationIDs(vendor, product, locationIDs + *count, &found, name, capacity - *count))
            *count += found;
    };
    for (const Identity& id : kIdentities) {
        // Products from 13 up need no name filter; 6, 8 and 9 are searched once for each name.
        if (id.product >= 13) {
            add(kSorvithVendorID, id.product, nullptr);
            continue;
        }
        for (const char* name : kSharedProductNames) add(kSorvithVendorID, id.product, name);
    }
    add(kLoaderVendorID, kLoaderProductID, nullptr);
    // True even when nothing was found; the caller has to look at `count`.
    return true;
}
