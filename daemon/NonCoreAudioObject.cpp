// The daemon-side object tree: registry, forwarding, settings and change notices.
#include "daemon/NonCoreAudioObject.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageSetProperty.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "daemon/DaemonStatus.h"
#include "daemon/ObjectRegistry.h"
#include "daemon/ServerServices.h"
#include "platform/base/CoreAudioTypes.h"


namespace {
// Holds the settings by node UID. SetDictionary replaces it; RecallFromDrive and
// SetSettingsFromDictionary look entries up in it, and while it is null nodes fall back to
// defaults.
CFDictionaryRef m_sSettingsDictionary = nullptr;  // retained

OwnedResponse Reply(OrvaneDriverPlugInMessageGetProperty* msg, UInt32 status, const void* data,
                                         size_t size) {
    return std::make_unique<OrvaneDriverPlugInMessageResponse>(static_cast<int>(status), msg, static_cast<int>(size), data);
}

OwnedResponse InfoReply(OrvaneDriverPlugInMessageGetProperty* msg, UInt32 size, UInt32 settable) {
    const UInt32 info[3] = {size, settable, 1};
    return Reply(msg, 0, info, sizeof(info));
}

// An attached object, or a registered one, as the node of the tree it is (only nodes are either).
NonCoreAudioObject* AsNode(DaemonDeviceController* o) { return static_cast<NonCoreAudioObject*>(o); }
}  // namespace

// The factories are not owned: Unregister drops the pointer and deletes nothing. They are asked in
// the order of registration, and the first one to return an object wins.
std::list<NonCoreAudioObjectFactory*> NonCoreAudioObjectFactory::ms_FactoryList;

NonCoreAudioObject* NonCoreAudioObjectFactory::GetNonCAObjectStatic(void* d) {
    for (auto* f : ms_FactoryList) {
        if (auto* o = f->GetNonCAObject(d)) return o;
    }
    return nullptr;
}
NonCoreAudioObject* NonCoreAudioObjectFactory::CreateNonCoreAudioObjectStatic(void* d) {
    for (auto* f : ms_FactoryList) {
        if (auto* o = f->CreateNonCoreAudioObject(d)) return o;
    }
    return nullptr;
}
void NonCoreAudioObjectFactory::ClearAllUpdateFlagsStatic() {
    for (auto* f : ms_FactoryList) f->ClearAllUpdateFlags();
}
bool NonCoreAudioObjectFactory::FlushRemovedDevicesStatic() {
    bool any = false;
    // The call stands left of the || so that every factory flushes, even after one has reported a
    // removal.
    for (auto* f : ms_FactoryList) any = f->FlushRemovedDevices() || any;
    return any;
}
// There is no check for duplicates: a factory registered twice is asked twice, and one Unregister
// removes both entries.
void NonCoreAudioObjectFactory::Register(NonCoreAudioObjectFactory* f) {
    if (f) ms_FactoryList.push_back(f);
}
void NonCoreAudioObjectFactory::Unregister(NonCoreAudioObjectFactory* f) { ms_FactoryList.remove(f); }

// ---- construction and registry ------------------------------------------------------------------

NonCoreAudioObject::NonCoreAudioObject(DeviceController* root, bool link)
    : DaemonDeviceController(static_cast<DaemonDeviceController*>(root), link, root ? root->services() : nullptr),
      m_Root(root) {
    m_Level = 1;
    // Must come before UpdateSampleRate(), whose notice carries the m_ObjectID assigned here.
    registerSelf();
    UpdateSampleRate();
}

NonCoreAudioObject::NonCoreAudioObject(NonCoreAudioObject* parent, bool link)
    : DaemonDeviceController(static_cast<DaemonDeviceController*>(parent), link, parent ? parent->services() : nullptr),
      m_Root(parent ? parent->RootDeviceController() : nullptr) {
    // The level is the depth in the tree: 1 for a node without a parent, 2 for its child.
    // operator< relies on it to decide which side climbs.
    m_Level = parent ? parent->level() + 1 : 1;
    registerSelf();
    setParent(parent);
    UpdateSampleRate();
}

void NonCoreAudioObject::registerSelf() {
    m_Children.clear();
    m_ObjectID = ObjectRegistry::Add(this);
}

// Deletes the whole subtree, then leaves the parent, which makes the parent tell clients that its
// lists changed. The ID stays registered until that is done.
NonCoreAudioObject::~NonCoreAudioObject() {
    while (!m_Children.empty()) {
        NonCoreAudioObject* child = m_Children.front();
        delete child;  // its destructor takes it off this list
        // Covers a child that did not take itself off, for instance because its parent pointer
        // names another node; without this the loop would delete it again. Only the pointer value
        // is compared.
        if (!m_Children.empty() && m_Children.front() == child) m_Children.pop_front();
    }
    if (m_ParentNode) m_ParentNode->removeChild(this);
    ObjectRegistry::Remove(m_ObjectID);
}

