// Fuzzes typed text through the panel's number formatter: an accepted text holds only legal
// characters and reads as a number within the limits.
#include <cstddef>
#include <cstdint>
#include <string>

#include "App/controls/OVNumberFormatter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto formatter = [] {
        auto f = std::make_shared<OVNumberFormatter>();
        f->setLegalCharacters("0123456789.-");
        f->setMinimum(-48);
        f->setMaximum(6);
        return f;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!formatter->isPartialStringValid(text, nullptr, nullptr)) return 0;
    if (text.find_first_not_of("0123456789.-") != std::string::npos) __builtin_trap();
    const double v = zarn::kit::Value(text).doubleValue();
    if (!(v >= -48 && v <= 6)) __builtin_trap();
    return 0;
}
