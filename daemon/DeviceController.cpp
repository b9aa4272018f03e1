// Per-unit controller base: ID, clients and fan-out, channel names, base selectors.
#include "daemon/DeviceController.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "Software/Messaging/PropertyCatalogue.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageSetProperty.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "daemon/DaemonLog.h"
#include "daemon/DaemonStatus.h"
#include "daemon/DaemonPlatform.h"
#include "daemon/ObjectRegistry.h"
#include "daemon/ServerBiDirConnection.h"
#include "daemon/ServerServices.h"
#include "platform/base/CoreAudioTypes.h"


namespace {
// Held while the constructor takes a number, so two controllers built at once still get different
// IDs.
std::mutex ms_LockControllerIDCount;
// Raised before it is read, so the first controller gets 124.
UInt32 ms_nDeviceControllerIDCount = 123;
// The largest name answer of 'ccnm' and 'cnnm': a stored name is at most 29 characters + NUL.
constexpr UInt32 kMaxNameAnswer = DeviceController::kChannelNameBytes;
// Listener-transport entries kept per client process.
constexpr size_t kMaxListenerQueue = 256;
}  // namespace

std::atomic<bool> DeviceController::ms_fPopUpEnable{true};

// A negative channel count is taken as 0, which leaves both name lists empty. The stress flag asks
// whether the environment variable is present, whatever its value.
DeviceController::DeviceController(OrvaneDeviceControllerType type, int originatorPID, int channelCount,
                                   ServerServices* services)
    : DaemonDeviceController(nullptr, false, services),
      m_Stress(getenv("BVLINK_STRESS") != nullptr),
      m_InputNames(std::max(channelCount, 0)),
      m_OutputNames(std::max(channelCount, 0)),
      m_OriginatorPID(originatorPID),
      m_ChannelCount(std::max(channelCount, 0)),
      m_Type(type) {
    std::lock_guard<std::mutex> lock(ms_LockControllerIDCount);
    m_ControllerID = ++ms_nDeviceControllerIDCount;
}

DeviceController::~DeviceController() {
    // Holders of a protection count finish first. The flusher thread must then be joined before
    // the members go, as its loop uses them and a joinable std::thread ends the process when
    // destroyed.
    waitUntilUnprotected();
    stopFlusher();
}

bool DeviceController::GetPopUpEnable() { return ms_fPopUpEnable.load(); }
void DeviceController::SetPopUpEnable(bool enable) { ms_fPopUpEnable.store(enable); }

// Pairs with decProtection: while the count is above 0 the destructor blocks in
// waitUntilUnprotected, so the controller stays in place for whoever holds it.
void DeviceController::incProtection() {
    std::lock_guard<std::mutex> lock(m_ProtectionMutex);
    ++m_Protection;
}

void DeviceController::decProtection() {
    std::lock_guard<std::mutex> lock(m_ProtectionMutex);
    // One call too many does not take the count below 0, the value the waiter tests for.
    if (--m_Protection <= 0) {
        m_Protection = 0;
        m_ProtectionCV.notify_all();
    }
}

void DeviceController::waitUntilUnprotected() {
    std::unique_lock<std::mutex> lock(m_ProtectionMutex);
    m_ProtectionCV.wait(lock, [this] { return m_Protection == 0; });
}

// ---- properties ---------------------------------------------------------------------------------

