// The mixer entities of the model's schema, beside the mixer models that use them.
#include "App/Model/OVAudioManagedObject.h"
#include "App/Model/OVAudioModelSchema.h"

namespace zarn::model {

using kit::AttributeDesc;
using kit::AttributeType;
using kit::DeleteRule;
using kit::EntityDesc;
using kit::FetchedListDesc;
using kit::RelationshipDesc;

namespace {

// Mixer channels listen on their own address (their element is a channel descriptor word).
class MixerChannelObject : public OVAudioManagedObject {
protected:
    bool listensOnOwnAddress() const override { return true; }
};

}  // namespace

std::vector<EntityDesc> OVAudioMixerEntityDescriptions() {
    std::vector<EntityDesc> out;
    {
        EntityDesc e;
        e.name = "Mixer";
        e.attributes.push_back(AttributeDesc{"mixerIndex", AttributeType::Integer32, true});
        e.relationships.push_back(RelationshipDesc{"device", "Device", false, "mixerSet", DeleteRule::Nullify});
        e.relationships.push_back(
            RelationshipDesc{"mixerChannelSet", "MixerChannel", true, "mixer", DeleteRule::Cascade});
        e.relationships.push_back(RelationshipDesc{"master", "MasterChannel", false, "mixer", DeleteRule::Cascade});
        e.relationships.push_back(
            RelationshipDesc{"softwareReturn", "SoftwareReturn", false, "mixer", DeleteRule::Cascade});
        e.fetchedLists.push_back(FetchedListDesc{
            "mixerInputChannels", "MixerChannel",
            [](kit::ManagedObject& owner, kit::ManagedObject& c) { return c.relatedObject("mixer").get() == &owner; },
            "index"});
        out.push_back(std::move(e));
    }
    {
        EntityDesc e;
        e.name = "MixerChannel";
        e.factory = [] { return std::make_shared<MixerChannelObject>(); };
        e.attributes = {{"mixerLabel", AttributeType::String, true},     {"mixerLevel", AttributeType::Double, true},
                        {"mixerMute", AttributeType::Integer32, true},   {"mixerPan", AttributeType::Double, true},
                        {"mixerSolo", AttributeType::Integer32, true},   {"mixerLevelRange", AttributeType::Binary, true},
                        {"index", AttributeType::Integer32, true}};
        e.relationships.push_back(RelationshipDesc{"mixer", "Mixer", false, "mixerChannelSet", DeleteRule::Nullify});
        e.relationships.push_back(RelationshipDesc{"channel", "Channel", false, "", DeleteRule::Nullify});
        e.relationships.push_back(RelationshipDesc{"multiChannelMixerStrip", "MultiChannelMixerStrip", false,
                                                   "mixerChannelSet", DeleteRule::Nullify});
        out.push_back(std::move(e));
    }
    {
        EntityDesc e;
        e.name = "MultiChannelMixerStrip";
        e.factory = [] { return std::make_shared<OVAudioManagedObject>(); };
        e.relationships.push_back(RelationshipDesc{"mixerChannelSet", "MixerChannel", true, "multiChannelMixerStrip",
                                                   DeleteRule::Cascade});
        e.fetchedLists.push_back(FetchedListDesc{
            "mixerChannels", "MixerChannel",
            [](kit::ManagedObject& owner, kit::ManagedObject& c) {
                return c.relatedObject("multiChannelMixerStrip").get() == &owner;
            },
            "index"});
        out.push_back(std::move(e));
    }
    {
        EntityDesc e;
        e.name = "MasterChannel";
        e.factory = [] { return std::make_shared<OVAudioManagedObject>(); };
        e.attributes = {{"mixerMasterOutputID", AttributeType::Integer32, true}};
        e.relationships.push_back(
            RelationshipDesc{"multiMixerChannels", "MultiChannelMixerStrip", false, "", DeleteRule::Cascade});
        e.relationships.push_back(RelationshipDesc{"mixer", "Mixer", false, "master", DeleteRule::Nullify});
        out.push_back(std::move(e));
    }
    {
        EntityDesc e;
        e.name = "SoftwareReturn";
        e.factory = [] { return std::make_shared<OVAudioManagedObject>(); };
        e.attributes = {{"mixerSoftwareReturnID", AttributeType::Integer32, true},
                        {"mixerSoftwareReturnIDs", AttributeType::Binary, true}};
        e.relationships.push_back(
            RelationshipDesc{"multiMixerChannels", "MultiChannelMixerStrip", false, "", DeleteRule::Cascade});
        e.relationships.push_back(RelationshipDesc{"mixer", "Mixer", false, "softwareReturn", DeleteRule::Nullify});
        out.push_back(std::move(e));
    }
    return out;
}

void OVAudioInitMixer(const std::shared_ptr<kit::ManagedObject>& mixer, uint32_t index) {
    if (mixer) mixer->setValue("mixerIndex", kit::Value(unsigned(index)));
}

}  // namespace zarn::model
