// Fuzz input read as link payloads, each after one length byte (the last one cut short by the end
// of the input), and sorted as the link sorts what it receives: only a property-change notice whose
// class carries its identifier is handed on.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Software/Messaging/OrvaneDriverPlugInPropertyChangeMessage.h"
#include "Software/Messaging/Transportable.h"

namespace zarn::fuzz {

// Calls `handle(OrvaneDriverPlugInPropertyChangeMessage*)` for each notice, in input order; the
// notice lives until `handle` returns.
template <typename Handle>
void forEachNotice(const uint8_t* data, size_t size, Handle&& handle) {
    size_t at = 0;
    while (at < size) {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        const char* payload = reinterpret_cast<const char*>(data + at + 1);
        at += 1 + length;
        std::unique_ptr<Transportable> object(Transportable::Unpack(payload, int(length)));
        auto* message = dynamic_cast<OrvaneDriverPlugInMessage*>(object.get());
        if (!message || !OrvaneMessageClassMatchesIdentifier(message) ||
            message->GetIdentifier() != kOrvaneMessagePropertyChange)
            continue;
        handle(static_cast<OrvaneDriverPlugInPropertyChangeMessage*>(message));
    }
}

}  // namespace zarn::fuzz
