// Value transformers for bindings, and the process-wide registry that finds them by name.
#pragma once

#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zarn::kit {

class ValueTransformer {
public:
    virtual ~ValueTransformer() = default;
    // The value to push; nullopt skips the push.
    virtual std::optional<Value> transform(const Value& value) const = 0;
    // The value to write back; nullopt writes nothing. Used only when allowsReverse().
    virtual std::optional<Value> reverse(const Value&) const { return std::nullopt; }
    virtual bool allowsReverse() const { return false; }

    // Registry. Thread-safe. Registering a name again replaces the transformer. The built-in
    // "NSNegateBoolean" is always there.
    static void registerNamed(std::string name, std::shared_ptr<const ValueTransformer> transformer);
    // Null when no transformer has that name.
    static std::shared_ptr<const ValueTransformer> named(std::string_view name);
};

// "NSNegateBoolean": Nil, Null, 0 and NO become YES, everything else NO; both ways.
class NegateBooleanTransformer : public ValueTransformer {
public:
    std::optional<Value> transform(const Value& value) const override;
    std::optional<Value> reverse(const Value& value) const override { return transform(value); }
    bool allowsReverse() const override { return true; }
};

}  // namespace zarn::kit