void NonCoreAudioObject::SetNextUniqueIDForTest(UInt32 id) {
    ObjectRegistry::SetNextID(id);
}

int NonCoreAudioObject::ObjectCount() {
    // Hold() is kept for as long as the objects are in use, here and in each walk over them below.
    const auto hold = ObjectRegistry::Hold();
    return static_cast<int>(ObjectRegistry::Objects().size());
}

NonCoreAudioObject* NonCoreAudioObject::NonCoreAudioObjectForID(UInt32 id) {
    return AsNode(ObjectRegistry::Find(id));
}

// The index is a position in the registry's order, so it can name another object once one has been
// added or removed.
NonCoreAudioObject* NonCoreAudioObject::NonCoreAudioObjectForIndex(int i) {
    const auto hold = ObjectRegistry::Hold();
    const auto& objects = ObjectRegistry::Objects();
    if (i < 0 || i >= static_cast<int>(objects.size())) return nullptr;
    auto it = objects.begin();
    std::advance(it, i);
    return AsNode(it->second);
}

bool NonCoreAudioObject::AllNonCAObjects(UInt32* out, int n) {
    const auto hold = ObjectRegistry::Hold();
    const auto& objects = ObjectRegistry::Objects();
    // `n` must equal the present count, or nothing is written. A caller that asked ObjectCount()
    // before an object came or went gets false and has to ask again.
    if (n != static_cast<int>(objects.size())) return false;
    int i = 0;
    for (auto& [id, o] : objects) out[i++] = id;
    return true;
}

// As with AllNonCAObjects, a count that no longer fits writes nothing and returns false.
bool NonCoreAudioObject::Children(UInt32* out, int n) {
    if (n != static_cast<int>(m_Children.size())) return false;
    int i = 0;
    for (auto* c : m_Children) out[i++] = c ? c->GetUniqueID() : 0;
    return true;
}

NonCoreAudioObject* NonCoreAudioObject::ObjectMatchingUID(CFStringRef uid) {
    if (!uid) return nullptr;
    const auto hold = ObjectRegistry::Hold();
    for (auto& [id, o] : ObjectRegistry::Objects()) {
        zarn::CFRef<CFStringRef> other(o->DeviceUIDCFStringRef());
        // Nodes without a UID are passed over, and the comparison is exact, case included. Every
        // UID is built anew for each search, so the cost grows with the number of objects.
        if (other && CFStringCompare(other.get(), uid, 0) == kCFCompareEqualTo) return AsNode(o);
    }
    return nullptr;
}

// Selection sort by operator<, in place. For siblings given as device, output, input, the first
// pass settles on the input and swaps it with the device, giving input, output, device. An ID with
// no object is not chosen as the smallest, and one met at position i stays there.
void NonCoreAudioObject::SortArrayOfIDs(UInt32* ids, int n) {
    for (int i = 0; i < n; ++i) {
        NonCoreAudioObject* candidate = NonCoreAudioObjectForID(ids[i]);
        int at = i;
        for (int j = i + 1; j < n; ++j) {
            NonCoreAudioObject* node = NonCoreAudioObjectForID(ids[j]);
            if (node && candidate && *node < *candidate) {
                candidate = node;
                at = j;
            }
        }
        if (at != i) std::swap(ids[i], ids[at]);
    }
}

int NonCoreAudioObject::rangeForSampleRate(float rate) {
    // The limits lie midway between the neighbouring rates: 68100 between 48000 and 88200, 136200
    // between 96000 and 176400. So 44100 and 48000 give 1, 88200 and 96000 give 2, and higher
    // rates 4.
    if (rate < 68100.0f) return 1;
    if (rate < 136200.0f) return 2;
    return 4;
}

// ---- tree ---------------------------------------------------------------------------------------

void NonCoreAudioObject::setParent(NonCoreAudioObject* parent) {
    // The old parent is left first, so the node is not listed under two parents; that parent then
    // reports its change. Joining the new parent raises no notice here.
    if (m_ParentNode) m_ParentNode->removeChild(this);
    m_ParentNode = parent;
    if (parent) parent->addChild(this);
}

void NonCoreAudioObject::addChild(NonCoreAudioObject* child) {
    if (!child) return;
    // A child is listed once: a second entry would survive removeChild() and leave a dangling
    // pointer after the child is deleted.
    if (std::find(m_Children.begin(), m_Children.end(), child) == m_Children.end()) m_Children.push_back(child);
}

