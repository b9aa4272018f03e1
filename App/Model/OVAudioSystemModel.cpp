// The system model.
#include "App/Model/OVAudioSystemModel.h"

#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioModelSchema.h"
#include "App/Model/OVAudioStreamModel.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PlistFile.h"
#include "platform/system/BundleIdentifier.h"
#include "platform/system/Paths.h"


#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>

using zarn::kit::Log;
using zarn::kit::ManagedObject;
using zarn::kit::Value;
namespace hw = zarn::model::hw;

namespace {

// Kept weak so that this static does not hold the system object alive past its store. lock() gives
// null before the first walk and after the object is gone, so code that starts here has to cope
// with null. A reference is returned because initSystemContext() assigns through it.
std::weak_ptr<OVAudioManagedObject>& gAsysObject() {
    static std::weak_ptr<OVAudioManagedObject> root;
    return root;
}

// Both strings are taken by value, since they are folded in place. An empty `b` is found in any
// string.
bool containsFolded(std::string a, std::string b) {
    std::transform(a.begin(), a.end(), a.begin(), ::tolower);
    std::transform(b.begin(), b.end(), b.begin(), ::tolower);
    return a.find(b) != std::string::npos;
}

}  // namespace

// The walk runs here and not in the base constructor because it needs this class's
// initNewObject(): while a base constructor runs, virtual calls do not reach a derived override.
OVAudioSystemModel::OVAudioSystemModel() : OVAudioObjectTree(zarn::model::OVAudioModelSchema(), "Brevant2dataModel", "com.zarn.consolia") {
    rescanTree();
}

OVAudioSystemModel::~OVAudioSystemModel() = default;

std::shared_ptr<OVAudioManagedObject> OVAudioSystemModel::systemObject() { return gAsysObject().lock(); }

std::string OVAudioSystemModel::generateDataStoreFile(std::string* problem) {
    return OVAudioObjectTree::generateDataStoreFile("Brevant2dataModel", bundleIdentifier("com.zarn.consolia"), problem);
}

// A failed save is logged and the path is returned all the same, so a non-empty result tells where
// the store is, not that the write worked.
std::string OVAudioSystemModel::save() {
    if (!m_context) return {};
    if (auto e = m_context->save()) OVLogSaveError(*e, "Error while saving context", true);
    return m_storeFileURL;
}

// True needs all of it: a fresh file path, a context, a store accepted from `data` and a
// successful save. m_storeFileURL already points to the new file when the data is added, so it
// stays changed if a later step fails.
bool OVAudioSystemModel::restore(const std::string& data) {
    const std::string path = generateDataStoreFile(nullptr);
    if (path.empty() || !managedObjectContext()) return false;
    m_storeFileURL = path;
    const auto added = m_context->addStoreFromData(path, data);
    if (!added.added) {
        Log::format("%s", added.error.c_str());
        return false;
    }
    if (auto e = m_context->save()) {
        OVLogSaveError(*e, "Error while saving context", true);
        return false;
    }
    return true;
}

void OVAudioSystemModel::reset() {
    // A walk must not start inside another one. The request is only noted, and rescanTree() picks
    // it up at the end of its pass; several requests during one pass lead to a single further
    // pass.
    if (m_walking) {
        m_resetPending = true;
        return;
    }
    rescanTree();
}

