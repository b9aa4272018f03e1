/*
 * Applies a table of bindings to one source object and wraps plain functions as named value
 * transformers. The two halves meet only through the name: a row puts it into its binding options,
 * and registration files the functions under it.
 */
#include "App/Controllers/shared/OVBindingTable.h"

#include <utility>

#include "platform/foundation/ValueTransformer.h"

using namespace zarn::kit;

namespace {

class FunctionTransformer : public ValueTransformer {
public:
    FunctionTransformer(OVTransformFunction forward, OVTransformFunction backward, bool refusesReverse)
        : m_forward(std::move(forward)), m_backward(std::move(backward)), m_refusesReverse(refusesReverse) {}
    // The forward function is called unchecked, so it must not be empty; a missing backward
    // function just yields no value.
    std::optional<Value> transform(const Value& v) const override { return m_forward(v); }
    std::optional<Value> reverse(const Value& v) const override { return m_backward ? m_backward(v) : std::nullopt; }
    // A refused reverse is only reported here; reverse() itself still runs the backward function
    // when called directly.
    bool allowsReverse() const override { return m_backward && !m_refusesReverse; }

private:
    OVTransformFunction m_forward, m_backward;
    bool m_refusesReverse;
};

}  // namespace

OVBinding::OVBinding(std::shared_ptr<Object> control, const char* binding, const char* keyPath, const char* transformer,
                     BindingOptions options)
    : control(std::move(control)), binding(binding), keyPath(keyPath), options(std::move(options)) {
    // `this->` is needed: the plain name means the parameter, which has already been moved from. A
    // name given here replaces one already in the options.
    if (transformer) this->options.transformerName = transformer;
}

void OVBindAll(const std::shared_ptr<Object>& source, std::initializer_list<OVBinding> table) {
    for (const OVBinding& row : table)
        if (row.control) row.control->bind(row.binding, source, row.keyPath, row.options);
}

void OVRegisterTransformerOnce(const char* name, OVTransformFunction forward, OVTransformFunction backward,
                               bool refusesReverse) {
    if (!ValueTransformer::named(name))
        ValueTransformer::registerNamed(
            name, std::make_shared<FunctionTransformer>(std::move(forward), std::move(backward), refusesReverse));
}
