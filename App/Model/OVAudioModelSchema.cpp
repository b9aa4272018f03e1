// The model's entities. Attribute types follow the property each attribute mirrors: 4-byte values
// are 32-bit integers, 8-byte levels doubles, lists and ranges binary data. Each row says whose
// model holds it: the agent's holds only the few keys its overlay, offers and launches read.
#include "App/Model/OVAudioModelSchema.h"

#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioMeterBankModel.h"
#include "App/Model/OVAudioModelKeys.h"
#include "App/Model/OVAudioStreamModel.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace zarn::model {

using kit::AttributeDesc;
using kit::AttributeType;
using kit::DeleteRule;
using kit::EntityDesc;
using kit::FetchedListDesc;
using kit::RelationshipDesc;

namespace {

// Whose model holds a row: the panel's, the agent's, or both.
enum Held : unsigned { kPanel = 1, kAgent = 2, kBoth = kPanel | kAgent };

// Gives the holder as a single bit to test against a row's mask. Any holder other than Panel
// counts as the agent, so a third holder would need its own bit here and in Held.
unsigned heldBit(SchemaHolder holder) { return holder == SchemaHolder::Panel ? kPanel : kAgent; }

// One entity, built row by row for one holder: the rows it does not hold are left out.
class Rows {
public:
    Rows(SchemaHolder holder, const char* name, EntityFactory factory) : m_bit(heldBit(holder)) {
        m_entity.name = name;
        m_entity.factory = std::move(factory);
    }
    // Keeps the names, in the order given, when the row's mask shares the holder's bit. For the
    // agent (bit 2), a kBoth row gives 3 & 2 = 2 and is kept, while a kPanel row gives 1 & 2 = 0
    // and adds nothing.
    void add(unsigned held, AttributeType type, std::initializer_list<const char*> names) {
        if (!(held & m_bit)) return;
        for (const char* n : names) m_entity.attributes.push_back(AttributeDesc{n, type, true});
    }
    // A relationship and its inverse sit in two different entities and name each other, so both
    // rows need the same mask. Otherwise one holder's schema would name an inverse that its other
    // entity does not have.
    void relationship(unsigned held, RelationshipDesc r) {
        if (held & m_bit) m_entity.relationships.push_back(std::move(r));
    }
    // The list's filter and sort key read the listed entity's own rows, so those must be held
    // wherever the list is. "channels" is kBoth, for example, and so are the Channel rows "stream"
    // and "index" that it uses.
    void fetchedList(unsigned held, FetchedListDesc f) {
        if (held & m_bit) m_entity.fetchedLists.push_back(std::move(f));
    }
    // Moves the entity out, so this comes last and once; rows added afterwards would land in a
    // moved-from description.
    EntityDesc take() { return std::move(m_entity); }

private:
    unsigned m_bit;
    EntityDesc m_entity;
};

// Builds the device entity for one holder. All its relationships and fetched lists are panel rows,
// so the agent's device is attributes only and has no link to streams, channels or mixers.
EntityDesc deviceEntity(SchemaHolder holder) {
    Rows r(holder, "Device", [] { return std::make_shared<OVAudioDeviceModel>(); });
    const auto I = AttributeType::Integer32, S = AttributeType::String, B = AttributeType::Binary,
               D = AttributeType::Double;
    r.add(kBoth, S, {"name"});
    r.add(kPanel, S, {"elementName", "elementNumberName", "elementCategoryName", "manufacturer"});
    r.add(kBoth, S, {"deviceUID", "modelUID"});
    r.add(kPanel, S, {"prefix"});
    // What the daemon asks the agent to launch or show.
    r.add(kAgent, S, {"applicationToLaunch", "popUpMessage"});
    r.add(kBoth, I, {"objectClass", "transportType"});
    r.add(kPanel, I, {"deviceIsAlive", "deviceIsRunning", "deviceIsOnLine"});
    r.add(kBoth, I, {"daemonAlive"});
    r.add(kPanel, I, {"deviceSpecificType"});
    // A unit set back to its defaults: the agent then sets the rate and level it starts with.
    r.add(kAgent, I, {"reset"});
    // The framework widens the owner to a 64-bit ID; 0 for the root (the system object has no
    // owner), which the root look-ups rely on.
    r.add(kPanel, AttributeType::Integer64, {"ownerID"});
    r.add(kBoth, B, {"ownedObjectIDs"});
    r.add(kPanel, B, {"coreAudioDeviceList"});
    r.add(kPanel, D, {"nominalSampleRate"});
    r.add(kPanel, I, {"clockSourceID", "dataSourceID", "loopSyncEnable", "loopSyncMasterID", "WCDivide",
                      "wordClockTermination"});
    r.add(kPanel, B, {"clockSourceIDs", "dataSourceIDs", "loopSyncMasterIDs"});
    r.add(kPanel, S, {"clockStatusCFString"});
    // The agent holds these levels and mutes as well as the range below, but not the dim and sum
    // switches that follow.
    r.add(kBoth, I, {"mainOutLevel", "headPhone1Level", "headPhone2Level", "mainOutMute", "headPhone1Mute",
                     "headPhone2Mute"});
    r.add(kPanel, I, {"mainOutDim", "headPhone1Dim", "headPhone2Dim", "mainOutSum", "headPhone1Sum",
                      "headPhone2Sum", "mainOutChannelID", "headPhone1RoutingID", "headPhone2RoutingID",
                      "monitorDeviceID", "monitorOutputID", "muteStateControl"});
    r.add(kBoth, B, {"outputLevelRange"});
    r.add(kPanel, B, {"mainOutChannelIDs", "headPhone1RoutingIDs", "headPhone2RoutingIDs", "monitorDeviceIDs",
                      "monitorOutputIDs"});
    r.add(kPanel, I, {"opticalInFormat", "opticalOutFormat", "opticalFormatPort1", "opticalFormatPort2",
                      "SPDIFReplaceID", "SPDIFMirrorID", "KV31HRAssignmentID"});
    // Both hold the selected ID, but the matching list "UnaroChannelSelectionIDs" is a panel row,
    // so agent code cannot read the list from its model.
    r.add(kBoth, I, {"UnaroChannelSelectionID"});
    r.add(kPanel, I, {"CDMode", "IOAllocation", "SRCAssign", "SRCOutRate"});
    r.add(kPanel, B, {"SPDIFReplaceIDs", "SPDIFMirrorIDs", "KV31HRAssignmentIDs", "UnaroChannelSelectionIDs"});
    r.add(kPanel, I, {"TouchLeftID", "TouchRightID", "TouchFunction1", "TouchFunction2", "TouchFunction3",
                      "TouchFunction4", "EncoderPushFunction", "LockHomeScreen", "SpeakerSetAssignmentsCount",
                      "SpeakerSetAssignment", "talkbackMicEnable", "talkbackMicSource", "talkbackMicOutput"});
    r.add(kPanel, B, {"TouchLeftIDs", "TouchRightIDs"});
    r.add(kPanel, I, {"peakHoldMode", "oversHoldMode", "globalPeaksClear", "globalOversClear",
                      "metersFollowSelection"});
    r.add(kPanel, B, {"metersShowIDs"});
    r.add(kPanel, I, {"mixerID", "mixersVisibleMask"});
    r.add(kPanel, B, {"mixerIDs"});
    r.add(kPanel, I, {"sorvithVBusChannels", "sorvithPerformance"});
    r.add(kPanel, I, {"identify", "guiDisable", "guiHide", "limitedGainRange"});
    r.add(kPanel, S, {"preferenceFileName", "storePreferenceFile", "recallPreferenceFile"});
    // The mixer and meter bank entities are added to the panel's schema alone, so these rows must
    // stay kPanel; an agent row would point to an entity that its schema lacks. Cascade deletes
    // the related objects along with the device.
    r.relationship(kPanel, RelationshipDesc{"mixerSet", "Mixer", true, "device", DeleteRule::Cascade});
    r.relationship(kPanel, RelationshipDesc{"meterBankSet", "MeterBank", true, "device", DeleteRule::Cascade});
    r.relationship(kPanel, RelationshipDesc{"generatedChannelSet", "Channel", true, "generatingDevice",
                                            DeleteRule::Cascade});
    r.fetchedList(kPanel, FetchedListDesc{"mixers", "Mixer",
                                          [](kit::ManagedObject& owner, kit::ManagedObject& c) {
                                              // Compares object identity, not IDs or names: a
                                              // mixer belongs to the list only while its "device"
                                              // is this very object, and one whose link was
                                              // cleared drops out.
                                              return c.relatedObject("device").get() == &owner;
                                          },
                                          "mixerIndex"});
    // Sorted by "index", the one attribute the meter bank entity declares.
    r.fetchedList(kPanel, FetchedListDesc{"meterBanks", "MeterBank",
                                          [](kit::ManagedObject& owner, kit::ManagedObject& c) {
                                              return c.relatedObject("device").get() == &owner;
                                          },
                                          "index"});
    return r.take();
}

// Every row here is kBoth, so panel and agent get the same stream entity.
EntityDesc streamEntity(SchemaHolder holder) {
    Rows r(holder, "Stream", [] { return std::make_shared<OVAudioStreamModel>(); });
    r.add(kBoth, AttributeType::String, {"name"});
    r.add(kBoth, AttributeType::Integer32, {"terminalType", "direction", "startingChannel"});
    r.add(kBoth, AttributeType::Integer64, {"ownerID"});  // a 64-bit ID, as the framework answers it
    r.add(kBoth, AttributeType::Binary, {"physicalFormat"});
    // Deleting a stream deletes its channels, while deleting a channel only clears its side of the
    // link, since the inverse row in Channel uses Nullify.
    r.relationship(kBoth, RelationshipDesc{"channelSet", "Channel", true, "stream", DeleteRule::Cascade});
    r.fetchedList(kBoth, FetchedListDesc{"channels", "Channel",
                                         [](kit::ManagedObject& owner, kit::ManagedObject& c) {
                                             return c.relatedObject("stream").get() == &owner;
                                         },
                                         "index"});
    return r.take();
}

// Builds the channel entity, which can hang from a stream or, in the panel, from a generating
// device. The agent's channel keeps only the index, gain and its range, terminal type, reference
// level, group and the stream link.
EntityDesc channelEntity(SchemaHolder holder) {
    Rows r(holder, "Channel", [] { return std::make_shared<OVAudioChannelModel>(); });
    r.add(kPanel, AttributeType::String,
          {"name", "elementName", "elementNumberName", "elementCategoryName", "channelName", "channelNumberName",
           "customLabel"});
    r.add(kBoth, AttributeType::Integer32, {"index"});
    r.add(kPanel, AttributeType::Integer32, {"routingIndex"});
    r.add(kBoth, AttributeType::Integer32, {"micGain", "terminalType"});
    r.add(kPanel, AttributeType::Integer32, {"unityGainMatch", "insertReturnEnable"});
    // These switches are Boolean, whereas the device's mutes and dims are 32-bit integers, so code
    // that handles both must not assume one value type.
    r.add(kPanel, AttributeType::Boolean, {"mute", "phantom", "highPassFilter", "phaseReverse"});
    r.add(kPanel, AttributeType::Double, {"trim"});
    r.add(kBoth, AttributeType::Binary, {"gainRange"});
    r.add(kPanel, AttributeType::Binary, {"trimValueRange"});
    r.add(kBoth, AttributeType::Integer32, {"refLevel"});
    r.add(kPanel, AttributeType::Integer32, {"digitalRefLevel"});
    r.add(kBoth, AttributeType::Integer32, {"group"});
    r.add(kPanel, AttributeType::Integer32, {"insert", "softLimit"});
    r.add(kPanel, AttributeType::Binary,
          {"refLevelIDs", "digitalRefLevelIDs", "groupIDs", "insertIDs", "softLimitIDs", "routing", "resetRouting"});
    // Nullify keeps the stream when one of its channels goes. With Cascade here, deleting a single
    // channel would take the stream, and through it all the sibling channels.
    r.relationship(kBoth, RelationshipDesc{"stream", "Stream", false, "channelSet", DeleteRule::Nullify});
    r.relationship(kPanel, RelationshipDesc{"generatingDevice", "Device", false, "generatedChannelSet",
                                            DeleteRule::Nullify});
    return r.take();
}

// Takes no holder and filters nothing, because the caller adds this entity for the panel alone.
EntityDesc meterBankEntity() {
    EntityDesc e;
    e.name = "MeterBank";
    e.factory = [] { return std::make_shared<OVAudioMeterBankModel>(); };
    e.attributes.push_back(AttributeDesc{"index", AttributeType::Integer32, true});
    e.relationships.push_back(RelationshipDesc{"device", "Device", false, "meterBankSet", DeleteRule::Nullify});
    return e;
}

}  // namespace