UInt32 DeviceController::SetProperty(OrvaneDriverPlugInMessageSetProperty* msg) {
    // Offers the message to m_Object, then the object it names, the server and the selectors
    // below. kWho passes it on; any other status, errors included, ends the search.
    if (!msg) return orv::kWho;
    if (m_Object) {
        UInt32 s = m_Object->SetProperty(msg);
        if (s != orv::kWho) return s;
    }
    if (msg->GetObjectID() != 0) {
        DaemonDeviceController* o = ObjectRegistry::Find(msg->GetObjectID());
        if (!o) return orv::kNoDev;
        UInt32 s = o->SetProperty(msg);
        if (s != orv::kWho) return s;
    }
    if (m_Services) {
        UInt32 s = m_Services->SetServerProperty(msg, this);
        if (s != orv::kWho) return s;
    }
    const UInt32 selector = msg->GetSelector();
    if (selector == kAudioDevicePropertyVolumeDecibels) {
        // A sender that is not linked here has an empty name and gets kWho. One whose name starts
        // with these 13 characters is told the write succeeded, though nothing is set.
        const std::string name = GetProcessName(static_cast<int>(msg->GetSenderPID()));
        return name.compare(0, 13, "com.steinberg") == 0 ? orv::kStatusOK : orv::kWho;
    }
    if (selector == kbREvantPropertyChannelLatency) {
        UInt32 latency = 0;
        const void* in = msg->GetBrevantDatamInput();
        // An input shorter than 4 bytes leaves the latency 0.
        if (in && msg->GetBrevantDatamInputSize() >= sizeof(UInt32)) memcpy(&latency, in, sizeof(latency));
        // Elements count from 1 and latency channels from 0: element 3 becomes channel 2. The
        // change is announced whatever status comes back.
        UInt32 s = setChannelLatency(msg->GetElement() - 1, msg->IsInput(), latency);
        spawnPropertyChangeNotify(m_OriginatorPID, kbREvantPropertyChannelLatency, msg->GetElement(), msg->IsInput(),
                                  false);
        return s;
    }
    if (selector == kbREvantPropertyDaemonAlive) {
        spawnPropertyChangeNotify(m_OriginatorPID, kbREvantPropertyDaemonAlive, 0, 0, true);
        return orv::kStatusOK;
    }
    return orv::kWho;
}

// Unlike in SetProperty, a named object is asked first and its answer is final, so m_Object, the
// server and the selectors below see messages with object ID 0. A null response means not handled
// and moves on; the base class comes last.
OwnedResponse DeviceController::GetProperty(OrvaneDriverPlugInMessageGetProperty* msg) {
    if (!msg) return nullptr;
    if (msg->GetIdentifier() == kOrvaneMessageGetPropertyInfo) return GetPropertyInfo(msg);
    if (msg->GetObjectID() != 0) {
        DaemonDeviceController* o = ObjectRegistry::Find(msg->GetObjectID());
        if (!o) return std::make_unique<OrvaneDriverPlugInMessageResponse>(static_cast<int>(orv::kNoDev), msg, 0, nullptr);
        if (auto r = o->GetProperty(msg)) return r;
        return std::make_unique<OrvaneDriverPlugInMessageResponse>(static_cast<int>(orv::kWho), msg, 0, nullptr);
    }
    if (m_Object) {
        if (auto r = m_Object->GetProperty(msg)) return r;
    }
    if (m_Services) {
        if (auto r = m_Services->GetServerProperty(msg)) {
            if (r->GetStatus() != orv::kWho) return r;
        }
    }
    const UInt32 selector = msg->GetSelector();
    const UInt32 element = msg->GetElement();
    const bool isInput = msg->IsInput();
    if (selector == kAudioDevicePropertyChannelCategoryName || selector == kAudioDevicePropertyChannelNumberName) {
        // The wanted size comes from the wire: never allocate or answer more than a name needs,
        // and never hand back bytes that were not written.
        const UInt32 size = std::min<UInt32>(msg->GetDataSize(), kMaxNameAnswer);
        char buffer[kMaxNameAnswer] = {};
        UInt32 status = selector == kAudioDevicePropertyChannelCategoryName
                            ? getChannelCategoryName(element, isInput, buffer, static_cast<int>(size))
                            : getChannelNumberName(element, isInput, buffer, static_cast<int>(size));
        // Counts the name with its NUL but stays within the size asked for: "Drums" at size 4 is
        // cut to "Dru" and answers 4 bytes. Size 0 is split off because size - 1 would wrap.
        const UInt32 used = size == 0 ? 0 : static_cast<UInt32>(strnlen(buffer, size - 1)) + 1;
        if (status != orv::kStatusOK) return std::make_unique<OrvaneDriverPlugInMessageResponse>(static_cast<int>(status), msg, 0, nullptr);
        return std::make_unique<OrvaneDriverPlugInMessageResponse>(0, msg, static_cast<int>(used), buffer);
    }
    if (selector == kbREvantPropertyDaemonAlive) {
        const UInt32 one = 1;
        return std::make_unique<OrvaneDriverPlugInMessageResponse>(0, msg, sizeof(one), &one);
    }
    if (selector == kbREvantPropertyChannelLatency) {
        UInt32 latency = 0;
        // Element 0 wraps to the largest UInt32 and is refused as out of range.
        UInt32 status = getChannelLatency(element - 1, isInput, &latency);
        return std::make_unique<OrvaneDriverPlugInMessageResponse>(static_cast<int>(status), msg, sizeof(latency), &latency);
    }
    if (selector == kbREvantPrivateProperty_NonCAListenerTransport) {
        _AddressAndPID entry{};
        bool found = false;
        {
            // Takes the oldest entry from the sender's own queue, filled by
            // spawnPropertyChangeNotifyForObjectID. A client can ask again until kUnop says the
            // queue is empty.
            std::lock_guard<std::mutex> lock(m_ReflectorMutex);
            auto it = m_ListenerQueues.find(static_cast<int>(msg->GetSenderPID()));
            if (it != m_ListenerQueues.end() && !it->second.empty()) {
                entry = it->second.front();
                it->second.pop_front();
                found = true;
            }
        }
        if (!found) return std::make_unique<OrvaneDriverPlugInMessageResponse>(static_cast<int>(orv::kUnop), msg, 0, nullptr);
        // Bytes 0 to 15 hold object ID, selector, scope and element in the machine's byte order;
        // the other 32 stay 0.
        unsigned char record[48] = {};
        memcpy(record, &entry.objectID, 4);
        memcpy(record + 4, &entry.address.mSelector, 4);
        memcpy(record + 8, &entry.address.mScope, 4);
        memcpy(record + 12, &entry.address.mElement, 4);
        return std::make_unique<OrvaneDriverPlugInMessageResponse>(0, msg, sizeof(record), record);
    }
    return DaemonDeviceController::GetProperty(msg);
}

