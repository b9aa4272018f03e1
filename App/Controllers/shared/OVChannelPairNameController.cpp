/*
 * Keeps the names of two channels in step with their models and derives the pair's name from them
 * on request. Bindings write each channel's "elementName" through the setters, and the key table
 * passes such a change on to observers of the derived names.
 */
#include "App/Controllers/shared/OVChannelPairNameController.h"

#include "App/Model/OVUtilities.h"

using namespace zarn::kit;
using zarn::model::OVUtilities;

KV_TABLE(OVChannelPairNameController) {
    KV_KEY(channelLeftName, channelLeftName, setChannelLeftName);
    KV_KEY(channelRightName, channelRightName, setChannelRightName);
    KV_GETTER(channelPairName, channelPairName);
    KV_GETTER(channelPairNameWithoutPrefix, channelPairNameWithoutPrefix);
    // The derived names are computed and have no setter, so observers learn of a change only
    // through these dependencies.
    KV_AFFECTING(channelPairName, "channelLeftName", "channelRightName");
    KV_AFFECTING(channelPairNameWithoutPrefix, "channelLeftName", "channelRightName");
}

OVChannelPairNameController::~OVChannelPairNameController() { reset(); }

void OVChannelPairNameController::bindToLeftChannel(const std::shared_ptr<Object>& left, const std::shared_ptr<Object>& right) {
    // m_bound is part of the test so that the same pair can be bound again after clearBindings,
    // which leaves both references in place.
    if (m_bound && left == m_left.lock() && right == m_right.lock()) return;
    clearBindings();
    m_left = left;
    m_right = right;
    // With either channel null nothing is bound, and the stored names are not blanked here.
    if (left && right) setBindings();
}

void OVChannelPairNameController::setBindings() {
    auto left = m_left.lock();
    auto right = m_right.lock();
    if (!left || !right) return;
    bind("channelLeftName", left, "elementName");
    bind("channelRightName", right, "elementName");
    m_bound = true;
}

void OVChannelPairNameController::clearBindings() {
    unbind("channelLeftName");
    unbind("channelRightName");
    m_bound = false;
}

void OVChannelPairNameController::setChannelLeftName(std::string name) {
    KV_SETTER("channelLeftName");
    m_leftName = std::move(name);
}

void OVChannelPairNameController::setChannelRightName(std::string name) {
    KV_SETTER("channelRightName");
    m_rightName = std::move(name);
}

std::string OVChannelPairNameController::channelPairName() const {
    return OVUtilities::getStereoNameForLeftChannel(m_leftName, m_rightName);
}

std::string OVChannelPairNameController::channelPairNameWithoutPrefix() const {
    return OVUtilities::getStereoNameWithoutPrefixForLeftChannel(m_leftName, m_rightName);
}

namespace {
void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement that contained `from` would
    // not be replaced again. `from` must not be empty, or the loop would never end.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}
}  // namespace

std::optional<Value> OVChannelPairNameFormatTransformer::transform(const Value& value) const {
    if (value.isNil()) return Value();
    if (!value.isString()) return value;
    std::string s = value.asString();
    // Counts bytes, not letters. "Mix 1/Mix 2" has exactly 11 and becomes "Mix 1/  Mix 2";
    // "Mix1/Mix23" has 10 and passes unchanged.
    if (s.size() < 11) return value;
    replaceAll(s, "/M", "/  M");
    replaceAll(s, "/L", "/  L");
    return Value(s);
}

void OVChannelPairNameFormatTransformer::registerIfNeeded() {
    if (!ValueTransformer::named(kName)) ValueTransformer::registerNamed(kName, std::make_shared<OVChannelPairNameFormatTransformer>());
}
