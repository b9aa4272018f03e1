// Feeds arbitrary bytes to the meter block reader.
#include <cstdlib>

#include "Software/Shared/brevantSharedUtilities.h"

// Parses inputs of up to 1 MiB as a meter block, writes an accepted record back out, and frees the
// arrays, which stay null when the input is refused.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    brevantMeterData record{0, nullptr, nullptr};
    if (deserializeMeterData(data, int32_t(size), &record)) {
        void* block = nullptr;
        uint32_t blockSize = 0;
        if (serializeMeterData(&record, &block, &blockSize)) std::free(block);
    }
    std::free(record.values);
    std::free(record.overs);
    return 0;
}
