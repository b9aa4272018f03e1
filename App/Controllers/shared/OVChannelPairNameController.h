// The name of a stereo pair of channels, kept current through bindings to both channels' names,
// so that labels bound to it follow a renamed channel; and the transformer that widens long pair
// names for the narrow column captions. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/ValueTransformer.h"

class OVChannelPairNameController : public zarn::kit::Object {
    KV_CLASS(OVChannelPairNameController, zarn::kit::Object)
public:
    ~OVChannelPairNameController() override;

    // The pair already held: nothing. Otherwise the old bindings go, both are kept (not retained)
    // and bound when both are set (either may be null to detach).
    void bindToLeftChannel(const std::shared_ptr<zarn::kit::Object>& left, const std::shared_ptr<zarn::kit::Object>& right);
    void setBindings();
    void clearBindings();
    void reset() { clearBindings(); }

    std::shared_ptr<zarn::kit::Object> leftChannel() const { return m_left.lock(); }
    std::shared_ptr<zarn::kit::Object> rightChannel() const { return m_right.lock(); }
    std::string channelLeftName() const { return m_leftName; }
    void setChannelLeftName(std::string name);
    std::string channelRightName() const { return m_rightName; }
    void setChannelRightName(std::string name);
    // Derived from the two names; observers hear of a change of either.
    std::string channelPairName() const;
    std::string channelPairNameWithoutPrefix() const;

private:
    zarn::kit::WeakRef<zarn::kit::Object> m_left, m_right;
    bool m_bound = false;
    std::string m_leftName, m_rightName;
};

// Registered as "ChannelPairNameFormatTransformer": names of 11 characters or more get two blanks
// after the slash of "/M" and "/L", so the caption breaks there.
class OVChannelPairNameFormatTransformer : public zarn::kit::ValueTransformer {
public:
    static constexpr const char* kName = "ChannelPairNameFormatTransformer";
    std::optional<zarn::kit::Value> transform(const zarn::kit::Value& value) const override;
    // Registers one under kName unless a transformer has that name already.
    static void registerIfNeeded();
};
