// The property catalogue: for any selector, its routing, type, size and list/name attributes, the same in every process that carries the link.
#pragma once

#include <cstdint>

#include "Software/Messaging/LinkExport.h"

// Pure functions over constants: any thread, no locks, no failure. A selector a function does not
// list gets false, 0 or no selector.
extern "C" {
ZARN_LINK_EXPORT bool brevantUtilIsStreamProperty(uint32_t selector);
ZARN_LINK_EXPORT bool brevantUtilIsCFStringProperty(uint32_t selector);
ZARN_LINK_EXPORT bool brevantPropertySetRequiresMData(uint32_t selector);
ZARN_LINK_EXPORT bool brevantPropertyGetRequiresInputData(uint32_t selector);
ZARN_LINK_EXPORT bool brevantUtilInbREvantAPI(uint32_t selector);
ZARN_LINK_EXPORT bool brevantPropertyUsesBrevantData(uint32_t selector);
ZARN_LINK_EXPORT bool brevantUtilUsesAudioValueTranslation(uint32_t selector);
ZARN_LINK_EXPORT bool brevantUtilIsImplemented(uint32_t selector);
ZARN_LINK_EXPORT bool brevantUtilValidSubDeviceID(uint32_t subDeviceID);
ZARN_LINK_EXPORT bool brevantUtilGetSizeInfoFromDaemon(uint32_t selector);
ZARN_LINK_EXPORT uint32_t brevantUtilGetPropertySize(uint32_t selector);
ZARN_LINK_EXPORT uint32_t brevantUtilGetTransportedPropertySize(uint32_t selector);
ZARN_LINK_EXPORT bool brevantUtilCanBeSet(uint32_t selector);
ZARN_LINK_EXPORT bool brevantUtilHasArrayAndCFString(uint32_t selector);
ZARN_LINK_EXPORT uint32_t brevantUtilArrayPropertyFor(uint32_t selector);
ZARN_LINK_EXPORT uint32_t brevantUtilCFStringRefPropertyFor(uint32_t selector);
}

// The two-part value record: a get or set of a selector whose value uses it passes a pointer to
// this record as the property data, with the record's own size (32 bytes) as the data size.
struct _bREvantData {
    uint32_t mReserved;   // 0, never read
    uint32_t mInputSize;
    void* mInput;
    uint32_t mDataSize;
    void* mData;
};