void NonCoreAudioObject::removeChild(NonCoreAudioObject* child) {
    auto it = std::find(m_Children.begin(), m_Children.end(), child);
    // A node that is not a child changes nothing and raises no notice.
    if (it == m_Children.end()) return;
    m_Children.erase(it);
    (void)reportOwnedObjectsChange(false);
}

float NonCoreAudioObject::samplerate() {
    // Only the topmost node's rate counts; a value stored on a node further down is not read here.
    NonCoreAudioObject* top = this;
    while (top->m_ParentNode) top = top->m_ParentNode;
    return top->m_SampleRate;
}

void NonCoreAudioObject::SetPeripheralName(const char* name) {
    if (name)
        m_PeripheralName = name;
    else
        m_PeripheralName.reset();
}

// ---- forwarding ---------------------------------------------------------------------------------

CFDictionaryRef NonCoreAudioObject::GetVersionDict() {
    // When replacement() returns an object, that object answers alone and this node's children are
    // not asked. Many of the methods below follow the same pattern.
    if (auto r = replacement()) return AsNode(r)->GetVersionDict();
    return nullptr;
}

UInt32 NonCoreAudioObject::getClockSourceIDFor(int index) {
    if (auto r = replacement()) return r->getClockSourceIDFor(index);
    for (auto* c : m_Children) {
        // 0 means that the child has no such source, so the search goes on to the next one.
        if (UInt32 id = c->getClockSourceIDFor(index)) return id;
    }
    return 0;
}

// One child that reports no mismatch is enough to make the answer false. A node with neither
// replacement nor children returns true.
bool NonCoreAudioObject::versionMismatch() {
    if (auto r = replacement()) {
        if (!r->versionMismatch()) return false;
    } else {
        for (auto* c : m_Children) {
            if (!c->versionMismatch()) return false;
        }
    }
    return true;
}

int NonCoreAudioObject::GetNumNonHiddenChildren() {
    if (auto r = replacement()) return AsNode(r)->GetNumNonHiddenChildren();
    int n = 0;
    // A hidden child is not counted, but its visible descendants are, as if they hung directly
    // here: a visible child and a hidden one with two visible children give 3.
    for (auto* c : m_Children) n += c->IsHidden() ? c->GetNumNonHiddenChildren() : 1;
    return n;
}

// Writes the IDs at *cursor and moves it on, so that recursion into hidden children continues in
// the same buffer. The caller provides room for GetNumNonHiddenChildren() entries; both walks must
// keep the same rule for what is visible.
void NonCoreAudioObject::GetNonHiddenChildren(UInt32** cursor) {
    if (auto r = replacement()) {
        AsNode(r)->GetNonHiddenChildren(cursor);
        return;
    }
    for (auto* c : m_Children) {
        if (c->IsHidden()) {
            c->GetNonHiddenChildren(cursor);
        } else {
            **cursor = c->GetUniqueID();
            ++*cursor;
        }
    }
}

CFMutableArrayRef NonCoreAudioObject::CreateRegistrationArray(CFDictionaryRef dict) {
    if (auto r = replacement()) return r->CreateRegistrationArray(dict);
    // The result is one flat array: the node's own entries, then those of each child in order.
    // `dict` goes to the base only; children are called with null, and a child that returns no
    // array adds nothing.
    CFMutableArrayRef a = DaemonDeviceController::CreateRegistrationArray(dict);
    for (auto* c : m_Children) {
        zarn::CFRef<CFMutableArrayRef> part(c->CreateRegistrationArray(nullptr));
        for (CFIndex i = 0; part && i < CFArrayGetCount(part.get()); ++i)
            CFArrayAppendValue(a, CFArrayGetValueAtIndex(part.get(), i));
    }
    return a;
}

UInt32 NonCoreAudioObject::FindMonitorDeviceWithUID(CFStringRef uid) {
    if (auto r = replacement()) return r->FindMonitorDeviceWithUID(uid);
    for (auto* c : m_Children) {
        if (UInt32 v = c->FindMonitorDeviceWithUID(uid)) return v;
    }
    return 0;
}

UInt32 NonCoreAudioObject::PicknewMonitorDevice() {
    if (auto r = replacement()) return r->PicknewMonitorDevice();
    for (auto* c : m_Children) {
        if (UInt32 v = c->PicknewMonitorDevice()) return v;
    }
    return 0;
}

int NonCoreAudioObject::NumberOfMonitorDevices() {
    if (auto r = replacement()) return r->NumberOfMonitorDevices();
    int n = 0;
    for (auto* c : m_Children) n += c->NumberOfMonitorDevices();
    return n;
}