void OVAudioSystemModel::rescanTree() {
    // A unit that arrives while the walk reads the system object's children is in no list the walk
    // saw, and its notice may have come before the walk listened: walk again while the list moved
    // (a few times at most, for a list that keeps changing).
    int listMoved = 0;
    bool again;
    do {
        // Cleared at the start of the pass, not at the end, so that a request made during the pass
        // is still there when the loop condition is worked out.
        m_resetPending = false;
        m_walking = true;
        // Before the walk: a change during it then differs from this record.
        m_walkedLayerDevices = readLayerDevices();
        // The order matters. The first step builds the objects, adjustTree() then writes
        // "busOutChannels" anew for each device, and initMixers() appends the mixers' channels to
        // that list. With the last two swapped, the mixer channels would be overwritten.
        initSystemContext();
        adjustTree();
        initMixers();
        m_walking = false;
        again = m_resetPending;
        // The count covers only passes caused by a moved list. If the list changes during every
        // pass, passes 1 to 4 raise listMoved from 0 to 4 and the fifth pass ends the loop without
        // another check. Passes asked for through reset() are not limited by it.
        if (!again && listMoved < 4) {
            const std::optional<std::vector<UInt64>> now = readSystemChildren();
            // If the list cannot be read now, `now` is empty and the loop ends; a failed read does
            // not count as a move.
            again = now && *now != m_walkedSystemChildren;
            if (again) ++listMoved;
        }
    } while (again);
}

// A failed read, now or at the walk, gives false, so doubt counts as a change. The vectors are
// compared element by element, which makes the same IDs in another order count as a change too.
bool OVAudioSystemModel::walkIsCurrent() {
    const std::optional<std::vector<UInt64>> children = readSystemChildren();
    return children && *children == m_walkedSystemChildren && m_walkedLayerDevices &&
           readLayerDevices() == m_walkedLayerDevices;
}

void OVAudioSystemModel::initSystemContext() {
    if (!managedObjectContext()) return;
    // Within rescanTree() the flag is already set and has to stay set through adjustTree() and
    // initMixers(). Only a call from outside a walk clears it again at the end.
    const bool outer = !m_walking;
    m_walking = true;
    auto root = GetOrCreateOVAudioManagedObjectForID(kAudioObjectSystemObject, nullptr);
    // Has to be stored before the names are updated, because updateSorvith64Names() starts its
    // search at this object. The save comes last so that the new names go into the store with the
    // tree.
    gAsysObject() = root;
    updateSorvith64Names();
    saveContext("Error while saving context");
    if (outer) m_walking = false;
}

void OVAudioSystemModel::initNewObject(const std::shared_ptr<OVAudioManagedObject>& object, UInt64 objectID) {
    if (auto d = std::dynamic_pointer_cast<OVAudioDeviceModel>(object))
        d->initWithID(objectID);
    else if (auto s = std::dynamic_pointer_cast<OVAudioStreamModel>(object))
        s->initWithID(objectID);
    else
        object->initWithID(objectID);
}

// Reads the devices as a flat list from the context instead of walking down from the system
// object. Nothing here puts owners ahead of the devices they own, so callers should not count on
// that order.
std::vector<std::shared_ptr<OVAudioDeviceModel>> OVAudioSystemModel::allDevices() {
    std::vector<std::shared_ptr<OVAudioDeviceModel>> out;
    if (!managedObjectContext()) return out;
    for (const auto& o : m_context->fetch({"Device", nullptr, {}}).objects)
        if (auto d = std::dynamic_pointer_cast<OVAudioDeviceModel>(o)) out.push_back(d);
    return out;
}

void OVAudioSystemModel::adjustTree() {
    // The per-device step goes first: it calls reinit() on each device and, for some models,
    // rewrites the analog and digital lists. The board step then joins those lists from the owned
    // devices, so it has to see the finished ones.
    adjustSoftwareInputAndOutputChannels();
    adjustSIOBoardTree();
}

namespace {

// Looks at directly owned objects only; the streams of a device owned by `d` are not included.
std::vector<std::shared_ptr<OVAudioStreamModel>> streamsOf(OVAudioDeviceModel& d) {
    std::vector<std::shared_ptr<OVAudioStreamModel>> out;
    for (const auto& o : d.ownedObjects())
        if (auto s = std::dynamic_pointer_cast<OVAudioStreamModel>(o)) out.push_back(s);
    return out;
}

std::vector<std::shared_ptr<OVAudioChannelModel>> channelsOf(const Value& list) {
    std::vector<std::shared_ptr<OVAudioChannelModel>> out;
    for (const Value& v : list.asArray())
        if (auto c = std::dynamic_pointer_cast<OVAudioChannelModel>(v.asObject())) out.push_back(c);
    return out;
}

}  // namespace

