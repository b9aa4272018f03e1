// The model's entities. Attribute types follow the property each attribute mirrors: 4-byte values
// are 32-bit integers, 8-byte levels doubles, lists and ranges binary data.
#include "App/Model/OVAudioModelSchema.h"

#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioMeterBankModel.h"
#include "App/Model/OVAudioModelKeys.h"
#include "App/Model/OVAudioStreamModel.h"

#include <initializer_list>
#include <string>

namespace zarn::model {

using kit::AttributeDesc;
using kit::AttributeType;
using kit::DeleteRule;
using kit::EntityDesc;
using kit::FetchedListDesc;
using kit::RelationshipDesc;

namespace {

void add(EntityDesc& e, AttributeType type, std::initializer_list<const char*> names) {
    for (const char* n : names) e.attributes.push_back(AttributeDesc{n, type, true});
}

EntityDesc deviceEntity() {
    EntityDesc e;
    e.name = "Device";
    e.factory = [] { return std::make_shared<OVAudioDeviceModel>(); };
    const auto I = AttributeType::Integer32, S = AttributeType::String, B = AttributeType::Binary,
               D = AttributeType::Double;
    add(e, S, {"name", "elementName", "elementNumberName", "elementCategoryName", "manufacturer", "deviceUID",
               "modelUID", "prefix"});
    add(e, I, {"objectClass", "transportType", "deviceIsAlive", "deviceIsRunning", "deviceIsOnLine", "daemonAlive",
               "deviceSpecificType"});
    // The framework widens the owner to a 64-bit ID; 0 for the root (the system object has no
    // owner), which the root look-ups rely on.
    add(e, AttributeType::Integer64, {"ownerID"});
    add(e, B, {"ownedObjectIDs", "coreAudioDeviceList"});
    add(e, D, {"nominalSampleRate"});
    add(e, I, {"clockSourceID", "dataSourceID", "loopSyncEnable", "loopSyncMasterID", "WCDivide",
               "wordClockTermination"});
    add(e, B, {"clockSourceIDs", "dataSourceIDs", "loopSyncMasterIDs"});
    add(e, S, {"clockStatusCFString"});
    add(e, I, {"mainOutLevel", "headPhone1Level", "headPhone2Level", "mainOutMute", "headPhone1Mute",
               "headPhone2Mute", "mainOutDim", "headPhone1Dim", "headPhone2Dim", "mainOutSum", "headPhone1Sum",
               "headPhone2Sum", "mainOutChannelID", "headPhone1RoutingID", "headPhone2RoutingID", "monitorDeviceID",
               "monitorOutputID", "muteStateControl"});
    add(e, B, {"outputLevelRange", "mainOutChannelIDs", "headPhone1RoutingIDs", "headPhone2RoutingIDs",
               "monitorDeviceIDs", "monitorOutputIDs"});
    add(e, I, {"opticalInFormat", "opticalOutFormat", "opticalFormatPort1", "opticalFormatPort2", "SPDIFReplaceID",
               "SPDIFMirrorID", "KV31HRAssignmentID", "UnaroChannelSelectionID", "CDMode", "IOAllocation", "SRCAssign",
               "SRCOutRate"});
    add(e, B, {"SPDIFReplaceIDs", "SPDIFMirrorIDs", "KV31HRAssignmentIDs", "UnaroChannelSelectionIDs"});
    add(e, I, {"TouchLeftID", "TouchRightID", "TouchFunction1", "TouchFunction2", "TouchFunction3", "TouchFunction4",
               "EncoderPushFunction", "LockHomeScreen", "SpeakerSetAssignmentsCount", "SpeakerSetAssignment",
               "talkbackMicEnable", "talkbackMicSource", "talkbackMicOutput"});
    add(e, B, {"TouchLeftIDs", "TouchRightIDs"});
    add(e, I, {"peakHoldMode", "oversHoldMode", "globalPeaksClear", "globalOversClear", "metersFollowSelection"});
    add(e, B, {"metersShowIDs"});
    add(e, I, {"mixerID", "mixersVisibleMask"});
    add(e, B, {"mixerIDs"});
    add(e, I, {"sorvithVBusChannels", "sorvithPerformance"});
    add(e, I, {"identify", "guiDisable", "guiHide", "limitedGainRange"});
    add(e, S, {"preferenceFileName", "storePreferenceFile", "recallPreferenceFile"});
    e.relationships.push_back(RelationshipDesc{"mixerSet", "Mixer", true, "device", DeleteRule::Cascade});
    e.relationships.push_back(RelationshipDesc{"meterBankSet", "MeterBank", true, "device", DeleteRule::Cascade});
    e.relationships.push_back(
        RelationshipDesc{"generatedChannelSet", "Channel", true, "generatingDevice", DeleteRule::Cascade});
    e.fetchedLists.push_back(FetchedListDesc{
        "mixers", "Mixer",
        [](kit::ManagedObject& owner, kit::ManagedObject& c) { return c.relatedObject("device").get() == &owner; },
        "mixerIndex"});
    e.fetchedLists.push_back(FetchedListDesc{
        "meterBanks", "MeterBank",
        [](kit::ManagedObject& owner, kit::ManagedObject& c) { return c.relatedObject("device").get() == &owner; },
        "index"});
    return e;
}

EntityDesc streamEntity() {
    EntityDesc e;
    e.name = "Stream";
    e.factory = [] { return std::make_shared<OVAudioStreamModel>(); };
    add(e, AttributeType::String, {"name"});
    add(e, AttributeType::Integer32, {"terminalType", "direction", "startingChannel"});
    add(e, AttributeType::Integer64, {"ownerID"});  // a 64-bit ID, as the framework answers it
    add(e, AttributeType::Binary, {"physicalFormat"});
    e.relationships.push_back(RelationshipDesc{"channelSet", "Channel", true, "stream", DeleteRule::Cascade});
    e.fetchedLists.push_back(FetchedListDesc{
        "channels", "Channel",
        [](kit::ManagedObject& owner, kit::ManagedObject& c) { return c.relatedObject("stream").get() == &owner; },
        "index"});
    return e;
}

EntityDesc channelEntity() {
    EntityDesc e;
    e.name = "Channel";
    e.factory = [] { return std::make_shared<OVAudioChannelModel>(); };
    add(e, AttributeType::String,
        {"name", "elementName", "elementNumberName", "elementCategoryName", "channelName", "channelNumberName",
         "customLabel"});
    add(e, AttributeType::Integer32, {"index", "routingIndex", "micGain", "terminalType", "unityGainMatch",
                                      "insertReturnEnable"});
    add(e, AttributeType::Boolean, {"mute", "phantom", "highPassFilter", "phaseReverse"});
    add(e, AttributeType::Double, {"trim"});
    add(e, AttributeType::Binary, {"gainRange", "trimValueRange"});
    add(e, AttributeType::Integer32, {"refLevel", "digitalRefLevel", "group", "insert", "softLimit"});
    add(e, AttributeType::Binary,
        {"refLevelIDs", "digitalRefLevelIDs", "groupIDs", "insertIDs", "softLimitIDs", "routing", "resetRouting"});
    e.relationships.push_back(RelationshipDesc{"stream", "Stream", false, "channelSet", DeleteRule::Nullify});
    e.relationships.push_back(
        RelationshipDesc{"generatingDevice", "Device", false, "generatedChannelSet", DeleteRule::Nullify});
    return e;
}

EntityDesc meterBankEntity() {
    EntityDesc e;
    e.name = "MeterBank";
    e.factory = [] { return std::make_shared<OVAudioMeterBankModel>(); };
    add(e, AttributeType::Integer32, {"index"});
    e.relationships.push_back(RelationshipDesc{"device", "Device", false, "meterBankSet", DeleteRule::Nullify});
    return e;
}

}  // namespace

std::shared_ptr<const kit::Schema> OVAudioModelSchema() {
    static const std::shared_ptr<const kit::Schema> schema = [] {
        std::vector<EntityDesc> entities{deviceEntity(), streamEntity(), channelEntity(), meterBankEntity()};
        for (EntityDesc& e : OVAudioMixerEntityDescriptions()) entities.push_back(std::move(e));
        return std::make_shared<const kit::Schema>(std::move(entities));
    }();
    return schema;
}

}  // namespace zarn::model

// The meter bank adds no keys; its table is defined here, beside the schema that makes it.
KV_TABLE(OVAudioMeterBankModel) {}

void OVAudioMeterBankModel::reinitialize() {
    OVAudioManagedObject::reinitialize();
    const UInt32 selector = zarn::model::OVAudioModelKeys::selectorForKey("metersShowInput");
    if (selector != 0) registerFrameworkListener(m_audioObjectID, {selector, m_audioObjectScope, m_audioObjectElement});
}

void OVAudioMeterBankModel::postChangeNotices(std::string_view key) {
    if (key == "metersShowInput") {
        willChange(key);
        didChange(key);
    }
    OVAudioManagedObject::postChangeNotices(key);
}
