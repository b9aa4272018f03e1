// A controller's bindings as a table: one row a binding, applied in the table's order by one call;
// and the named transformers the rows use, made of functions. Main thread only.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

#include "platform/foundation/Object.h"

struct OVBinding {
    // `transformer`: a registered transformer's name (null: none); it goes into the options.
    OVBinding(std::shared_ptr<zarn::kit::Object> control, const char* binding, const char* keyPath,
              const char* transformer = nullptr, zarn::kit::BindingOptions options = {});

    // Null (an outlet the nib lacks): the row binds nothing.
    std::shared_ptr<zarn::kit::Object> control;
    const char* binding;
    const char* keyPath;
    zarn::kit::BindingOptions options;
};

// Binds each row's control to `source`, first row first: a binding pushes the source's value at
// once, so a range goes before the value it must hold.
void OVBindAll(const std::shared_ptr<zarn::kit::Object>& source, std::initializer_list<OVBinding> table);

using OVTransformFunction = std::function<std::optional<zarn::kit::Value>(const zarn::kit::Value&)>;

// Registers a transformer of these functions under `name`, unless one has that name already.
// `refusesReverse`: the reverse mapping exists but bindings are told not to use it.
void OVRegisterTransformerOnce(const char* name, OVTransformFunction forward, OVTransformFunction backward = nullptr,
                               bool refusesReverse = false);