// Collects the entities for one holder, then lets the caller replace the class made for any of
// them by entity name. The replacement affects only the factory; attributes and relationships stay
// as built here.
std::vector<EntityDesc> OVAudioModelEntities(SchemaHolder holder, const std::map<std::string, EntityFactory>& factories) {
    std::vector<EntityDesc> entities{deviceEntity(holder), streamEntity(holder), channelEntity(holder)};
    // The meter banks and the mixers are the panel's alone.
    if (holder == SchemaHolder::Panel) {
        entities.push_back(meterBankEntity());
        for (EntityDesc& e : OVAudioMixerEntityDescriptions()) entities.push_back(std::move(e));
    }
    // Runs after the panel's extra entities are appended, so mixers and meter banks can be
    // replaced too. A factory whose name matches no entity is ignored, as one for "MeterBank" is
    // when the holder is the agent.
    for (EntityDesc& e : entities)
        if (const auto f = factories.find(e.name); f != factories.end()) e.factory = f->second;
    return entities;
}

// The panel's schema with its default factories, built on the first call and shared by later ones;
// C++ makes that first build safe between threads. The agent's schema, or one with other
// factories, has to be made from OVAudioModelEntities().
std::shared_ptr<const kit::Schema> OVAudioModelSchema() {
    static const std::shared_ptr<const kit::Schema> schema =
        std::make_shared<const kit::Schema>(OVAudioModelEntities(SchemaHolder::Panel));
    return schema;
}

}  // namespace zarn::model

// The meter bank adds no keys; its table is defined here, beside the schema that makes it.
KV_TABLE(OVAudioMeterBankModel) {}

// Adds a listener for the meter bank's input selection to what the base class sets up. The
// selector comes from the key tables, so they must be loaded first: with an empty table the
// look-up gives 0 and no listener is registered.
void OVAudioMeterBankModel::reinitialize() {
    OVAudioManagedObject::reinitialize();
    const UInt32 selector = zarn::model::OVAudioModelKeys::selectorForKey("metersShowInput");
    if (selector != 0) registerFrameworkListener(m_audioObjectID, {selector, m_audioObjectScope, m_audioObjectElement});
}

// "metersShowInput" is not among the attributes the schema gives this entity, so its change is
// announced by hand here. Nothing is stored between the two calls; they only tell observers that
// the value may differ. The base class still gets every key, this one included.
void OVAudioMeterBankModel::postChangeNotices(std::string_view key) {
    if (key == "metersShowInput") {
        willChange(key);
        didChange(key);
    }
    OVAudioManagedObject::postChangeNotices(key);
}