OwnedResponse DeviceController::GetPropertyInfo(OrvaneDriverPlugInMessageGetProperty* msg) {
    if (!msg) return nullptr;
    if (msg->GetObjectID() != 0) {
        DaemonDeviceController* o = ObjectRegistry::Find(msg->GetObjectID());
        if (!o) return std::make_unique<OrvaneDriverPlugInMessageResponse>(static_cast<int>(orv::kNoDev), msg, 0, nullptr);
        return o->GetPropertyInfo(msg);
    }
    // The server's kWho ends the search with null; m_Object is asked when there is no server or it
    // returns null.
    if (m_Services) {
        if (auto r = m_Services->GetServerPropertyInfo(msg)) {
            if (r->GetStatus() != orv::kWho) return r;
            return nullptr;
        }
    }
    if (m_Object) return m_Object->GetPropertyInfo(msg);
    return nullptr;
}

UInt32 DeviceController::getChannelLatency(UInt32 channel, bool, UInt32* out) {
    if (channel > static_cast<UInt32>(m_ChannelCount)) return orv::kNope;
    if (out) *out = 0;
    return orv::kStatusOK;
}
UInt32 DeviceController::setChannelLatency(UInt32, bool, UInt32) { return orv::kNope; }

// ---- channel names ------------------------------------------------------------------------------

UInt32 DeviceController::fillInName(int kind, UInt32 channel, bool isInput, char* out, int size) {
    // Channels count from 1, so channel 1 reads slot 0 of the list and 0 is refused.
    if (channel == 0 || channel > static_cast<UInt32>(m_ChannelCount)) return orv::kNope;
    if (!out || size <= 0) return orv::kStatusOK;
    const int n = std::min(size, kChannelNameBytes);
    std::lock_guard<std::mutex> lock(m_NameMutex);
    // A stored name wins for all three kinds. Without one, output channel 3 reads "Out 3" for kind
    // 0, "Out" for kind 1 and "3" for kind 2.
    const std::string& custom = (isInput ? m_InputNames : m_OutputNames)[channel - 1];
    if (!custom.empty()) {
        snprintf(out, n, "%s", custom.c_str());
    } else if (kind == 0) {
        snprintf(out, n, isInput ? "In %u" : "Out %u", channel);
    } else if (kind == 1) {
        snprintf(out, n, "%s", isInput ? "In" : "Out");
    } else {
        snprintf(out, n, "%u", channel);
    }
    return orv::kStatusOK;
}