bool NonCoreAudioObject::HasMonitorDeviceID(UInt32 id) {
    if (auto r = replacement()) return r->HasMonitorDeviceID(id);
    for (auto* c : m_Children) {
        if (c->HasMonitorDeviceID(id)) return true;
    }
    return false;
}

int NonCoreAudioObject::FillInMonitorDevices(UInt32* out, int capacity) {
    if (auto r = replacement()) return r->FillInMonitorDevices(out, capacity);
    int total = 0;
    for (auto* c : m_Children) {
        // Each child gets only the room left: with capacity 4 and a first child that writes 3, the
        // second starts at out + 3 and may write 1.
        if (capacity <= 0) break;
        const int wrote = c->FillInMonitorDevices(out + total, capacity);
        total += wrote;
        capacity -= wrote;
    }
    return total;
}

UInt32 NonCoreAudioObject::SetProperty(OrvaneDriverPlugInMessageSetProperty* msg) {
    if (!msg) return orv::kNoObj;
    if (m_Object) {
        UInt32 s = m_Object->SetProperty(msg);
        // kWho means that the message was not recognised, and only then does the search go on. Any
        // other status, errors included, is the final answer.
        if (s != orv::kWho) return s;
    }
    // A clock source belongs to one of the children, so they are tried in turn before the base.
    if (msg->GetSelector() == kAudioDevicePropertyClockSource) {
        for (auto* c : m_Children) {
            UInt32 s = c->SetProperty(msg);
            if (s != orv::kWho) return s;
        }
    }
    return DaemonDeviceController::SetProperty(msg);
}

UInt32 NonCoreAudioObject::SetClockSource(UInt32 id, bool flag) {
    if (m_Object) return AsNode(m_Object)->SetClockSource(id, flag);
    for (auto* c : m_Children) {
        // Only 0 counts as success. Another status from a child is dropped and the next one tried;
        // kWhat says that none took the source.
        if (c->SetClockSource(id, flag) == 0) return 0;
    }
    return orv::kWhat;
}

void NonCoreAudioObject::ResetToDefaults(void* p) {
    if (m_Object) m_Object->ResetToDefaults(p);
    // With no prefix of its own the node takes over an inherited one again, see GetPrefix().
    m_Prefix.reset();
    for (auto* c : m_Children) c->ResetToDefaults(p);
}

// The attached object and the children shut down before the node's own base part.
void NonCoreAudioObject::ShutDown() {
    if (m_Object) m_Object->ShutDown();
    for (auto* c : m_Children) c->ShutDown();
    DaemonDeviceController::ShutDown();
}

// Passes the rate to the attached object and the whole subtree but raises no notice;
// UpdateSampleRate() does that from the root's rate.
void NonCoreAudioObject::setSampleRate(float rate) {
    m_SampleRate = rate;
    if (m_Object) AsNode(m_Object)->setSampleRate(rate);
    for (auto* c : m_Children) c->setSampleRate(rate);
}

CFStringRef NonCoreAudioObject::clockSourceNameForID(UInt32 id) {
    for (auto* c : m_Children) {
        if (CFStringRef s = c->clockSourceNameForID(id)) return s;
    }
    return nullptr;
}

void NonCoreAudioObject::SystemSleep() {
    // Children go first, then the node's own part; wake, restart and applying settings keep the
    // same order.
    for (auto* c : m_Children) c->SystemSleep();
    DaemonDeviceController::SystemSleep();
}
void NonCoreAudioObject::SystemWake() {
    for (auto* c : m_Children) c->SystemWake();
    DaemonDeviceController::SystemWake();
}
void NonCoreAudioObject::SystemRestart() {
    for (auto* c : m_Children) c->SystemRestart();
    DaemonDeviceController::SystemRestart();
}
void NonCoreAudioObject::ApplySettingsToHardware(bool flag) {
    for (auto* c : m_Children) c->ApplySettingsToHardware(flag);
    DaemonDeviceController::ApplySettingsToHardware(flag);
}
void NonCoreAudioObject::RecallSettingsFromHardware() {
    for (auto* c : m_Children) c->RecallSettingsFromHardware();
    // Set here because the base method is not called.
    m_RecallCompleted = true;
}
// The question climbs to the topmost node, which says yes; a class that overrides this on the way
// decides for the nodes below it.
bool NonCoreAudioObject::usesDriveForStoreRecall() { return m_ParentNode ? m_ParentNode->usesDriveForStoreRecall() : true; }

RoutingController* NonCoreAudioObject::NearestRoutingController() {
    // The m_Parent link is followed before the tree parent. The result is null when neither
    // exists, so callers must check it.
    if (m_Parent) return m_Parent->NearestRoutingController();
    if (m_ParentNode) return m_ParentNode->NearestRoutingController();
    return nullptr;
}

