// Fuzz target: unitsim's frame decoder and the stream reader, on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "platform/usb/SimWire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zarn::usb::wire;
    Message m;
    size_t used = 0;
    if (decode(data, size, m, used) == Status::Ok) {
        // A decoded frame encodes back to the same bytes.
        const auto again = encode(m);
        if (again.size() != used) __builtin_trap();
        for (size_t i = 0; i < used; ++i)
            if (again[i] != data[i]) __builtin_trap();
    }
    // The same bytes fed in pieces.
    Reader r;
    for (size_t i = 0; i < size; i += 7) {
        r.feed(data + i, size - i < 7 ? size - i : 7);
        while (r.next(m) == Status::Ok) {
        }
    }
    return 0;
}