// Rebuilds "busInChannels" and "busOutChannels" of every device, choosing the method by model UID.
// One group of models uses the streams' own bus channels, a second gets generated channels that
// stand for source channels, and a device of any other model ends up with two empty lists.
void OVAudioSystemModel::adjustSoftwareInputAndOutputChannels() {
    for (const auto& device : allDevices()) {
        device->reinit();
        const std::string m = device->modelUID();
        std::vector<std::shared_ptr<OVAudioChannelModel>> ins, outs;
        if (m == "AppleUSBAudioDevice:Sorvith I/O : USB Audio" || m == "Sorvith 64 Card" ||
            m == "Sorvith 64Voltbrig Card" || m == "Sorvith Mobile Card") {
            for (const auto& s : streamsOf(*device)) {
                for (const auto& c : channelsOf(s->busInChannels())) ins.push_back(c);
                for (const auto& c : channelsOf(s->busOutChannels())) outs.push_back(c);
            }
            // Set up again in place: the object's own observation is kept, not doubled.
            for (const auto& c : ins)
                c->initWithID(c->audioObjectID(), c->audioObjectElement(),
                              c->audioObjectScope() == kAudioObjectPropertyScopeInput);
        } else if (m == "AppleFWAudioDevice:Marquel" || m == "AppleUSBAudioDevice:Tetrel" ||
                   m == "AppleUSBAudioDevice:Tesmor | Tetrel" || m == "OrvaneThunderboltDevice:Marquel2") {
            // The direction travels beside the channel because it has two origins: the stream's
            // "direction" value for the Marquel2 model, the channel's own scope for the others.
            std::vector<std::pair<std::shared_ptr<OVAudioChannelModel>, bool>> sources;  // (channel, input)
            if (m == "OrvaneThunderboltDevice:Marquel2") {
                std::vector<std::shared_ptr<OVAudioChannelModel>> aIn, dIn, aOut, dOut;
                for (const auto& s : streamsOf(*device)) {
                    const bool in = s->primitiveValueForKey("direction").unsignedIntValue() != 0;
                    const auto cs = s->channels();
                    // Channels are split by their position in the stream: 0 to 11 are analog, 12
                    // to 33 digital, and from 34 on they are left out. The count starts again for
                    // each stream, so a stream of 20 channels gives 12 analog and 8 digital ones.
                    for (size_t i = 0; i < cs.size() && i < 34; ++i) (i < 12 ? (in ? aIn : aOut) : (in ? dIn : dOut)).push_back(cs[i]);
                }
                device->setChannelsForKey("analogInChannels", aIn);
                device->setChannelsForKey("digitalInChannels", dIn);
                device->setChannelsForKey("analogOutChannels", aOut);
                device->setChannelsForKey("digitalOutChannels", dOut);
                for (const auto& c : aIn) sources.push_back({c, true});
                for (const auto& c : dIn) sources.push_back({c, true});
                for (const auto& c : aOut) sources.push_back({c, false});
                for (const auto& c : dOut) sources.push_back({c, false});
            } else {
                for (const auto& s : streamsOf(*device)) {
                    for (const auto& c : channelsOf(s->busInChannels()))
                        sources.push_back({c, c->audioObjectScope() == kAudioObjectPropertyScopeInput});
                    for (const auto& c : channelsOf(s->busOutChannels()))
                        sources.push_back({c, c->audioObjectScope() == kAudioObjectPropertyScopeInput});
                }
            }
            // The generated channels are reused by (element, direction): a rescan keeps their
            // identity, and those no longer needed go with their listeners.
            std::map<std::pair<UInt32, bool>, std::shared_ptr<OVAudioChannelModel>> old;
            for (const auto& o : device->relatedObjects("generatedChannelSet"))
                if (auto c = std::dynamic_pointer_cast<OVAudioChannelModel>(o))
                    old[{c->audioObjectElement(), c->isInput()}] = c;
            for (const auto& [src, input] : sources) {
                const UInt32 index = src->primitiveValueForKey("index").unsignedIntValue();
                // The added bit sets generated elements apart from plain indexes: index 3 becomes
                // element 0x100003. This holds while indexes stay below 0x100000; a larger one
                // could already contain the bit.
                const UInt32 element = index | 0x100000u;
                std::shared_ptr<OVAudioChannelModel> c;
                if (auto it = old.find({element, input}); it != old.end()) {
                    c = it->second;
                    // Taken out of the map once used, so that whatever is left after the loop has
                    // no source any more and can be deleted.
                    old.erase(it);
                } else if (m_context) {
                    c = m_context->insertAs<OVAudioChannelModel>("Channel");
                    if (!c) continue;
                    device->addObject("generatedChannelSet", c);
                    c->setOwningDeviceObjectID(device->audioObjectID());
                    c->setValue("index", Value(unsigned(index)));
                    c->setValue("routingIndex", Value(static_cast<unsigned long long>(src->channelNumber())));
                    // The element and direction given here are the pair the map above is keyed by,
                    // which is how the next rescan finds this channel again instead of inserting
                    // another.
                    c->initWithID(device->audioObjectID(), element, input);
                }
                (input ? ins : outs).push_back(c);
            }
            for (const auto& [key, c] : old) m_context->deleteObject(c);
            if (m == "AppleUSBAudioDevice:Tetrel" || m == "AppleUSBAudioDevice:Tesmor | Tetrel") {
                device->setChannelsForKey("analogInChannels", {});
                device->setChannelsForKey("digitalInChannels", {});
                auto analog = device->updateChannelsForKey("analogInChannels");
                std::vector<std::shared_ptr<OVAudioChannelModel>> a, d;
                // The first four channels stay analog and the rest become digital: of six
                // channels, 0 to 3 go to `a`, 4 and 5 to `d`.
                for (size_t i = 0; i < analog.size(); ++i) (i < 4 ? a : d).push_back(analog[i]);
                device->setChannelsForKey("analogInChannels", a);
                device->setChannelsForKey("digitalInChannels", d);
            }
        }
        // Written for every device, also when both lists are empty. Starting afresh on each pass
        // keeps the mixer channels that initMixers() appends from piling up over rescans.
        device->setChannelsForKey("busInChannels", ins);
        device->setChannelsForKey("busOutChannels", outs);
    }
}