// A node whose settings are not kept on the drive is left as it is.
void NonCoreAudioObject::RecallObject() {
    if (usesDriveForStoreRecall()) RecallFromDrive();
}

bool NonCoreAudioObject::init() {
    if (!DaemonDeviceController::init()) return false;
    // The order matters: settings are recalled first, so that what is applied to the hardware is
    // the recalled state, and the tree is revealed last, so that clients hear of a node already
    // set up. A failing base init() stops all of this and leaves m_Initialised unset.
    RecallObject();
    if (CanApplySettingsToHardwareOnInit()) ApplySettingsToHardware(false);
    if (CanSetRevealTreeOnInit()) (void)SetTreeHiden(false);
    m_Initialised = true;
    return true;
}

// ---- properties ---------------------------------------------------------------------------------

OwnedResponse NonCoreAudioObject::GetProperty(OrvaneDriverPlugInMessageGetProperty* msg) {
    if (!msg) return nullptr;
    if (m_Object) {
        // A null reply from the attached object means that it does not know the property, and the
        // node answers itself.
        if (auto r = m_Object->GetProperty(msg)) return r;
    }
    const UInt32 selector = msg->GetSelector();
    if (selector == kAudioDevicePropertyDeviceUID) {
        zarn::CFRef<CFStringRef> uid(DeviceUIDCFStringRef());
        // A node without a UID gets a reply with an error status and no data, not a null one.
        if (!uid) return Reply(msg, orv::kUnop, nullptr, 0);
        const std::string s = zarn::cf::ToStdString(uid.get());
        // Text is sent as a C string with its terminator: "abc" takes 4 bytes.
        return Reply(msg, 0, s.c_str(), s.size() + 1);
    }
    if (selector == kAudioObjectPropertyName) {
        const char* name = PeripheralName();
        return name ? Reply(msg, 0, name, strlen(name) + 1) : nullptr;
    }
    if (selector == kAudioObjectPropertyManufacturer) {
        // Only a node without a parent answers; the others pass the question up, so one tree names
        // one maker.
        if (!m_ParentNode) {
            static const char kMaker[] = "Zarn Media";
            return Reply(msg, 0, kMaker, sizeof(kMaker));
        }
        return m_ParentNode->GetProperty(msg);
    }
    if (selector == kAudioDevicePropertyClockSourceNameForIDCFString ||
        selector == kAudioDevicePropertyChannelNameCFString || selector == kAudioDevicePropertyClockSource ||
        selector == kAudioDevicePropertyClockSourceNameForID || selector == kAudioDevicePropertyChannelName) {
        // The first child with a reply wins. If none has one the result is null, and the base is
        // not asked.
        for (auto* c : m_Children) {
            if (auto r = c->GetProperty(msg)) return r;
        }
        return nullptr;
    }
    if (selector == kAudioObjectPropertyClass) {
        const UInt32 cls = kbREvantPrivateClass_SubDevice;
        return Reply(msg, 0, &cls, sizeof(cls));
    }
    if (selector == kBrevantPropertyAudioSystemNameCFString) {
        // GetPropertyInfo measures the same text, "error" included, so the two must choose the
        // name alike.
        const char* name = m_Services ? m_Services->AudioSystemName() : "error";
        return Reply(msg, 0, name, strlen(name) + 1);
    }
    if (selector == kbREvantPropertyNumberOfSubDevices) {
        const UInt32 n = static_cast<UInt32>(GetNumNonHiddenChildren());
        return Reply(msg, 0, &n, sizeof(n));
    }
    if (selector == kbREvantPropertySubDeviceIDList) {
        const int n = GetNumNonHiddenChildren();
        // The spare element keeps data() pointing at real storage when n is 0; the reply still
        // carries only n IDs.
        std::vector<UInt32> ids(static_cast<size_t>(std::max(n, 0)) + 1, 0);
        UInt32* cursor = ids.data();
        GetNonHiddenChildren(&cursor);
        // Clients get tree order, not the order in which the nodes were attached.
        SortArrayOfIDs(ids.data(), n);
        return Reply(msg, 0, ids.data(), static_cast<size_t>(n) * 4);
    }
    return DaemonDeviceController::GetProperty(msg);
}

