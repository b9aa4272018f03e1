// Fuzzes what a peer may send to a running instance, cut into chunks the way reads arrive.
#include "platform/appshell/InstanceMessages.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using zarn::kit::InstanceMessageReader;
    if (size == 0) return 0;
    // The first byte sets the chunk size, so a line may be split anywhere.
    const size_t chunk = size_t(data[0] % 16) + 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    InstanceMessageReader reader;
    std::vector<std::string> lines;
    size_t fed = 0;
    for (size_t at = 0; at < bytes.size(); at += chunk) {
        const std::string_view part = bytes.substr(at, chunk);
        if (!reader.feed(part, lines)) break;
        fed += part.size();
    }
    size_t total = 0;
    for (const auto& l : lines) {
        if (l.size() > InstanceMessageReader::kMaximumLine) __builtin_trap();
        if (l.find('\n') != std::string::npos) __builtin_trap();
        total += l.size() + 1;
    }
    if (total > bytes.size()) __builtin_trap();  // never more out than in
    if (!reader.isBad() && fed != bytes.size()) __builtin_trap();
    return 0;
}