// Sets the routing and system device of the card systems by climbing fixed numbers of owners, and
// gives each I/O board the joined channel lists of the devices it owns.
void OVAudioSystemModel::adjustSIOBoardTree() {
    const auto devices = allDevices();
    // Gives null for null and for an owner that is no device model, so calls can be chained
    // upwards without a check at each level.
    auto owner = [](const std::shared_ptr<OVAudioManagedObject>& o) {
        return o ? std::dynamic_pointer_cast<OVAudioDeviceModel>(o->owningObject()) : nullptr;
    };
    for (const auto& d : devices) {
        if (!containsFolded(d->modelUID(), "Sorvith I/O")) continue;
        // Over USB the board has no card above it and serves as its own routing and system device.
        // Otherwise the routing device is two owners up and the system device three.
        if (d->primitiveValueForKey("transportType").unsignedIntValue() == kAudioDeviceTransportTypeUSB) {
            d->setRoutingDevice(d);
            d->setSystemDevice(d);
        } else {
            auto a = owner(owner(d));
            auto s = owner(a);
            std::vector<std::shared_ptr<OVAudioManagedObject>> members = d->ownedObjects();
            if (a) members.insert(members.end(), a->ownedObjects().begin(), a->ownedObjects().end());
            for (const auto& c : members)
                if (auto cd = std::dynamic_pointer_cast<OVAudioDeviceModel>(c)) cd->setSystemDevice(s);
            if (a) a->setSystemDevice(s);
            d->setRoutingDevice(a);
            d->setSystemDevice(s);
        }
        // The board's list is replaced by its owned devices' lists, one after the other in owned
        // order. A board that owns no devices gets four empty lists.
        for (const char* key : {"analogInChannels", "analogOutChannels", "digitalInChannels", "digitalOutChannels"}) {
            std::vector<std::shared_ptr<OVAudioChannelModel>> all;
            for (const auto& c : d->ownedObjects())
                if (auto cd = std::dynamic_pointer_cast<OVAudioDeviceModel>(c))
                    for (const auto& ch : cd->channelsForKey(key)) all.push_back(ch);
            d->setChannelsForKey(key, all);
        }
    }
    // These parts are matched with exact case, unlike the boards above. The owner chain is part,
    // `p`, `r`, `s`: `r` becomes the routing device and `s` the system device, or null where the
    // chain ends early. As this loop runs last, its relations replace any the first loop set on
    // the same device.
    for (const char* part : {"Sorvith_Pellanor800", "Sorvith_ADC16", "Sorvith_DAC16", "Sorvith_DDC16"}) {
        for (const auto& d : devices) {
            if (d->modelUID().find(part) == std::string::npos) continue;
            auto p = owner(d);
            auto r = owner(p);
            auto s = owner(r);
            if (r) r->setSystemDevice(s);
            if (p) p->setSystemDevice(s);
            d->setRoutingDevice(r);
            d->setSystemDevice(s);
        }
    }
}