OwnedResponse NonCoreAudioObject::GetPropertyInfo(OrvaneDriverPlugInMessageGetProperty* msg) {
    if (!msg) return nullptr;
    if (m_Object) {
        if (auto r = m_Object->GetPropertyInfo(msg)) return r;
    }
    const UInt32 selector = msg->GetSelector();
    if (selector == kBrevantPropertyAudioSystemNameCFString) {
        const char* name = m_Services ? m_Services->AudioSystemName() : "error";
        return InfoReply(msg, static_cast<UInt32>(strlen(name) + 1), 0);
    }
    // Uses the same count as GetProperty: three visible nodes give 12 bytes.
    if (selector == kbREvantPropertySubDeviceIDList)
        return InfoReply(msg, static_cast<UInt32>(4 * GetNumNonHiddenChildren()), 0);
    if (selector == kAudioObjectPropertyClass) return InfoReply(msg, 4, 0);
    return DaemonDeviceController::GetPropertyInfo(msg);
}

bool NonCoreAudioObject::operator<(DaemonDeviceController& other) {
    auto* o = dynamic_cast<NonCoreAudioObject*>(&other);
    if (!o) return DaemonDeviceController::operator<(other);
    // The deeper node is replaced by its parent; otherwise the other side climbs. Each step calls
    // operator< again as a virtual, so a subclass decides as soon as siblings meet. Streams of two
    // sibling devices, both at level 3, climb one step each and end as a comparison of the
    // devices.
    if (level() > o->level()) return m_ParentNode ? (*m_ParentNode < other) : false;
    if (o->m_ParentNode) return *this < *o->m_ParentNode;
    return true;
}

char NonCoreAudioObject::GetPrefix() {
    // An empty prefix counts as none. The search then goes to m_Parent, to the tree parent and
    // last to the base default.
    if (m_Prefix && !m_Prefix->empty()) return m_Prefix->front();
    if (m_Parent && !replacement()) return m_Parent->GetPrefix();
    if (m_ParentNode) return m_ParentNode->GetPrefix();
    return DaemonDeviceController::GetPrefix();
}

// ---- notices, hiding, volume --------------------------------------------------------------------

void NonCoreAudioObject::UpdateSampleRate() {
    if (!m_Root) return;
    const UInt32 rate = m_Root->GetSampleRate();
    // The last rate told to clients is remembered, so a call without a change sends nothing.
    if (rate == m_ReportedSampleRate) return;
    m_ReportedSampleRate = rate;
    spawnPropertyChangeNotify(DaemonPID(), AudioObjectPropertyAddress{kAudioDevicePropertyNominalSampleRate,
                                                                      kAudioObjectPropertyScopeGlobal, 0}, false);
}

void NonCoreAudioObject::spawnPropertyChangeNotify(int pid, const AudioObjectPropertyAddress& address, bool force) {
    // A delegate's notices go out under the identity of the object it stands in for: a node sends
    // them with its own ID, a controller as a device change, where the scope shrinks to input or
    // not. With an m_Parent of neither kind the notice is dropped.
    if (isDelegate()) {
        if (auto* node = dynamic_cast<NonCoreAudioObject*>(m_Parent)) {
            node->spawnPropertyChangeNotify(pid, address, force);
        } else if (auto* dc = dynamic_cast<DeviceController*>(m_Parent)) {
            dc->spawnPropertyChangeNotify(pid, address.mSelector, address.mElement,
                                          address.mScope == kAudioObjectPropertyScopeInput ? 1 : 0, force);
        }
        return;
    }
    // A node without a root has no clients to tell, so the notice is dropped.
    if (m_Root) m_Root->spawnPropertyChangeNotifyForObjectID(m_ObjectID, pid, address, force);
}

bool NonCoreAudioObject::reportOwnedObjectsChange(bool upward) {
    // With `upward` false the node announces its own lists, sub-devices and owned objects; both
    // are forced and cover every scope and element.
    if (!upward) {
        spawnPropertyChangeNotify(
            DaemonPID(),
            AudioObjectPropertyAddress{kbREvantPropertySubDeviceIDList, kAudioObjectPropertyScopeWildcard, 0xFFFFFFFF},
            true);
        spawnPropertyChangeNotify(
            DaemonPID(),
            AudioObjectPropertyAddress{kAudioObjectPropertyOwnedObjects, kAudioObjectPropertyScopeWildcard, 0xFFFFFFFF},
            true);
        return upward;
    }
    // With `upward` true the parent announces its lists instead, unless it is hidden. A node
    // without a parent hands the matter to m_Parent and the root controller.
    if (m_ParentNode) {
        if (!m_ParentNode->IsHidden()) (void)m_ParentNode->reportOwnedObjectsChange(false);
        return upward;
    }
    if (m_Parent) (void)m_Parent->reportOwnedObjectsChange(true);
    if (m_Root) m_Root->DeviceController::spawnPropertyChangeNotify(DaemonPID(), kAudioObjectPropertyOwnedObjects,
                                                                    0xFFFFFFFF, 1, false);
    return upward;
}

