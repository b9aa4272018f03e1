// The model's two key tables: attribute name -> selector, and selector -> attribute name, loaded
// once per process from the bundle's "audioObjectModelPropertyKeys.plist" and
// "CoreAudioPropertyKeys.plist".
#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zarn::model {

class OVAudioModelKeys {
public:
    // Loads both tables from the main bundle unless they are loaded (main thread). A table that
    // cannot be read stays empty: the model then has no hardware-backed attributes.
    static void initialize();
    // Attribute name -> selector ("customLabel" takes "mixerLabel"'s); 0 when none.
    static uint32_t selectorForKey(std::string_view key);
    // Selector -> attribute name; "" when none.
    static std::string keyForSelector(uint32_t selector);
    static size_t modelKeyCount();

    // Tests: replace both tables (the dictionaries as the two resource files hold them).
    static void setTablesForTesting(const kit::Dict& modelKeys, const kit::Dict& coreAudioKeys);
    static void resetForTesting();
};

}  // namespace zarn::model