UInt32 DeviceController::getChannelName(UInt32 c, bool in, char* out, int size) { return fillInName(0, c, in, out, size); }
UInt32 DeviceController::getChannelCategoryName(UInt32 c, bool in, char* out, int size) {
    return fillInName(1, c, in, out, size);
}
UInt32 DeviceController::getChannelNumberName(UInt32 c, bool in, char* out, int size) {
    return fillInName(2, c, in, out, size);
}

// The caller holds m_NameMutex and has checked the index, counted from 0. A null or empty name
// clears the slot, and fillInName then gives the default text again.
void DeviceController::setChannelNameLocked(bool isInput, int index, const char* name) {
    std::string& slot = (isInput ? m_InputNames : m_OutputNames)[index];
    // Cut to what the name field holds with its NUL.
    slot.assign(name ? name : "", name ? strnlen(name, kChannelNameBytes - 1) : 0);
}

void DeviceController::AddChannelNamesToDictionary(CFMutableDictionaryRef dict) {
    if (!dict) return;
    std::lock_guard<std::mutex> lock(m_NameMutex);
    for (int pass = 0; pass < 2; ++pass) {
        const auto& names = pass == 0 ? m_InputNames : m_OutputNames;
        zarn::CFRef<CFMutableArrayRef> a(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
        // Unnamed channels are stored as empty strings, which keeps a name's place in the array
        // equal to its slot.
        for (const std::string& n : names) {
            zarn::CFRef<CFStringRef> s(zarn::cf::MakeString(n.c_str()));
            CFArrayAppendValue(a.get(), s.get());
        }
        CFDictionarySetValue(dict, pass == 0 ? CFSTR("INPUT_NAMES") : CFSTR("OUTPUT_NAMES"), a.get());
    }
}

void DeviceController::GetChannelNamesFromDictionary(CFDictionaryRef dict) {
    if (!dict) return;
    std::lock_guard<std::mutex> lock(m_NameMutex);
    for (int pass = 0; pass < 2; ++pass) {
        CFArrayRef a = zarn::cf::GetArray(dict, pass == 0 ? "INPUT_NAMES" : "OUTPUT_NAMES");
        if (!a) continue;
        CFIndex count = CFArrayGetCount(a);
        if (count < m_ChannelCount) ORV_DEBUG("OrvaneDaemon WARN: Not enough names in dictionary\n");
        // Extra names are ignored and missing ones change nothing: with 8 channels and 6 names,
        // channels 1 to 6 are read and 7 and 8 keep theirs.
        count = std::min<CFIndex>(count, m_ChannelCount);
        for (CFIndex i = 0; i < count; ++i) {
            CFTypeRef v = CFArrayGetValueAtIndex(a, i);
            if (!v || CFGetTypeID(v) != CFStringGetTypeID()) continue;
            // Cut to the stored field: 29 characters and the NUL.
            setChannelNameLocked(pass == 0, static_cast<int>(i), zarn::cf::ToStdString(v).c_str());
        }
    }
}

void DeviceController::AddSettings(CFMutableDictionaryRef dict) {
    AddChannelNamesToDictionary(dict);
    DaemonDeviceController::AddSettings(dict);
}

void DeviceController::SetSettingsFromDictionary(CFDictionaryRef dict) { GetChannelNamesFromDictionary(dict); }
bool DeviceController::SetRecallFromFileSuccess(bool success) { return success; }

// Like the four calls below, answered by m_Object when there is one and by the base class
// otherwise.
int DeviceController::NumberOfMonitorDevices() {
    return m_Object ? m_Object->NumberOfMonitorDevices() : DaemonDeviceController::NumberOfMonitorDevices();
}
int DeviceController::FillInMonitorDevices(UInt32* out, int capacity) {
    return m_Object ? m_Object->FillInMonitorDevices(out, capacity)
                    : DaemonDeviceController::FillInMonitorDevices(out, capacity);
}
bool DeviceController::HasMonitorDeviceID(UInt32 id) {
    return m_Object ? m_Object->HasMonitorDeviceID(id) : DaemonDeviceController::HasMonitorDeviceID(id);
}
UInt32 DeviceController::FindMonitorDeviceWithUID(CFStringRef uid) {
    return m_Object ? m_Object->FindMonitorDeviceWithUID(uid) : DaemonDeviceController::FindMonitorDeviceWithUID(uid);
}
UInt32 DeviceController::PicknewMonitorDevice() {
    return m_Object ? m_Object->PicknewMonitorDevice() : DaemonDeviceController::PicknewMonitorDevice();
}

bool DeviceController::IsCoreAudioDevice() { return true; }
// Passes the state on to m_Object, whereas suspend and resume change this controller's flag alone.
void DeviceController::setActive(bool active) {
    if (m_Object) m_Object->setActive(active);
    m_Active = active;
}
void DeviceController::suspend() { m_Active = false; }
void DeviceController::resume() { m_Active = true; }
bool DeviceController::IsActive() { return m_Active; }
bool DeviceController::doesItRecallSettingsFromHardware() { return false; }
bool DeviceController::OrvaneAppRunning(bool running) {
    m_OwnAppRunning = running;
    return running;
}
UInt32 DeviceController::GetSampleRate() { return m_SampleRate; }
UInt32 DeviceController::SetCoreAudioVolumeDB(float, NonCoreAudioObject*) { return 0; }
UInt32 DeviceController::SetCoreAudioMute(bool, NonCoreAudioObject*) { return 0; }
void DeviceController::BrevantDidQuit() {}

// ---- clients ------------------------------------------------------------------------------------

UInt32 DeviceController::LinkClient(reflectorNode* node) {
    addReflectorNode(node);
    return m_ControllerID;
}

void DeviceController::addReflectorNode(reflectorNode* node) {
    if (!node) return;
    bool own = false;
    {
        std::lock_guard<std::mutex> lock(m_ReflectorMutex);
        // A node is listed at most once; a second entry would outlive its removal and point to a
        // deleted node.
        if (std::find(m_ReflectorList.begin(), m_ReflectorList.end(), node) != m_ReflectorList.end()) return;
        m_ReflectorList.push_back(node);
        own = node->IsOrvaneApplication();
    }
    // Called after the lock is released, as std::mutex is not recursive and this call could not
    // look at the client list from inside it.
    if (own) (void)OrvaneAppRunning(true);
}

void DeviceController::deleteNode(reflectorNode* node) {
    // The cast goes by the real type, so a connection passed as a plain node still ends through
    // Dispose.
    if (auto* c = dynamic_cast<ServerBiDirConnection*>(node)) {
        ServerBiDirConnection::Dispose(c);
    } else {
        delete node;
    }
}

// Takes the node off the list and returns once no flush round is writing to it. The wait gives up
// the caller's m_ReflectorMutex for a time, so what was read from the list before may have
// changed. Must not run inside that node's own flush, which would wait for itself.
void DeviceController::forgetNode(std::unique_lock<std::mutex>& lock, std::list<reflectorNode*>::iterator it) {
    reflectorNode* node = *it;
    m_ReflectorList.erase(it);
    // Tells a running round that its copy of the list is out of date.
    ++m_Removals;
    // A round's write to a client does not wait for the client, so this is short.
    m_FlushingDone.wait(lock, [&] { return m_Flushing != node; });
}

void DeviceController::removeReflectorNode(reflectorNode* node) {
    if (!node) return;
    bool found = false, own = false;
    {
        std::unique_lock<std::mutex> lock(m_ReflectorMutex);
        // Pointers are just compared here, so a node that another thread has already removed is
        // not touched.
        auto it = std::find(m_ReflectorList.begin(), m_ReflectorList.end(), node);
        if (it != m_ReflectorList.end()) {
            own = node->IsOrvaneApplication();
            // Done while the node is still listed, before forgetNode's wait can let the lock go.
            if (auto* c = dynamic_cast<ServerBiDirConnection*>(node)) c->HoldForDispose();
            forgetNode(lock, it);
            found = true;
        }
    }
    if (!found) return;
    if (own) (void)OrvaneAppRunning(false);
    deleteNode(node);
}

// Deletes nothing and tells whether the connection was listed. Of two threads removing the same
// one, a single thread gets true, and that one disposes of it.
bool DeviceController::unlinkConnection(ServerBiDirConnection* connection, bool holdForDispose) {
    bool found = false, own = false, panel = false;
    {
        std::unique_lock<std::mutex> lock(m_ReflectorMutex);
        auto it = std::find(m_ReflectorList.begin(), m_ReflectorList.end(), static_cast<reflectorNode*>(connection));
        if (it != m_ReflectorList.end()) {
            panel = connection->IsBrevant();
            own = connection->IsOrvaneApplication();
            // Queued entries are keyed by process ID, so they must not wait for a later client
            // with the same number.
            m_ListenerQueues.erase(connection->getPID());
            if (holdForDispose) connection->HoldForDispose();
            forgetNode(lock, it);
            found = true;
        }
    }
    if (panel) BrevantDidQuit();
    if (own) (void)OrvaneAppRunning(false);
    return found;
}

void DeviceController::removeConnection(ServerBiDirConnection* connection) {
    if (connection && unlinkConnection(connection, true)) ServerBiDirConnection::Dispose(connection);
}

void DeviceController::removeReflectorNode(int pid) {
    reflectorNode* node = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_ReflectorMutex);
        for (auto* n : m_ReflectorList) {
            if (n->getPID() == pid) {
                node = n;
                break;
            }
        }
    }
    // The lock was released in between; the removal looks the node up again and does nothing if it
    // has gone.
    if (node) removeReflectorNode(node);
}