// Makes sure each device has its mixers, then adds the channels of their strips to the device's
// outputs. Mixers already in the store are set up again under their stored "mixerIndex"; new ones
// are inserted only where a device has none.
void OVAudioSystemModel::initMixers() {
    if (!m_context) return;
    for (const auto& device : allDevices()) {
        const std::string m = device->modelUID();
        if (m.empty()) continue;
        auto existing = device->mixers();
        const auto& ids = device->primitiveValueForKey("mixerIDs").asBytes();
        // Fewer than four bytes hold no complete mixer ID. Two models get a single mixer with
        // index 0 in that case; the others get none.
        if (ids.size() < 4) {
            // A warm start builds the one mixer again instead of adding another.
            if (m == "AppleUSBAudioDevice:Binor USB" || m == "AppleUSBAudioDevice:Tesmor | Binor") {
                if (existing.empty()) {
                    auto mixer = m_context->insert("Mixer");
                    if (mixer) {
                        device->addObject("mixerSet", mixer);
                        zarn::model::OVAudioInitMixer(mixer, 0);
                    }
                } else {
                    for (const auto& mixer : existing)
                        zarn::model::OVAudioInitMixer(mixer, mixer->valueForKey("mixerIndex").unsignedIntValue());
                }
            }
        } else if (!existing.empty()) {
            for (const auto& mixer : existing)
                zarn::model::OVAudioInitMixer(mixer, mixer->valueForKey("mixerIndex").unsignedIntValue());
        } else {
            // Each ID is four bytes in host byte order, copied with memcpy because a byte buffer
            // promises no UInt32 alignment. Ten bytes give the IDs at 0 and 4; the two bytes left
            // over are ignored.
            for (size_t i = 0; i + 4 <= ids.size(); i += 4) {
                UInt32 index;
                std::memcpy(&index, ids.data() + i, 4);
                auto mixer = m_context->insert("Mixer");
                if (!mixer) break;
                device->addObject("mixerSet", mixer);
                zarn::model::OVAudioInitMixer(mixer, index);
            }
        }
        // Fetched again because `existing` was read before the insertions above and lacks the new
        // mixers.
        const auto mixers = device->mixers();
        if (!mixers.empty()) {
            auto outs = device->channelsForKey("busOutChannels");
            for (const auto& mixer : mixers) {
                auto master = mixer->relatedObject("master");
                auto strip = master ? master->relatedObject("multiMixerChannels") : nullptr;
                // A mixer without a master, or whose master has no strip object, adds no channels,
                // but the device's other mixers still do.
                if (!strip) continue;
                for (const auto& mc : strip->fetchedList("mixerChannels"))
                    if (auto c = std::dynamic_pointer_cast<OVAudioChannelModel>(mc->relatedObject("channel")))
                        outs.push_back(c);
            }
            device->setChannelsForKey("busOutChannels", outs);
        }
    }
    saveContext("Error while saving context");
}