bool NonCoreAudioObject::IsHidden() { return m_Hidden; }
bool NonCoreAudioObject::IsParentHidden() { return m_ParentNode ? m_ParentNode->IsHidden() : false; }

bool NonCoreAudioObject::SetTreeHiden(bool hide) {
    // A node cannot be shown beneath a hidden parent. The return value is the request, not the
    // resulting state.
    if (!hide && IsParentHidden()) return hide;
    const bool revealed = m_Hidden && !hide;
    // Set before the children are visited, because each child checks IsParentHidden() and would
    // refuse to be revealed while this still said hidden.
    m_Hidden = hide;
    for (auto* c : m_Children) (void)c->SetTreeHiden(hide);
    // Sent only when the node goes from hidden to shown, and after the children, so that a client
    // reading the list finds them revealed too. Hiding sends nothing.
    if (revealed) (void)reportOwnedObjectsChange(false);
    return hide;
}

// Minus infinity dB is a gain of zero, that is silence.
float NonCoreAudioObject::calculateCoreAudioVolume() { return -INFINITY; }

bool NonCoreAudioObject::SetCoreAudioVolumeDB(float* dB) {
    if (!m_Root) return false;
    // Null asks for the node's own calculated volume in place of a given one.
    const float value = dB ? *dB : calculateCoreAudioVolume();
    const bool took = m_Root->SetCoreAudioVolumeDB(value, this) != 0;
    if (took) {
        // The same level can be read in decibels and as a scalar, so clients are told of both.
        m_Root->spawnPropertyChangeNotify(0, kAudioDevicePropertyVolumeDecibels, 0, 0, true);
        m_Root->spawnPropertyChangeNotify(0, kAudioDevicePropertyVolumeScalar, 0, 0, true);
    }
    return took;
}

bool NonCoreAudioObject::SetCoreAudioMute(bool* mute) {
    if (!m_Root) return false;
    const bool value = mute ? *mute : calculateCoreAudioMute();
    const bool took = m_Root->SetCoreAudioMute(value, this) != 0;
    if (took) m_Root->spawnPropertyChangeNotify(0, kAudioDevicePropertyMute, 0, 0, true);
    return took;
}

// ---- settings -----------------------------------------------------------------------------------

void NonCoreAudioObject::SetDictionary(CFDictionaryRef dict) {
    if (!dict) return;
    // Retained before the old one is released, so passing the dictionary already held cannot free
    // it.
    CFRetain(dict);
    if (m_sSettingsDictionary) CFRelease(m_sSettingsDictionary);
    m_sSettingsDictionary = dict;
}

void NonCoreAudioObject::StoreObjects(CFMutableDictionaryRef file, storeRequestDescription* request) {
    if (!file) return;
    const auto hold = ObjectRegistry::Hold();
    for (auto& [id, node] : ObjectRegistry::Objects()) {
        zarn::CFRef<CFStringRef> key(node->DeviceUIDCFStringRef());
        // Not forced, so a node whose recall has not finished returns null, and an entry already
        // in `file` stays instead of being overwritten by defaults.
        zarn::CFRef<CFMutableDictionaryRef> value(node->CreateSettingsDictionary(request, false));
        if (key && value) CFDictionarySetValue(file, key.get(), value.get());
    }
}

void NonCoreAudioObject::RecallObjects(CFDictionaryRef dict) {
    // Must come before the walk: SetSettingsFromDictionary() finds a node's entry in the shared
    // dictionary, not in its argument.
    if (dict) SetDictionary(dict);
    const auto hold = ObjectRegistry::Hold();
    for (auto& [id, object] : ObjectRegistry::Objects()) {
        NonCoreAudioObject* node = AsNode(object);
        zarn::CFRef<CFStringRef> key(node->DeviceUIDCFStringRef());
        if (key) {
            // Nodes that keep their settings elsewhere are skipped, so a file recall does not
            // overwrite them.
            if (node->usesDriveForStoreRecall()) {
                CFTypeRef entry = dict ? CFDictionaryGetValue(dict, key.get()) : nullptr;
                // The type is checked before the cast, because a property list may hold any kind
                // of value under the key; a wrong type is treated like a missing entry.
                node->SetSettingsFromDictionary(entry && CFGetTypeID(entry) == CFDictionaryGetTypeID()
                                                    ? static_cast<CFDictionaryRef>(entry)
                                                    : nullptr);
            }
        } else {
            // Without a UID no entry can be found, so the node goes to its defaults.
            node->SetSettingsFromDictionary(nullptr);
        }
    }
}

