// TetrelUSB on the process's USB bus: the locations of the present four-channel units.
#include "daemon/usb/TetrelUSB.h"

// Runs the base class's bus search once per product ID and joins both results in the caller's
// array, the kProductID units first, stopping at capacity.
bool TetrelUSB::detectDeviceLocationIDs(unsigned int* locationIDs, unsigned int* count, unsigned int capacity) {
    if (!locationIDs || !count) return false;
    unsigned int first[kMaxLocationIDs] = {};
    unsigned int second[kMaxLocationIDs] = {};
    unsigned int nFirst = 0, nSecond = 0;
    // A failed search counts as no units, so what the other ID finds still gets through.
    if (!OrvUSB::detectDeviceLocationIDs(kVendorID, kProductID, first, &nFirst, nullptr, kMaxLocationIDs)) nFirst = 0;
    if (!OrvUSB::detectDeviceLocationIDs(kVendorID, kProductIDAlt, second, &nSecond, nullptr, kMaxLocationIDs))
        nSecond = 0;
    *count = 0;
    for (unsigned int i = 0; i < nFirst && *count < capacity; ++i) locationIDs[(*count)++] = first[i];
    for (unsigned int i = 0; i < nSecond && *count < capacity; ++i) locationIDs[(*count)++] = second[i];
    return true;
}