void OVAudioSystemModel::updateSorvith64Names() {
    auto root = gAsysObject().lock();
    if (!root) return;
    int index = 0;
    findSorv64Cards(root, &index);
}

// Numbers the cards in the order the depth-first search meets them, so two cards become "Sorvith
// 64 PCI 1" and "Sorvith 64 PCI 2". The counter is passed by pointer so that all branches share
// it. The exact name test keeps a card that already has its suffix from getting a second one.
void OVAudioSystemModel::findSorv64Cards(const std::shared_ptr<OVAudioManagedObject>& node, int* lastCardIndex) {
    auto d = std::dynamic_pointer_cast<OVAudioDeviceModel>(node);
    if (!d) return;
    const Value name = d->primitiveValueForKey("name");
    if (d->modelUID() == "Sorvith 64 Card" && name.isString() && name.asString() == "Sorvith 64") {
        char text[256];
        std::snprintf(text, sizeof text, "%s PCI %d", name.asString().c_str(), ++*lastCardIndex);
        d->setValue("name", Value(std::string(text)));
        return;
    }
    for (const auto& c : d->ownedObjects()) findSorv64Cards(c, lastCardIndex);
}

std::shared_ptr<OVAudioDeviceModel> OVAudioSystemModel::deviceForObjectID(UInt64 objectID) {
    return deviceForObjectID(objectID, std::dynamic_pointer_cast<OVAudioDeviceModel>(gAsysObject().lock()));
}

// Tests `start` itself, then goes depth first through owned device models, and the first match
// wins. Devices below an object of another kind are not reached. The overload without `start`
// begins at the system object and so finds nothing before the first walk.
std::shared_ptr<OVAudioDeviceModel> OVAudioSystemModel::deviceForObjectID(
    UInt64 objectID, const std::shared_ptr<OVAudioDeviceModel>& start) {
    if (!start) return nullptr;
    if (start->audioObjectID() == objectID) return start;
    for (const auto& c : start->ownedObjects())
        if (auto d = std::dynamic_pointer_cast<OVAudioDeviceModel>(c))
            if (auto found = deviceForObjectID(objectID, d)) return found;
    return nullptr;
}

void OVAudioSystemModel::printTree() { printNode(gAsysObject().lock(), 1); }

void OVAudioSystemModel::printNode(const std::shared_ptr<OVAudioManagedObject>& node, int level) {
    if (!node) return;
    // The dashes show the depth but stop growing at eight; deeper nodes are still printed.
    const std::string prefix(size_t(std::min(level, 8)), '-');
    if (auto d = std::dynamic_pointer_cast<OVAudioDeviceModel>(node)) {
        // The six counts are in/out pairs: analog in and out, digital in and out, then routing in
        // and out.
        Log::format("%s Device (%llx) - analog/IO/digital/IO channel count = %zu:%zu:%zu:%zu:%zu:%zu", prefix.c_str(),
                    static_cast<unsigned long long>(d->deviceID()), d->channelsForKey("analogInChannels").size(),
                    d->channelsForKey("analogOutChannels").size(), d->channelsForKey("digitalInChannels").size(),
                    d->channelsForKey("digitalOutChannels").size(), d->channelsForKey("routingInChannels").size(),
                    d->channelsForKey("routingOutChannels").size());
    } else if (auto s = std::dynamic_pointer_cast<OVAudioStreamModel>(node)) {
        Log::format("%s Stream (%llx) - %s, numberOfChannels = %llu", prefix.c_str(),
                    static_cast<unsigned long long>(s->streamID()), s->streamDescription().c_str(),
                    static_cast<unsigned long long>(s->numberOfChannels()));
    }
    // Runs for every kind of node, so an object that prints no line of its own still has its owned
    // objects printed.
    for (const auto& c : node->ownedObjects()) printNode(c, level + 1);
}
