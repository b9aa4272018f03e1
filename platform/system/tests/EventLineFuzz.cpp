// Fuzzes the parser of test-event lines: any bytes give an event or a refusal, and an accepted
// login always carries a name.
#include "platform/system/SystemEvents.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    zarn::EventKind kind;
    zarn::PowerEvent power;
    zarn::ConsoleUser user;
    if (zarn::ParseEventLine(line, &kind, &power, &user) && kind == zarn::EventKind::Login && user.name.empty())
        std::abort();
    return 0;
}
