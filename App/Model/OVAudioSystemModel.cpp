// The system model.
#include "App/Model/OVAudioSystemModel.h"

#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioModelSchema.h"
#include "App/Model/OVAudioStreamModel.h"
#include "platform/base/FourCC.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PlistFile.h"
#include "platform/system/BundleIdentifier.h"
#include "platform/system/Paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>

using zarn::fourcc;
using zarn::kit::Log;
using zarn::kit::ManagedObject;
using zarn::kit::Value;
namespace hw = zarn::model::hw;

namespace {

// The tree is a few levels deep; anything deeper is a loop the path check did not catch.
constexpr size_t kMaxDepth = 8;

std::weak_ptr<OVAudioManagedObject>& gAsysObject() {
    static std::weak_ptr<OVAudioManagedObject> root;
    return root;
}

bool containsFolded(std::string a, std::string b) {
    std::transform(a.begin(), a.end(), a.begin(), ::tolower);
    std::transform(b.begin(), b.end(), b.begin(), ::tolower);
    return a.find(b) != std::string::npos;
}

bool makeFolders(const std::string& path) {
    std::string sofar;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        sofar = path.substr(0, pos);
        if (sofar.empty()) continue;
        if (::mkdir(sofar.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string bundleIdentifier() {
    std::string id = zarn::kit::Bundle::main().bundleIdentifier();
    if (id.empty()) id = zarn::bundle::Identifier();
    if (id.empty()) id = "com.zarn.consolia";
    return id;
}

void logSaveError(const zarn::kit::SaveError& e, const char* header, bool forSave) {
    if (e.code == 1560) {
        std::string text = std::to_string(e.details.size()) + " validation errors have occurred";
        const size_t shown = std::min<size_t>(e.details.size(), 10);
        if (e.details.size() < 4)
            text += ":\n";
        else if (forSave)
            text += ".\nThe first " + std::to_string(shown) + " are:\n";
        else
            text += ".\nThe first 10 are:\n";
        for (size_t i = 0; i < shown; ++i) text += e.details[i] + "\n";
        Log::line(text);
        return;
    }
    Log::format("%s\n%s", header, e.description.empty() ? "Unknown Error" : e.description.c_str());
}

}  // namespace

OVAudioSystemModel::OVAudioSystemModel() { rescanTree(); }

OVAudioSystemModel::~OVAudioSystemModel() {
    // Faults every object: their listeners go first.
    m_context.reset();
}

std::shared_ptr<OVAudioManagedObject> OVAudioSystemModel::systemObject() { return gAsysObject().lock(); }

std::string OVAudioSystemModel::generateDataStoreFile() {
    const std::string folder = zarn::paths::Map("~/Library/Caches/" + bundleIdentifier());
    if (!makeFolders(folder)) {
        Log::format("Error while creating cache directory\n%s", std::strerror(errno));
        return {};
    }
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (std::strncmp(e->d_name, "Brevant2dataModel", 17) != 0) continue;
            const std::string p = folder + "/" + e->d_name;
            if (::unlink(p.c_str()) != 0) Log::format("Error while removing old cache files\n%s", std::strerror(errno));
        }
        ::closedir(d);
    } else {
        Log::format("Error while getting contents of cache directory\n%s", std::strerror(errno));
    }
    std::string tmpl = folder + "/Brevant2dataModel.XXXXXX";
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
        Log::format("Error while creating cache directory\n%s", std::strerror(errno));
        return {};
    }
    ::close(fd);
    return tmpl;
}

zarn::kit::Context* OVAudioSystemModel::managedObjectContext() {
    if (m_context || m_contextFailed) return m_context.get();
    auto context = std::make_unique<zarn::kit::Context>(zarn::model::OVAudioModelSchema());
    m_storeFileURL = generateDataStoreFile();
    const auto added = m_storeFileURL.empty() ? zarn::kit::AddStoreResult{} : context->addStore(m_storeFileURL);
    if (m_storeFileURL.empty() || !added.added) {
        Log::format("Failed to initialize the store: There was an error building up the data file. (%s)",
                    added.error.c_str());
        m_contextFailed = true;
        return nullptr;
    }
    m_context = std::move(context);
    return m_context.get();
}

void OVAudioSystemModel::saveContext(const char* header) {
    if (!m_context) return;
    if (auto e = m_context->save()) logSaveError(*e, header, false);
}

std::string OVAudioSystemModel::save() {
    if (!m_context) return {};
    if (auto e = m_context->save()) logSaveError(*e, "Error while saving context", true);
    return m_storeFileURL;
}