// The lock ends with the call, so the caller must see to it that the node is not removed while in
// use.
reflectorNode* DeviceController::findReflector(int pid) {
    std::lock_guard<std::mutex> lock(m_ReflectorMutex);
    for (auto* n : m_ReflectorList) {
        if (n->getPID() == pid) return n;
    }
    return nullptr;
}

std::vector<reflectorNode*> DeviceController::unlinkAllReflectorNodes(bool holdForDispose) {
    std::unique_lock<std::mutex> lock(m_ReflectorMutex);
    // Hands the nodes, and the duty to delete them, to the caller.
    std::vector<reflectorNode*> nodes(m_ReflectorList.begin(), m_ReflectorList.end());
    if (holdForDispose)
        for (reflectorNode* n : nodes)
            if (auto* c = dynamic_cast<ServerBiDirConnection*>(n)) c->HoldForDispose();
    m_ReflectorList.clear();
    ++m_Removals;
    m_ListenerQueues.clear();
    // Waits for the write in progress, if there is one; the round then finds its remaining nodes
    // unlisted and skips them.
    m_FlushingDone.wait(lock, [this] { return m_Flushing == nullptr; });
    return nodes;
}

void DeviceController::EmptyAllReflectorNodes() {
    for (reflectorNode* n : unlinkAllReflectorNodes(true)) deleteNode(n);
    (void)OrvaneAppRunning(false);
}