void NonCoreAudioObject::RecallFromDrive() {
    if (!m_sSettingsDictionary) {
        SetSettingsFromDictionary(nullptr);
        return;
    }
    zarn::CFRef<CFStringRef> uid(DeviceUIDCFStringRef());
    // Unlike RecallObjects(), a node without a UID is left untouched here once settings have been
    // loaded.
    if (uid) {
        CFTypeRef entry = CFDictionaryGetValue(m_sSettingsDictionary, uid.get());
        SetSettingsFromDictionary(entry && CFGetTypeID(entry) == CFDictionaryGetTypeID() ? static_cast<CFDictionaryRef>(entry)
                                                                                         : nullptr);
    }
}

void NonCoreAudioObject::SetSettingsFromDictionary(CFDictionaryRef dict) {
    zarn::CFRef<CFStringRef> uid(DeviceUIDCFStringRef());
    // The entry is looked up again by UID in the shared dictionary; `dict` itself is only passed
    // on to the base.
    CFTypeRef entry = (uid && m_sSettingsDictionary) ? CFDictionaryGetValue(m_sSettingsDictionary, uid.get()) : nullptr;
    // With no usable entry the node resets itself and its children and is revealed; the base is
    // not called.
    if (!entry || CFGetTypeID(entry) != CFDictionaryGetTypeID()) {
        ResetToDefaults(nullptr);
        (void)SetTreeHiden(false);
        return;
    }
    auto own = static_cast<CFDictionaryRef>(entry);
    CFDictionaryRef children = zarn::cf::GetDictionary(own, "Children");
    if (children && CFDictionaryGetCount(children) > 0) SetChildrenSettingsFromDictionary(children);
    // An entry without a prefix leaves the present one in place.
    if (CFStringRef prefix = zarn::cf::GetString(own, "Prefix")) {
        m_Prefix = zarn::cf::ToStdString(prefix);
    }
    DaemonDeviceController::SetSettingsFromDictionary(dict);
}

void NonCoreAudioObject::SetChildrenSettingsFromDictionary(CFDictionaryRef children) {
    // A child that has no UID or no entry of its own keeps its present settings.
    for (auto* c : m_Children) {
        zarn::CFRef<CFStringRef> uid(c->DeviceUIDCFStringRef());
        if (!uid) continue;
        CFTypeRef entry = CFDictionaryGetValue(children, uid.get());
        if (entry && CFGetTypeID(entry) == CFDictionaryGetTypeID())
            c->SetSettingsFromDictionary(static_cast<CFDictionaryRef>(entry));
    }
    DaemonDeviceController::SetSettingsFromDictionary(children);
}

CFMutableDictionaryRef NonCoreAudioObject::CreateSettingsDictionary(storeRequestDescription* request, bool force) {
    // Until recall is complete the node holds no settings worth saving, so it returns null unless
    // forced.
    if (!RecallCompleted() && !force) return nullptr;
    // The replacement is not forced, so the result can be null even when this call was.
    if (auto r = replacement()) return r->CreateSettingsDictionary(request, false);
    CFMutableDictionaryRef d = DaemonDeviceController::CreateSettingsDictionary(request, true);
    if (!d) return nullptr;
    zarn::CFRef<CFMutableDictionaryRef> children(CreateChildrenSettingsDictionary(request));
    // An empty "Children" dictionary is left out, and recall treats a missing one the same way.
    if (children && CFDictionaryGetCount(children.get()) > 0) CFDictionarySetValue(d, CFSTR("Children"), children.get());
    AddSettings(d);
    return d;
}

void NonCoreAudioObject::AddSettings(CFMutableDictionaryRef dict) {
    // Only a prefix set on this node is stored. One inherited through GetPrefix() is not, so the
    // node goes on following its parent after a recall.
    if (m_Prefix) zarn::cf::SetString(dict, "Prefix", m_Prefix->c_str());
    if (auto r = replacement()) r->AddSettings(dict);
}

// The caller releases the result, which may be empty; CreateSettingsDictionary() checks the count.
CFMutableDictionaryRef NonCoreAudioObject::CreateChildrenSettingsDictionary(storeRequestDescription* request) {
    CFMutableDictionaryRef d =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    for (auto* c : m_Children) {
        zarn::CFRef<CFStringRef> uid(c->DeviceUIDCFStringRef());
        if (!uid) continue;
        // Forced, because this node has already passed the recall test, and a child with recall
        // pending would otherwise drop out of the stored tree.
        zarn::CFRef<CFMutableDictionaryRef> entry(c->CreateSettingsDictionary(request, true));
        if (entry) CFDictionarySetValue(d, uid.get(), entry.get());
    }
    return d;
}
