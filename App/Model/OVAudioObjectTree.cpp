// The tree walk both system models share.
#include "App/Model/OVAudioObjectTree.h"

#include "App/Model/OVAudioModelHardware.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "platform/base/UniqueFd.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/system/BundleIdentifier.h"
#include "platform/system/Paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

using zarn::kit::Log;
using zarn::kit::ManagedObject;
namespace hw = zarn::model::hw;

namespace {

// The tree is a few levels deep; anything deeper is a loop the path check did not catch.
constexpr size_t kMaxDepth = 8;

// Each pass cuts the path at the next slash, so "/a/b" makes "/a" and then "/a/b". The search
// starts one past the previous slash, so a leading slash never yields an empty name. EEXIST counts
// as success, which makes the call repeatable.
bool makeFolders(const std::string& path) {
    std::string sofar;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        sofar = path.substr(0, pos);
        if (sofar.empty()) continue;
        if (::mkdir(sofar.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also reported when a plain file has the name, so the last component is checked to
    // be a directory.
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Only code 1560 lists the error's details, and then `header` is not printed. At most 10 are
// written: 3 details follow a plain colon, while 12 give the total and then the first 10.
void OVLogSaveError(const zarn::kit::SaveError& e, const char* header, bool forSave) {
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

OVAudioObjectTree::OVAudioObjectTree(std::shared_ptr<const zarn::kit::Schema> schema, std::string storeFilePrefix,
                                     std::string fallbackIdentifier)
    : m_schema(std::move(schema)),
      m_storeFilePrefix(std::move(storeFilePrefix)),
      m_fallbackIdentifier(std::move(fallbackIdentifier)) {}

// The reset is done in the body, while the other members still exist. The derived part is already
// gone by then, so nothing triggered by it may count on an override such as initNewObject().
OVAudioObjectTree::~OVAudioObjectTree() {
    // Faults every object: their listeners go first.
    m_context.reset();
}

std::string OVAudioObjectTree::bundleIdentifier(const std::string& fallback) {
    std::string id = zarn::kit::Bundle::main().bundleIdentifier();
    if (id.empty()) id = zarn::bundle::Identifier();
    if (id.empty()) id = fallback;
    return id;
}

// Each call clears out the entries whose names start with `prefix` before making its own, so a
// second call with the same prefix and identifier removes the file the first one returned. Failing
// to list the folder or remove an old file is only logged; failing to make the folder or the new
// file ends the call with an empty path.
std::string OVAudioObjectTree::generateDataStoreFile(const std::string& prefix, const std::string& identifier,
                                                     std::string* problem) {
    const std::string folder = zarn::paths::Map("~/Library/Caches/" + identifier);
    const auto unusable = [&](int error) {
        if (problem) *problem = "The caches folder \"" + folder + "\" cannot be used: " + std::strerror(error) + ".";
    };
    if (!makeFolders(folder)) {
        // errno is copied first because logging may change it before the message for `problem` is
        // built.
        const int error = errno;
        Log::format("Error while creating cache directory\n%s", std::strerror(error));
        unusable(error);
        return {};
    }
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
            const std::string p = folder + "/" + e->d_name;
            if (::unlink(p.c_str()) != 0) Log::format("Error while removing old cache files\n%s", std::strerror(errno));
        }
        ::closedir(d);
    } else {
        Log::format("Error while getting contents of cache directory\n%s", std::strerror(errno));
    }
    // mkstemp() writes the unique name over the six X's in place, so this same string is the path
    // returned. It also creates the file, which keeps the name from being handed out twice.
    std::string tmpl = folder + "/" + prefix + ".XXXXXX";
    // Only the name is wanted: the store opens the file itself.
    const zarn::UniqueFd fd(::mkstemp(tmpl.data()));
    if (!fd) {
        const int error = errno;
        Log::format("Error while creating cache directory\n%s", std::strerror(error));
        unusable(error);
        return {};
    }
    return tmpl;
}

// Both outcomes are remembered: after a failure m_contextFailed makes later calls return null
// without another attempt or log line. The new context stays local until its store is added, so
// m_context is never set without a store.
zarn::kit::Context* OVAudioObjectTree::managedObjectContext() {
    if (m_context || m_contextFailed) return m_context.get();
    auto context = std::make_unique<zarn::kit::Context>(m_schema);
    std::string problem;
    m_storeFileURL = generateDataStoreFile(m_storeFilePrefix, bundleIdentifier(m_fallbackIdentifier), &problem);
    // With no file path addStore() is not called, and `problem` already holds the reason. The
    // sentence built from added.error below is therefore only for a store that refused its file.
    const auto added = m_storeFileURL.empty() ? zarn::kit::AddStoreResult{} : context->addStore(m_storeFileURL);
    if (m_storeFileURL.empty() || !added.added) {
        if (problem.empty()) problem = "The data file \"" + m_storeFileURL + "\" cannot be used: " + added.error + ".";
        m_storeProblem = "There was an error building up the data file. " + problem;
        Log::format("Failed to initialize the store: %s", m_storeProblem.c_str());
        m_contextFailed = true;
        return nullptr;
    }
    m_context = std::move(context);
    return m_context.get();
}

// Does nothing before a context exists. save() gives a value only on failure, so an empty result
// means the save went through.
void OVAudioObjectTree::saveContext(const char* header) {
    if (!m_context) return;
    if (auto e = m_context->save()) OVLogSaveError(*e, header, false);
}

// An empty vector means the layer lists no devices, while nullopt means the list could not be
// read; isDeviceInTheCoreAudioDeviceList() treats the two differently. The result is sorted
// because that method does a binary search in it.
std::optional<std::vector<AudioObjectID>> OVAudioObjectTree::readLayerDevices() {
    const AudioObjectPropertyAddress a{kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 0};
    UInt32 size = 0;
    if (hw::caGetSize(kAudioObjectSystemObject, a, 0, nullptr, &size) != 0) return std::nullopt;
    // The reported size is capped at 1 MiB, or 262144 four-byte IDs, before memory is taken for
    // it.
    if (size > (1u << 20)) size = 1u << 20;
    std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID), 0);
    if (!ids.empty()) {
        UInt32 got = UInt32(ids.size() * sizeof(AudioObjectID));
        if (hw::caGet(kAudioObjectSystemObject, a, 0, nullptr, &got, ids.data()) != 0) return std::nullopt;
        // The list may shrink between the size call and the read. If 12 bytes were announced and 8
        // arrived, the three slots are cut to two, so no unfilled zero is taken for an ID.
        ids.resize(std::min<size_t>(ids.size(), got / sizeof(AudioObjectID)));
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::optional<std::vector<UInt64>> OVAudioObjectTree::readSystemChildren() {
    const AudioObjectPropertyAddress ownd{kAudioObjectPropertyOwnedObjects, kAudioObjectPropertyScopeGlobal, 0};
    UInt32 size = 0;
    if (hw::getSize(kAudioObjectSystemObject, ownd, 0, nullptr, &size) != 0) return std::nullopt;
    if (size > (1u << 20)) size = 1u << 20;
    // These IDs are eight bytes wide, unlike the four-byte ones of the audio layer's list, so the
    // divisor differs from readLayerDevices().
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

bool OVAudioObjectTree::isDeviceInTheCoreAudioDeviceList(UInt64 objectID) {
    UInt32 cls = 0;
    // An object whose class cannot be read, or that is not a plain audio device, passes without
    // the list being consulted. Streams, sub-devices and the system object thus count as present.
    if (!hw::getU32(objectID, {kAudioObjectPropertyClass, kAudioObjectPropertyScopeGlobal, 0}, &cls) ||
        cls != kAudioDeviceClassID)
        return true;
    // A list that cannot be read excludes nothing.
    const std::optional<std::vector<AudioObjectID>> ids = readLayerDevices();
    if (!ids) return true;
    // The range test comes before the narrowing: without it, ID 0x100000005 would be cut to 5 and
    // match an unrelated device.
    return objectID <= UINT32_MAX && std::binary_search(ids->begin(), ids->end(), AudioObjectID(objectID));
}

// Builds the path from the root down to and including `owner`, so that a walk started in the
// middle of the tree has the same loop and depth checks as one started at the top. A null owner
// gives an empty path.
std::shared_ptr<OVAudioManagedObject> OVAudioObjectTree::GetOrCreateOVAudioManagedObjectForID(
    UInt64 objectID, const std::shared_ptr<OVAudioManagedObject>& owner) {
    std::vector<UInt64> path;
    for (auto o = owner; o; o = o->owningObject()) path.insert(path.begin(), o->audioObjectID());
    return walk(objectID, owner, path);
}

std::shared_ptr<OVAudioManagedObject> OVAudioObjectTree::walk(UInt64 objectID,
                                                              const std::shared_ptr<OVAudioManagedObject>& owner,
                                                              std::vector<UInt64>& path) {
    // An owned list that leads back to an object on the path would recurse without end.
    if (std::find(path.begin(), path.end(), objectID) != path.end()) {
        Log::format("recurseThruObjects - object %llx is already on the path; skipped",
                    static_cast<unsigned long long>(objectID));
        return nullptr;
    }
    // `path` holds the ancestors only, so an object with seven of them is still taken and one with
    // eight is skipped.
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
    // The system object is stored as a "Device" too, which lets the root of the tree use the same
    // entity and code as the devices below it.
    if (cls == kbREvantPrivateClass_SubDevice || cls == kAudioDeviceClassID || cls == kAudioSystemObjectClassID)
        entity = "Device";
    else if (cls == kbREvantPrivateClass_SubStream || cls == kAudioStreamClassID)
        entity = "Stream";
    else
        return nullptr;
    // Sub-devices are exempt from the list check. For streams and the system object the call
    // returns true, so in effect only plain devices can be turned away here.
    if (cls != kbREvantPrivateClass_SubDevice && !isDeviceInTheCoreAudioDeviceList(objectID)) return nullptr;

    // Looking the object up by ID is what makes a repeated walk reuse it. An object found this way
    // keeps its owner; only a newly inserted one has it set below.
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
    // The size is read before anything is inserted, so a failure here leaves no half-made object
    // in the context.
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
        // The owner must be set before the object is read: OVAudioStreamModel::initWithID(), for
        // one, takes its device ID from the owner.
        object->setOwningObject(owner);
        initNewObject(object, objectID);
    }
    if (size > (1u << 20)) size = 1u << 20;
    std::vector<UInt64> owned(size / 8, 0);
    if (!owned.empty()) {
        UInt32 got = UInt32(owned.size() * 8);
        if (hw::get(objectID, ownd, 0, nullptr, &got, owned.data()) != 0) owned.clear();
    }
    owned.erase(std::remove(owned.begin(), owned.end(), UInt64(0)), owned.end());
    if (objectID == kAudioObjectSystemObject) {
        // A sorted copy is kept, so it can be compared directly with readSystemChildren(). `owned`
        // itself keeps the order reported, which is the order new children are added in.
        m_walkedSystemChildren = owned;
        std::sort(m_walkedSystemChildren.begin(), m_walkedSystemChildren.end());
    }

    // The path is shared by reference through the recursion. Every push needs the pop at the end,
    // or the siblings walked later would see this object as their ancestor.
    path.push_back(objectID);
    // Add what is new.
    for (UInt64 id : owned) {
        auto& children = object->ownedObjects();
        const bool known = std::any_of(children.begin(), children.end(),
                                       [id](const auto& c) { return c && c->audioObjectID() == id; });
        if (known) continue;
        // A null result, as for an owned object that is neither device nor stream, is not added,
        // so the next walk tries that ID again.
        if (auto child = walk(id, object, path)) object->ownedObjects().push_back(child);
    }
    // Refresh what stays, trash what went.
    for (size_t i = 0; i < object->ownedObjects().size();) {
        auto child = object->ownedObjects()[i];
        const bool listed = child && std::find(owned.begin(), owned.end(), child->audioObjectID()) != owned.end();
        // Being owned is not enough: a plain device still listed by its owner is trashed once the
        // audio layer's list has dropped it.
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

// Works from the leaves up: the children are trashed first, then the object is unlinked from its
// owner and deleted. Each level saves on its own, so an object with two childless children causes
// three saves.
void OVAudioObjectTree::trashObject(const std::shared_ptr<OVAudioManagedObject>& object,
                                    const std::shared_ptr<OVAudioManagedObject>& owner) {
    if (!m_context) {
        Log::line("Error could not get managed object context\n");
        return;
    }
    if (object) {
        // A copy is iterated, since each recursive call erases its child from the object's own
        // list.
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