size_t DeviceController::clientCount() {
    std::lock_guard<std::mutex> lock(m_ReflectorMutex);
    return m_ReflectorList.size();
}

std::string DeviceController::GetProcessName(int pid) {
    // Held until the name is copied into the returned string, since the node may go afterwards.
    std::lock_guard<std::mutex> lock(m_ReflectorMutex);
    for (auto* n : m_ReflectorList) {
        if (n->getPID() == pid && n->GetProcessName()) return n->GetProcessName();
    }
    return {};
}

bool DeviceController::ProcessNameIsEmpty(int pid) { return GetProcessName(pid).empty(); }

CFStringRef DeviceController::GetOrvaneIconRef() {
    return zarn::cf::MakeString(daemonplatform::ResourcePath("zarn_logo.png"));
}

// ---- fan-out ------------------------------------------------------------------------------------

namespace {
// A sender that has not finished this long is taken as stuck: the waiter goes on without it.
constexpr auto kFanOutPatience = std::chrono::seconds(10);
}  // namespace

void DeviceController::spawnPropertyChangeNotify(int originatorPID, UInt32 selector, UInt32 channel, UInt8 isInput,
                                                 bool force) {
    sendQueuedNotices(queueNotices({PropertyChangeNotice{originatorPID, selector, channel, isInput, force}}));
}

void DeviceController::spawnStreamPropertyChangeNotify(int originatorPID, UInt32 selector, UInt32 channel,
                                                       UInt8 isInput, bool force) {
    // Goes to the clients directly, past the fan-out queue, so its order against queued notices is
    // not fixed.
    std::lock_guard<std::mutex> lock(m_ReflectorMutex);
    // False only for a client that does not hear this change.
    for (auto* n : m_ReflectorList) (void)n->sendPropertyChangeNotification(originatorPID, selector, channel, isInput, force, true);
}

