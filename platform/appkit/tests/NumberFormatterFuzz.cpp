// Fuzzes typed text through the number formatter: partial checks, reading a value back and
// showing it again.
#include "platform/appkit/controls/Formatter.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zarn::kit;
    static const auto formatter = [] {
        auto f = std::make_shared<NumberFormatter>();
        f->setMinimum(-48);
        f->setMaximum(6);
        f->setZeroSymbol("0");
        f->setPositiveFormat("##.#");
        f->setMaximumFractionDigits(1);
        f->setPartialStringValidationEnabled(true);
        return f;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string replacement;
    (void)formatter->isPartialStringValid(text, &replacement, nullptr);
    Value v;
    if (!formatter->getObjectValue(v, text, nullptr)) return 0;
    if (v.isNil()) return 0;
    const double d = v.doubleValue();
    if (!(d >= -48 && d <= 6)) __builtin_trap();  // an accepted value lies within the limits
    // What is shown for an accepted value reads back.
    Value again;
    if (!formatter->getObjectValue(again, formatter->stringForObjectValue(v), nullptr)) __builtin_trap();
    return 0;
}