bool OVAudioSystemModel::restore(const std::string& data) {
    const std::string path = generateDataStoreFile();
    if (path.empty() || !managedObjectContext()) return false;
    m_storeFileURL = path;
    const auto added = m_context->addStoreFromData(path, data);
    if (!added.added) {
        Log::format("%s", added.error.c_str());
        return false;
    }
    if (auto e = m_context->save()) {
        logSaveError(*e, "Error while saving context", true);
        return false;
    }
    return true;
}

void OVAudioSystemModel::reset() {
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
        m_resetPending = false;
        m_walking = true;
        // Before the walk: a change during it then differs from this record.
        m_walkedLayerDevices = readLayerDevices();
        initSystemContext();
        adjustTree();
        initMixers();
        m_walking = false;
        again = m_resetPending;
        if (!again && listMoved < 4) {
            const std::optional<std::vector<UInt64>> now = readSystemChildren();
            again = now && *now != m_walkedSystemChildren;
            if (again) ++listMoved;
        }
    } while (again);
}

std::optional<std::vector<AudioObjectID>> OVAudioSystemModel::readLayerDevices() {
    const AudioObjectPropertyAddress a{kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 0};
    UInt32 size = 0;
    if (hw::caGetSize(kAudioObjectSystemObject, a, 0, nullptr, &size) != 0) return std::nullopt;
    if (size > (1u << 20)) size = 1u << 20;
    std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID), 0);
    if (!ids.empty()) {
        UInt32 got = UInt32(ids.size() * sizeof(AudioObjectID));
        if (hw::caGet(kAudioObjectSystemObject, a, 0, nullptr, &got, ids.data()) != 0) return std::nullopt;
        ids.resize(std::min<size_t>(ids.size(), got / sizeof(AudioObjectID)));
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool OVAudioSystemModel::walkIsCurrent() {
    const std::optional<std::vector<UInt64>> children = readSystemChildren();
    return children && *children == m_walkedSystemChildren && m_walkedLayerDevices &&
           readLayerDevices() == m_walkedLayerDevices;
}

std::optional<std::vector<UInt64>> OVAudioSystemModel::readSystemChildren() {
    const AudioObjectPropertyAddress ownd{kAudioObjectPropertyOwnedObjects, kAudioObjectPropertyScopeGlobal, 0};
    UInt32 size = 0;
    if (hw::getSize(kAudioObjectSystemObject, ownd, 0, nullptr, &size) != 0) return std::nullopt;
    if (size > (1u << 20)) size = 1u << 20;
    std::vector<UInt64> owned(size / 8, 0);
    if (!owned.empty()) {
        UInt32 got = UInt32(owned.size() * 8);
        if (hw::get(kAudioObjectSystemObject, ownd, 0, nullptr, &got, owned.data()) != 0) return std::nullopt;
        owned.resize(std::min<size_t>(owned.size(), got / 8));
    }
    owned.erase(std::remove(owned.begin(), owned.end(), UInt64(0)), owned.end());
    std::sort(owned.begin(), owned.end());
    return owned;
}

void OVAudioSystemModel::initSystemContext() {
    if (!managedObjectContext()) return;
    const bool outer = !m_walking;
    m_walking = true;
    auto root = GetOrCreateOVAudioManagedObjectForID(kAudioObjectSystemObject, nullptr);
    gAsysObject() = root;
    updateSorvith64Names();
    saveContext("Error while saving context");
    if (outer) m_walking = false;
}

bool OVAudioSystemModel::isDeviceInTheCoreAudioDeviceList(UInt64 objectID) {
    UInt32 cls = 0;
    if (!hw::getU32(objectID, {kAudioObjectPropertyClass, kAudioObjectPropertyScopeGlobal, 0}, &cls) ||
        cls != kAudioDeviceClassID)
        return true;
    // A list that cannot be read excludes nothing.
    const std::optional<std::vector<AudioObjectID>> ids = readLayerDevices();
    if (!ids) return true;
    return objectID <= UINT32_MAX && std::binary_search(ids->begin(), ids->end(), AudioObjectID(objectID));
}

std::shared_ptr<OVAudioManagedObject> OVAudioSystemModel::GetOrCreateOVAudioManagedObjectForID(
    UInt64 objectID, const std::shared_ptr<OVAudioManagedObject>& owner) {
    std::vector<UInt64> path;
    for (auto o = owner; o; o = o->owningObject()) path.insert(path.begin(), o->audioObjectID());
    return walk(objectID, owner, path);
}

std::shared_ptr<OVAudioManagedObject> OVAudioSystemModel::walk(UInt64 objectID,
                                                               const std::shared_ptr<OVAudioManagedObject>& owner,
                                                               std::vector<UInt64>& path) {
    // An owned list that leads back to an object on the path would recurse without end.
    if (std::find(path.begin(), path.end(), objectID) != path.end()) {
        Log::format("recurseThruObjects - object %llx is already on the path; skipped",
                    static_cast<unsigned long long>(objectID));
        return nullptr;
    }
    if (path.size() >= kMaxDepth) {
        Log::format("recurseThruObjects - object %llx lies deeper than %zu levels; skipped",
                    static_cast<unsigned long long>(objectID), kMaxDepth);
        return nullptr;
    }
    zarn::kit::Context* context = managedObjectContext();
    if (!context) return nullptr;
    UInt32 cls = 0;
    if (!hw::getU32(objectID, {kAudioObjectPropertyClass, kAudioObjectPropertyScopeGlobal, 0}, &cls)) return nullptr;
    std::string entity;
    if (cls == fourcc("OVCp") || cls == kAudioDeviceClassID || cls == kAudioSystemObjectClassID)
        entity = "Device";
    else if (cls == fourcc("OVCs") || cls == kAudioStreamClassID)
        entity = "Stream";
    else
        return nullptr;
    if (cls != fourcc("OVCp") && !isDeviceInTheCoreAudioDeviceList(objectID)) return nullptr;

    auto found = context->fetch({entity, [objectID](ManagedObject& o) {
                                     auto* m = dynamic_cast<OVAudioManagedObject*>(&o);
                                     return m && m->audioObjectID() == objectID;
                                 }, {}});
    if (found.objects.size() > 1)
        Log::format("ERROR !!!! THERE ARE %d OBJECTS WITH AUDIOOBJECTID:%.8llx\n", int(found.objects.size()),
                    static_cast<unsigned long long>(objectID));
    std::shared_ptr<OVAudioManagedObject> object =
        found.objects.empty() ? nullptr : std::dynamic_pointer_cast<OVAudioManagedObject>(found.objects.front());

    const AudioObjectPropertyAddress ownd{kAudioObjectPropertyOwnedObjects, kAudioObjectPropertyScopeGlobal, 0};
    UInt32 size = 0;
    if (hw::getSize(objectID, ownd, 0, nullptr, &size) != 0) {
        Log::line("recurseThruObjects - getting ownedObject property size failed");
        return nullptr;
    }
    if (!object) {
        object = context->insertAs<OVAudioManagedObject>(entity);
        if (!object) {
            Log::line("recurseThruObjects - inserting device into Managed Object Context failed");
            return nullptr;
        }
        object->setOwningObject(owner);
        if (auto d = std::dynamic_pointer_cast<OVAudioDeviceModel>(object))
            d->initWithID(objectID);
        else if (auto s = std::dynamic_pointer_cast<OVAudioStreamModel>(object))
            s->initWithID(objectID);
        else
            object->initWithID(objectID);
    }
    if (size > (1u << 20)) size = 1u << 20;
    std::vector<UInt64> owned(size / 8, 0);
    if (!owned.empty()) {
        UInt32 got = UInt32(owned.size() * 8);
        if (hw::get(objectID, ownd, 0, nullptr, &got, owned.data()) != 0) owned.clear();
    }
    owned.erase(std::remove(owned.begin(), owned.end(), UInt64(0)), owned.end());
    if (objectID == kAudioObjectSystemObject) {
        m_walkedSystemChildren = owned;
        std::sort(m_walkedSystemChildren.begin(), m_walkedSystemChildren.end());
    }

    path.push_back(objectID);
    // Add what is new.
    for (UInt64 id : owned) {
        auto& children = object->ownedObjects();
        const bool known = std::any_of(children.begin(), children.end(),
                                       [id](const auto& c) { return c && c->audioObjectID() == id; });
        if (known) continue;
        if (auto child = walk(id, object, path)) object->ownedObjects().push_back(child);
    }
    // Refresh what stays, trash what went.
    for (size_t i = 0; i < object->ownedObjects().size();) {
        auto child = object->ownedObjects()[i];
        const bool listed = child && std::find(owned.begin(), owned.end(), child->audioObjectID()) != owned.end();
        if (listed && isDeviceInTheCoreAudioDeviceList(child->audioObjectID())) {
            (void)walk(child->audioObjectID(), object, path);
            ++i;
        } else {
            trashObject(child, object);
        }
    }
    path.pop_back();
    return object;
}

void OVAudioSystemModel::trashObject(const std::shared_ptr<OVAudioManagedObject>& object,
                                     const std::shared_ptr<OVAudioManagedObject>& owner) {
    if (!m_context) {
        Log::line("Error could not get managed object context\n");
        return;
    }
    if (object) {
        const auto children = object->ownedObjects();
        for (const auto& c : children) trashObject(c, object);
    }
    if (owner) {
        auto& list = owner->ownedObjects();
        list.erase(std::remove(list.begin(), list.end(), object), list.end());
    }
    if (object) m_context->deleteObject(object);
    saveContext("Error while saving context");
}

std::vector<std::shared_ptr<OVAudioDeviceModel>> OVAudioSystemModel::allDevices() {
    std::vector<std::shared_ptr<OVAudioDeviceModel>> out;
    if (!managedObjectContext()) return out;
    for (const auto& o : m_context->fetch({"Device", nullptr, {}}).objects)
        if (auto d = std::dynamic_pointer_cast<OVAudioDeviceModel>(o)) out.push_back(d);
    return out;
}

void OVAudioSystemModel::adjustTree() {
    adjustSoftwareInputAndOutputChannels();
    adjustSIOBoardTree();
}

namespace {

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
            std::vector<std::pair<std::shared_ptr<OVAudioChannelModel>, bool>> sources;  // (channel, input)
            if (m == "OrvaneThunderboltDevice:Marquel2") {
                std::vector<std::shared_ptr<OVAudioChannelModel>> aIn, dIn, aOut, dOut;
                for (const auto& s : streamsOf(*device)) {
                    const bool in = s->primitiveValueForKey("direction").unsignedIntValue() != 0;
                    const auto cs = s->channels();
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
                const UInt32 element = index | 0x100000u;
                std::shared_ptr<OVAudioChannelModel> c;
                if (auto it = old.find({element, input}); it != old.end()) {
                    c = it->second;
                    old.erase(it);
                } else if (m_context) {
                    c = m_context->insertAs<OVAudioChannelModel>("Channel");
                    if (!c) continue;
                    device->addObject("generatedChannelSet", c);
                    c->setOwningDeviceObjectID(device->audioObjectID());
                    c->setValue("index", Value(unsigned(index)));
                    c->setValue("routingIndex", Value(static_cast<unsigned long long>(src->channelNumber())));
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
                for (size_t i = 0; i < analog.size(); ++i) (i < 4 ? a : d).push_back(analog[i]);
                device->setChannelsForKey("analogInChannels", a);
                device->setChannelsForKey("digitalInChannels", d);
            }
        }
        device->setChannelsForKey("busInChannels", ins);
        device->setChannelsForKey("busOutChannels", outs);
    }
}

void OVAudioSystemModel::adjustSIOBoardTree() {
    const auto devices = allDevices();
    auto owner = [](const std::shared_ptr<OVAudioManagedObject>& o) {
        return o ? std::dynamic_pointer_cast<OVAudioDeviceModel>(o->owningObject()) : nullptr;
    };
    for (const auto& d : devices) {
        if (!containsFolded(d->modelUID(), "Sorvith I/O")) continue;
        if (d->primitiveValueForKey("transportType").unsignedIntValue() == fourcc("usb ")) {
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
        for (const char* key : {"analogInChannels", "analogOutChannels", "digitalInChannels", "digitalOutChannels"}) {
            std::vector<std::shared_ptr<OVAudioChannelModel>> all;
            for (const auto& c : d->ownedObjects())
                if (auto cd = std::dynamic_pointer_cast<OVAudioDeviceModel>(c))
                    for (const auto& ch : cd->channelsForKey(key)) all.push_back(ch);
            d->setChannelsForKey(key, all);
        }
    }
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

void OVAudioSystemModel::initMixers() {
    if (!m_context) return;
    for (const auto& device : allDevices()) {
        const std::string m = device->modelUID();
        if (m.empty()) continue;
        auto existing = device->mixers();
        const auto& ids = device->primitiveValueForKey("mixerIDs").asBytes();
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
            for (size_t i = 0; i + 4 <= ids.size(); i += 4) {
                UInt32 index;
                std::memcpy(&index, ids.data() + i, 4);
                auto mixer = m_context->insert("Mixer");
                if (!mixer) break;
                device->addObject("mixerSet", mixer);
                zarn::model::OVAudioInitMixer(mixer, index);
            }
        }
        const auto mixers = device->mixers();
        if (!mixers.empty()) {
            auto outs = device->channelsForKey("busOutChannels");
            for (const auto& mixer : mixers) {
                auto master = mixer->relatedObject("master");
                auto strip = master ? master->relatedObject("multiMixerChannels") : nullptr;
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
    const std::string prefix(size_t(std::min(level, 8)), '-');
    if (auto d = std::dynamic_pointer_cast<OVAudioDeviceModel>(node)) {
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
    for (const auto& c : node->ownedObjects()) printNode(c, level + 1);
}
