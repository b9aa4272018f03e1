// The model's key tables for unit tests, from one list of (model key, property code) pairs.
#pragma once

#include "App/Model/OVAudioModelKeys.h"

#include <initializer_list>
#include <utility>

namespace zarn::model::testing {

// Sets both tables: model key to property code and back. OVAudioModelKeys::resetForTesting undoes it.
inline void setKeyTablesForTesting(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    kit::Dict forward, reverse;
    for (const auto& [key, code] : pairs) {
        forward.set(key, kit::Value(code));
        reverse.set(code, kit::Value(key));
    }
    OVAudioModelKeys::setTablesForTesting(forward, reverse);
}

}  // namespace zarn::model::testing