uint64_t DeviceController::queueNotices(const std::vector<PropertyChangeNotice>& notices) {
    // The ticket is the number of notices ever queued: with 5 so far, adding 3 gives 8, and these
    // are out once m_FanOutSent reaches 8.
    std::lock_guard<std::mutex> lock(m_FanOutMutex);
    m_FanOutQueue.insert(m_FanOutQueue.end(), notices.begin(), notices.end());
    m_FanOutQueued += notices.size();
    return m_FanOutQueued;
}

void DeviceController::sendQueuedNotices(uint64_t ticket) {
    // An open DeferredNotices scope for this controller takes the ticket, and nothing is sent
    // here.
    if (DeferredNotices* scope = DeferredNotices::For(this)) {
        scope->defer(ticket);
        return;
    }
    // First the notices move into the clients' own queues, then those queues are written out.
    sendNoticesThrough(ticket);
    flushQueuedNotices();
}

void DeviceController::sendNoticesThrough(uint64_t ticket) {
    std::unique_lock<std::mutex> lock(m_FanOutMutex);
    // Fixed before the loop, so repeated waits share the 10 seconds.
    const auto giveUp = std::chrono::steady_clock::now() + kFanOutPatience;
    // One thread sends at a time, which keeps the notices in the order they were queued.
    while (m_FanOutSent < ticket) {
        if (m_FanOutRunning) {
            // Another thread is sending; it takes what waits next, or this thread does once it ends.
            if (m_FanOutDone.wait_until(lock, giveUp) == std::cv_status::timeout) {
                ORV_DEBUG("OrvaneDaemon WARN: property changes still not sent after %lld s\n",
                          static_cast<long long>(kFanOutPatience.count()));
                return;
            }
            continue;
        }
        m_FanOutRunning = true;
        std::vector<PropertyChangeNotice> batch;
        // Queue and count are read under one lock, so `through` covers this batch and all before
        // it; what is added during fanOut waits for the next.
        batch.swap(m_FanOutQueue);
        const uint64_t through = m_FanOutQueued;
        lock.unlock();
        fanOut(batch);
        lock.lock();
        m_FanOutSent = through;
        m_FanOutRunning = false;
        // All are woken, as their tickets differ: some are done, and one of the rest may have to
        // send the next batch.
        m_FanOutDone.notify_all();
    }
}

void DeviceController::appendClientNotices(const PropertyChangeNotice& notice, std::vector<PropertyChangeNotice>& out) {
    PropertyChangeNotice n = notice;
    n.isStream = brevantUtilIsStreamProperty(n.selector);
    out.push_back(n);
}

void DeviceController::fanOut(const std::vector<PropertyChangeNotice>& notices) {
    std::vector<PropertyChangeNotice> forClients;
    forClients.reserve(notices.size());
    for (const PropertyChangeNotice& n : notices) appendClientNotices(n, forClients);
    {
        std::lock_guard<std::mutex> lock(m_ReflectorMutex);
        if (m_ReflectorList.empty()) {
            // With no client of its own, the unit's device changes go to the server's clients.
            if (m_Services) {
                for (const PropertyChangeNotice& n : notices)
                    if (!brevantUtilIsStreamProperty(n.selector))
                        m_Services->NotifyServerClients(n.originatorPID, n.selector, n.channel, n.isInput, n.force);
            }
            return;
        }
        // Fills the clients' queues without writing; flushRound writes later without
        // m_ReflectorMutex.
        for (auto* node : m_ReflectorList) (void)node->queuePropertyChangeNotifications(forClients);
    }
    std::lock_guard<std::mutex> lock(m_FlushMutex);
    // Set after the queues are filled, so a round that passed a client too early is followed by
    // another.
    m_FlushPending = true;
}

