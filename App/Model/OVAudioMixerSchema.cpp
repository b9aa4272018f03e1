// The mixer entities of the model's schema, beside the mixer models that use them.
#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioMixerModel.h"
#include "App/Model/OVAudioModelSchema.h"
#include "App/Model/OVAudioStreamModel.h"

namespace zarn::model {

using kit::AttributeDesc;
using kit::AttributeType;
using kit::DeleteRule;
using kit::EntityDesc;
using kit::FetchedListDesc;
using kit::RelationshipDesc;

namespace {

// The output channels of the mixer's device that its master can feed: those of the device's own
// streams (not the bus copies or the mixers' master channels), by "index".
bool isOutputChannelOfMixersDevice(kit::ManagedObject& mixer, kit::ManagedObject& candidate) {
    // The candidate can be a managed object of another class, so the cast comes first and a failed
    // cast simply leaves it out of the list. Input channels are dropped here too.
    auto* channel = dynamic_cast<OVAudioChannelModel*>(&candidate);
    if (!channel || channel->isInput()) return false;
    auto stream = channel->stream();
    auto device = mixer.relatedObject("device");
    // Both links must exist before the owners are compared. With the null checks gone, a mixer
    // without a device would match a stream without an owner, as two null pointers are equal. The
    // comparison is by object identity, not by any ID.
    return stream && device && stream->owningObject().get() == device.get();
}

}  // namespace

// Builds one description per entity, each in its own block. Relationships are matched by name, so
// "mixerSet", "mixerChannelSet", "master" and the others must be spelled alike on both sides and
// in relatedObject calls.
std::vector<EntityDesc> OVAudioMixerEntityDescriptions() {
    std::vector<EntityDesc> out;
    {
        EntityDesc e;
        e.name = "Mixer";
        e.factory = [] { return std::make_shared<OVAudioMixerModel>(); };
        e.attributes.push_back(AttributeDesc{"mixerIndex", AttributeType::Integer32, true});
        // Nullify on this side means that deleting a mixer only unlinks it from its device.
        e.relationships.push_back(RelationshipDesc{"device", "Device", false, "mixerSet", DeleteRule::Nullify});
        // A mixer owns its input strips, master and return: Cascade takes them along when it is
        // deleted, while their "mixer" links back use Nullify, so deleting one strip leaves the
        // mixer in place.
        e.relationships.push_back(
            RelationshipDesc{"mixerChannelSet", "MixerChannel", true, "mixer", DeleteRule::Cascade});
        e.relationships.push_back(RelationshipDesc{"master", "MasterChannel", false, "mixer", DeleteRule::Cascade});
        e.relationships.push_back(
            RelationshipDesc{"softwareReturn", "SoftwareReturn", false, "mixer", DeleteRule::Cascade});
        // The list is worked out from each candidate's own "mixer" link and sorted by "index", so
        // the order does not depend on the order in which channels were added to the set.
        e.fetchedLists.push_back(FetchedListDesc{
            "mixerInputChannels", "MixerChannel",
            [](kit::ManagedObject& owner, kit::ManagedObject& c) { return c.relatedObject("mixer").get() == &owner; },
            "index"});
        e.fetchedLists.push_back(
            FetchedListDesc{"mixerOutputChannels", "Channel", isOutputChannelOfMixersDevice, "index"});
        out.push_back(std::move(e));
    }
    {
        EntityDesc e;
        e.name = "MixerChannel";
        e.factory = [] { return std::make_shared<OVAudioMixerChannelModel>(); };
        // The level range is one binary value holding two doubles, minimum then maximum, so a
        // complete one has at least 16 bytes.
        e.attributes = {{"mixerLabel", AttributeType::String, true},     {"mixerLevel", AttributeType::Double, true},
                        {"mixerMute", AttributeType::Integer32, true},   {"mixerPan", AttributeType::Double, true},
                        {"mixerSolo", AttributeType::Integer32, true},   {"mixerLevelRange", AttributeType::Binary, true},
                        {"index", AttributeType::Integer32, true}};
        e.relationships.push_back(RelationshipDesc{"mixer", "Mixer", false, "mixerChannelSet", DeleteRule::Nullify});
        // The strip channel only points to its channel model. Nullify keeps that model alive here;
        // where the strip channel owns it, prepareForDeletion in the class handles that.
        e.relationships.push_back(RelationshipDesc{"channel", "Channel", false, "", DeleteRule::Nullify});
        e.relationships.push_back(RelationshipDesc{"multiChannelMixerStrip", "MultiChannelMixerStrip", false,
                                                   "mixerChannelSet", DeleteRule::Nullify});
        out.push_back(std::move(e));
    }
    {
        EntityDesc e;
        e.name = "MultiChannelMixerStrip";
        e.factory = [] { return std::make_shared<OVAudioMultiChannelMixerStripModel>(); };
        // Cascade continues down the chain: deleting a mixer deletes its master, that deletes the
        // strip under "multiMixerChannels", and the strip deletes its channels.
        e.relationships.push_back(RelationshipDesc{"mixerChannelSet", "MixerChannel", true, "multiChannelMixerStrip",
                                                   DeleteRule::Cascade});
        // A channel belongs to this list through its link to the strip, not through its link to a
        // mixer, which is what "mixerInputChannels" tests.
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
        e.factory = [] { return std::make_shared<OVAudioMixerMasterChannelModel>(); };
        e.attributes = {{"mixerMasterOutputID", AttributeType::Integer32, true}};
        // The two fader channels hang below this strip object rather than on the master itself, so
        // code that needs them goes through "multiMixerChannels" first.
        e.relationships.push_back(
            RelationshipDesc{"multiMixerChannels", "MultiChannelMixerStrip", false, "", DeleteRule::Cascade});
        e.relationships.push_back(RelationshipDesc{"mixer", "Mixer", false, "master", DeleteRule::Nullify});
        out.push_back(std::move(e));
    }
    {
        EntityDesc e;
        e.name = "SoftwareReturn";
        e.factory = [] { return std::make_shared<OVAudioMixerSoftwareReturnModel>(); };
        e.attributes = {{"mixerSoftwareReturnID", AttributeType::Integer32, true},
                        {"mixerSoftwareReturnIDs", AttributeType::Binary, true}};
        e.relationships.push_back(
            RelationshipDesc{"multiMixerChannels", "MultiChannelMixerStrip", false, "", DeleteRule::Cascade});
        e.relationships.push_back(RelationshipDesc{"mixer", "Mixer", false, "softwareReturn", DeleteRule::Nullify});
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace zarn::model
