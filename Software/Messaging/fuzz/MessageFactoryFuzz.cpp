// Fuzz target: arbitrary payloads through the message factory; whatever it accepts must pack and rebuild identically.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Software/Messaging/OrvaneDriverPlugInMessage.h"
#include "Software/Messaging/Transportable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    std::unique_ptr<Transportable> t = Transportable::Unpack(reinterpret_cast<const char*>(data), static_cast<int>(size));
    if (!t) return 0;
    if (t->GetClassCode() != Transportable::kClassTransportable)
        (void)OrvaneMessageClassMatchesIdentifier(static_cast<OrvaneDriverPlugInMessage*>(t.get()));
    // An accepted payload never claims more than it held, and packs back into a payload the
    // factory accepts with the same size.
    const unsigned int total = t->GetTotalPackedSize();
    if (total > size) std::abort();
    const LinkPayload block = t->AllocateAndPack();
    if (!block) std::abort();
    const std::unique_ptr<Transportable> again =
        Transportable::Unpack(static_cast<const char*>(block.get()), static_cast<int>(total));
    if (!again || again->GetTotalPackedSize() != total || again->GetClassCode() != t->GetClassCode()) std::abort();
    const LinkPayload block2 = again->AllocateAndPack();
    if (!block2 || std::memcmp(block.get(), block2.get(), total) != 0) std::abort();
    return 0;
}