void DeviceController::flushQueuedNotices() {
    {
        // The calling thread writes one round itself. m_FlushRunning admits one writer at a time,
        // which flushRound needs because m_Flushing names a single node.
        std::lock_guard<std::mutex> lock(m_FlushMutex);
        // Whoever is writing takes what is pending when its round ends.
        if (m_FlushStop || !m_FlushPending || m_FlushRunning) return;
        m_FlushRunning = true;
        m_FlushPending = false;
    }
    for (;;) {
        flushRound();
        // fanOut sets the flag under this lock too, so a late request is either seen here or finds
        // m_FlushRunning false and starts its own round.
        std::lock_guard<std::mutex> lock(m_FlushMutex);
        if (!m_FlushPending || m_FlushStop) {
            m_FlushRunning = false;
            return;
        }
        // More came meanwhile: the flusher thread writes it, so this thread (a set worker, or
        // the unit's polling) goes back to its own work; without one it goes on here.
        if (!m_FlusherTried) {
            // Set before the attempt, so a failed start is not repeated.
            m_FlusherTried = true;
            try {
                m_Flusher = std::thread([this] { flusherLoop(); });
            } catch (const std::system_error&) {
                ORV_DEBUG("OrvaneDaemon WARN: no thread to write property changes; their raisers write them\n");
            }
        }
        if (m_Flusher.joinable()) {
            // The flusher waits for m_FlushPending set and m_FlushRunning clear, so the first
            // stays set and the second is cleared before the wake-up.
            m_FlushRunning = false;
            m_FlushWanted.notify_one();
            return;
        }
        m_FlushPending = false;
    }
}

void DeviceController::flusherLoop() {
    std::unique_lock<std::mutex> lock(m_FlushMutex);
    for (;;) {
        // Tests the flags before sleeping, so a wake-up sent before the thread got here is not
        // lost.
        m_FlushWanted.wait(lock, [this] { return m_FlushStop || (m_FlushPending && !m_FlushRunning); });
        if (m_FlushStop) return;
        // What is queued from here on asks for another round.
        m_FlushPending = false;
        m_FlushRunning = true;
        // Released so that fanOut can ask for another round meanwhile.
        lock.unlock();
        flushRound();
        lock.lock();
        m_FlushRunning = false;
    }
}

void DeviceController::flushRound() {
    std::vector<reflectorNode*> nodes;
    uint64_t removals;
    {
        std::lock_guard<std::mutex> lock(m_ReflectorMutex);
        // A copy, so that the lock is free during the writes. Its pointers may not be followed
        // until the check below has passed.
        nodes.assign(m_ReflectorList.begin(), m_ReflectorList.end());
        removals = m_Removals;
    }
    for (reflectorNode* node : nodes) {
        {
            std::lock_guard<std::mutex> lock(m_ReflectorMutex);
            // Taken off since the round began: it may be deleted already.
            if (m_Removals != removals &&
                std::find(m_ReflectorList.begin(), m_ReflectorList.end(), node) == m_ReflectorList.end())
                continue;
            // Set under the same lock as the check: from here on forgetNode waits before the node
            // can be deleted.
            m_Flushing = node;
        }
        node->flushPropertyChangeNotifications();
        {
            std::lock_guard<std::mutex> lock(m_ReflectorMutex);
            m_Flushing = nullptr;
        }
        m_FlushingDone.notify_all();
    }
}

void DeviceController::stopFlusher() {
    {
        std::lock_guard<std::mutex> lock(m_FlushMutex);
        // Set under the mutex so that the flusher cannot miss it. A round under way is finished, a
        // pending one is dropped.
        m_FlushStop = true;
        m_FlushWanted.notify_all();
    }
    // Joined without the lock, which the flusher needs to leave its wait.
    if (m_Flusher.joinable()) m_Flusher.join();
}

void DeviceController::spawnPropertyChangeNotifyForObjectID(UInt32 objectID, int originatorPID,
                                                            const AudioObjectPropertyAddress& address, bool force) {
    std::lock_guard<std::mutex> lock(m_ReflectorMutex);
    for (auto* n : m_ReflectorList) {
        auto& queue = m_ListenerQueues[n->getPID()];
        // A client that never fetches its queue must not grow it without bound.
        if (queue.size() >= kMaxListenerQueue) queue.pop_front();
        // Queued first and withdrawn if the client does not take the notification, which carries
        // no address: it just tells the client to fetch the entry through GetProperty.
        queue.push_back(_AddressAndPID{address, static_cast<UInt32>(n->getPID()), objectID});
        if (!n->sendPropertyChangeNotification(originatorPID, kbREvantPrivateProperty_NonCAListenerTransport, 0, 0,
                                               force, false)) queue.pop_back();
    }
}
