// The transformer registry and the built-in transformers.
#include "platform/foundation/ValueTransformer.h"

#include <map>
#include <mutex>

namespace zarn::kit {

namespace {

struct Registry {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<const ValueTransformer>, std::less<>> byName;
    Registry() { byName.emplace("NSNegateBoolean", std::make_shared<NegateBooleanTransformer>()); }
};

Registry& registry() {
    static Registry* r = new Registry();  // never destroyed: looked up until the process ends
    return *r;
}

}  // namespace

void ValueTransformer::registerNamed(std::string name, std::shared_ptr<const ValueTransformer> transformer) {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    r.byName[std::move(name)] = std::move(transformer);
}

std::shared_ptr<const ValueTransformer> ValueTransformer::named(std::string_view name) {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.byName.find(name);
    return it == r.byName.end() ? nullptr : it->second;
}

std::optional<Value> NegateBooleanTransformer::transform(const Value& value) const {
    const bool isFalse = value.isNilOrNull() || (value.isNumber() && !value.boolValue());
    return Value(isFalse);
}

}  // namespace zarn::kit
