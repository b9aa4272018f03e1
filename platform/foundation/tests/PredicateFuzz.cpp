// Fuzzes parsing a predicate format and evaluating it over a dictionary.
#include "platform/foundation/LogCapture.h"
#include "platform/foundation/Predicate.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zarn::kit;
    static LogCapture quiet(true);  // parse errors are logged; keep the fuzzer's output readable
    quiet.clear();
    const std::string_view format(reinterpret_cast<const char*>(data), size);
    const Predicate p = Predicate::parse(format, {Value("Tésmor"), Value(5), Value::null()});
    static const Dict target{{"modelUID", "AppleUSBAudioDevice:Tesmor"},
                             {"audioObjectID", 5},
                             {"mixers", Value::Array{"A", 1.5}},
                             {"seg", Dict{{"hasMeters", true}}}};
    const bool r = p.evaluate(target);
    if (!p.isValid() && r) __builtin_trap();  // a malformed predicate is false
    return 0;
}
