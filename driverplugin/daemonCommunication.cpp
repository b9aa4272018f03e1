#include "driverplugin/daemonCommunication.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Software/Messaging/LinkLog.h"
#include "Software/Messaging/OrvaneDrivePlugInRegistrationMessage.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageSetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInPropertyChangeMessage.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "driverplugin/ChannelNameCache.h"
#include "framework/link/ClientBiDirLocalSocketConnection.h"
#include "platform/hal/AudioHardware.h"
#include "platform/runloop/RunLoop.h"
#include "platform/system/BundleIdentifier.h"
#include "platform/system/Paths.h"

namespace {
// How long destruction waits for queued hand-offs; a hand-off that runs later finds its target
// closed.
constexpr auto kHandOffWait = std::chrono::seconds(2);

// The instance map: device ID -> client; several IDs may name one client.
struct InstanceMap {
    std::recursive_mutex mapLock;
    std::map<AudioDeviceID, std::shared_ptr<daemonCommunication>> map;  // guarded by mapLock
};
// A plain pointer: the host may close devices at exit after this module's static destructors ran,
// so the map outlives them while it still holds clients.
InstanceMap* g_InstanceMap = nullptr;

struct staticLifeMonitor {
    staticLifeMonitor() {
        g_InstanceMap = new InstanceMap;
        initializeMessagingSystem();
    }
    ~staticLifeMonitor() {
        InstanceMap* m = g_InstanceMap;
        bool empty;
        {
            std::lock_guard lock(m->mapLock);
            empty = m->map.empty();
        }
        if (!empty) return;
        g_InstanceMap = nullptr;
        delete m;
    }
};
staticLifeMonitor globalVariables;

std::string EngineUniqueID(io_object_t engine) {
    CFTypeRef value = IORegistryEntryCreateCFProperty(engine, CFSTR("IOAudioEngineGlobalUniqueID"), nullptr, 0);
    std::string result;
    if (value && CFGetTypeID(value) == CFStringGetTypeID()) {
        auto s = static_cast<CFStringRef>(value);
        std::vector<char> buffer(size_t(CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8)) + 1);
        if (CFStringGetCString(s, buffer.data(), CFIndex(buffer.size()), kCFStringEncodingUTF8)) result = buffer.data();
    }
    if (value) CFRelease(value);
    return result;
}
}  // namespace

// What a queued hand-off reaches: alive while the client is, closed (under its mutex) by the
// client's destruction, so that a late hand-off calls nothing.
struct daemonCommunication::HandOffTarget {
    std::mutex mutex;
    daemonCommunication* client;  // null once closed
};

daemonCommunication::daemonCommunication(AudioDeviceID deviceID, io_object_t engine,
                                         AudioDriverPlugInDevicePropertyChangedProc deviceProc,
                                         AudioDriverPlugInStreamPropertyChangedProc streamProc)
    : m_DeviceID(deviceID),
      m_DeviceProc(deviceProc),
      m_StreamProc(streamProc),
      m_Engine(engine),
      m_Target(std::make_shared<HandOffTarget>()) {
    m_Target->client = this;
    if (!getChannelNameHandler()) m_ChannelNameHandler = std::make_unique<ChannelNameCache>(this);
    // The engine's streams, so that stream notices find their stream from the start.
    for (io_object_t stream : zarn::registry::Children(engine)) {
        StreamList::Description ignored;
        // Only fills the list; a stream it cannot describe is asked again when it is used.
        (void)describeStream(stream, &ignored);
    }
}

bool daemonCommunication::describeStream(io_object_t stream, StreamList::Description* out) {
    if (!stream || !out) return false;
    StreamList::Description* d = m_StreamList.GetExistingDescription(stream);
    if (!d) {
        // The list keeps a reference of its own to every entry it holds.
        IOObjectRetain(stream);
        d = m_StreamList.AddStream(stream);
        if (!d) return false;
    }
    *out = *d;
    return true;
}

daemonCommunication::~daemonCommunication() {
    std::shared_ptr<ClientBiDirLocalSocketConnection> connection;
    {
        std::lock_guard lock(m_ClientMutex);
        m_ShuttingDown = true;
        connection = std::move(m_Connection);
    }
    {
        std::unique_lock lock(m_HandOffMutex);
        m_HandOffClosed = true;
        // The hand-offs run on the main queue: waiting there for them would wait forever.
        if (!zarn::MainQueue::isMainThread())
            m_HandOffDone.wait_for(lock, kHandOffWait, [this] { return m_PendingHandOffs == 0; });
    }
    {
        std::lock_guard lock(m_Target->mutex);  // waits for a callback in progress
        m_Target->client = nullptr;
    }
    // Joins the link's threads; a late notice sees the hand-off closed and posts nothing.
    connection.reset();
}

uint32_t daemonCommunication::controllerID() const {
    std::lock_guard lock(m_ClientMutex);
    return m_ControllerID;
}

// ---- instance map -------------------------------------------------------------------------------

std::shared_ptr<daemonCommunication> daemonCommunication::getClientForAudioDeviceID(AudioDeviceID device) {
    if (!g_InstanceMap) return nullptr;
    std::lock_guard lock(g_InstanceMap->mapLock);
    auto it = g_InstanceMap->map.find(device);
    return it == g_InstanceMap->map.end() ? nullptr : it->second;
}

bool daemonCommunication::openForDevice(const AudioDriverPlugInHostInfo* info) {
    if (!info || !g_InstanceMap) return false;
    InstanceMap& globalVariables = *g_InstanceMap;
    // 'akin' is answered by the host itself, so asking it holds no lock of ours.
    const AudioObjectPropertyAddress akin{kAudioDevicePropertyRelatedDevices, kAudioObjectPropertyScopeGlobal, 0};
    std::vector<AudioDeviceID> related;
    bool haveList = false;
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(info->mDeviceID, &akin, 0, nullptr, &size) != 0) {
        LINK_DEBUG("Error GetInfo kAudioDevicePropertyRelatedDevices\n");
    } else if (size >= sizeof(AudioDeviceID)) {
        related.resize(size / sizeof(AudioDeviceID));
        UInt32 ioSize = UInt32(related.size() * sizeof(AudioDeviceID));
        if (AudioObjectGetPropertyData(info->mDeviceID, &akin, 0, nullptr, &ioSize, related.data()) != 0) {
            LINK_DEBUG("Error getting kAudioDevicePropertyRelatedDevices\n");
            return false;
        }
        related.resize(ioSize / sizeof(AudioDeviceID));
        haveList = !related.empty();
    }
    {
        std::lock_guard lock(globalVariables.mapLock);
        if (!haveList) {
            if (globalVariables.map.count(info->mDeviceID)) return true;
        } else {
            for (AudioDeviceID id : related)
                if (globalVariables.map.count(id)) return true;
        }
    }
    std::shared_ptr<daemonCommunication> client(CreateNewInstance(info->mDeviceID, info->mIOAudioEngine,
                                                                  info->mDevicePropertyChangedProc,
                                                                  info->mStreamPropertyChangedProc),
                                                [](daemonCommunication* c) {
                                                    if (!c) return;
                                                    c->detachFromLink();
                                                    delete c;
                                                });
    if (!client) return true;
    {
        std::lock_guard lock(globalVariables.mapLock);
        if (!haveList) related = {info->mDeviceID};
        for (AudioDeviceID id : related) globalVariables.map[id] = client;
    }
    // A failed registration is printed there; the entries stay and the next request retries.
    (void)client->init();
    return true;
}

std::shared_ptr<daemonCommunication> daemonCommunication::closeForDevice(AudioDeviceID device) {
    LINK_DEBUG("daemonCommunication::closeForDevice(%u)\n", unsigned(device));
    if (!g_InstanceMap) return nullptr;
    InstanceMap& globalVariables = *g_InstanceMap;
    std::lock_guard lock(globalVariables.mapLock);
    auto it = globalVariables.map.find(device);
    if (it == globalVariables.map.end()) return nullptr;
    std::shared_ptr<daemonCommunication> client = it->second;
    // Every related ID goes with it: none may keep naming a client that is about to be deleted.
    for (auto i = globalVariables.map.begin(); i != globalVariables.map.end();)
        i = i->second == client ? globalVariables.map.erase(i) : std::next(i);
    return client;
}

bool daemonCommunication::waitUntilUnused(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (m_UseCounter.count() != 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// ---- registration and connection ------------------------------------------------------------------

bool daemonCommunication::init() {
    const bool ok = registerWithDaemon(m_Engine);
    if (!ok) LINK_DEBUG("Plug in failed to register with daemon\n");
    return ok;
}

bool daemonCommunication::registerWithDaemon(io_object_t engine) {
    if (EngineUniqueID(engine).empty()) {
        LINK_DEBUG("Failed to get IOAudioEngineGlobalUniqueID\n");
        return false;
    }
    // Connecting registers: a connection is published only once the daemon linked it to the unit.
    return GetConnection() != nullptr;
}

void daemonCommunication::detachFromLink() {
    std::shared_ptr<ClientBiDirLocalSocketConnection> connection;
    {
        std::lock_guard lock(m_ClientMutex);
        m_ShuttingDown = true;
        connection = m_Connection;
    }
    // Outside the client mutex: the link calls its owner under its own mutex, and the owner's
    // handlers take the client mutex.
    if (connection) connection->DetachOwner();
}

std::shared_ptr<ClientBiDirLocalSocketConnection> daemonCommunication::GetConnection(uint32_t* controllerID) {
    // A replaced link may live on in a request still using it: it must not call this client any
    // more. Detached after the lock is released (the link takes its owner mutex first).
    struct Retired {
        std::shared_ptr<ClientBiDirLocalSocketConnection> link;
        ~Retired() {
            if (link) link->DetachOwner();
        }
    } dead;
    std::unique_lock lock(m_ClientMutex);
    const auto current = [&] {
        if (controllerID) *controllerID = m_ControllerID;
        return m_Connection;
    };
    if (m_Connection && !m_Connection->IsLinkClosed()) return current();
    if (m_ShuttingDown) return nullptr;
    // A link the daemon closed because this user may no longer control the units counts as a
    // refused registration: the next attempt waits.
    if (m_Connection && m_Connection->WasRefused()) {
        m_Refused = true;
        m_HadFailedConnect = true;
        m_LastFailedConnect = std::chrono::steady_clock::now();
    }
    // One thread connects and registers; the others wait for it no longer than a request waits
    // for its answer, so that a daemon slow to register its unit does not stall every caller.
    if (m_Connecting) {
        if (!m_ConnectDone.wait_for(lock, kConnectWait, [this] { return !m_Connecting; })) return nullptr;
        if (m_Connection && !m_Connection->IsLinkClosed()) return current();
        if (m_ShuttingDown) return nullptr;
    }
    dead.link = std::move(m_Connection);
    if (m_HadFailedConnect &&
        std::chrono::steady_clock::now() - m_LastFailedConnect < (m_Refused ? kRefusedBackOff : kReconnectBackOff))
        return nullptr;
    const std::string uniqueID = EngineUniqueID(m_Engine);
    if (uniqueID.empty()) return nullptr;
    m_Connecting = true;
    lock.unlock();

    const std::string path = zarn::paths::Map(kDaemonSocketPath);
    std::shared_ptr<ClientBiDirLocalSocketConnection> connection(
        ClientBiDirLocalSocketConnection::CreateNewClientBiDirLocalSocketConnection(this, path.c_str()));
    bool registered = false;
    bool refused = false;
    uint32_t registeredID = 0;
    if (connection) {
        const std::string bundle = zarn::bundle::Identifier();
        OrvaneDrivePlugInRegistrationMessage message(m_DeviceID, uniqueID.c_str(),
                                                     bundle.empty() ? nullptr : bundle.c_str());
        const std::unique_ptr<OrvaneDriverPlugInMessageResponse> response =
            connection->SendRegistrationMessage(&message);  // no answer: null
        if (response && response->GetStatus() == 0 && response->GetDataSize() == 4 && response->GetData()) {
            std::memcpy(&registeredID, response->GetData(), 4);
            if (response->IsByteSwapped()) registeredID = __builtin_bswap32(registeredID);
            registered = true;
        }
        refused = connection->WasRefused();
    }

    lock.lock();
    m_Connecting = false;
    m_ConnectDone.notify_all();
    if (registered && !m_ShuttingDown) {
        m_ControllerID = registeredID;
        m_HadFailedConnect = false;
        m_Refused = false;
        m_Connection = connection;
        return current();
    }
    // An unlinked connection is never answered: drop it and wait a little before trying again.
    if (refused && !m_Refused) LINK_DEBUG("The daemon refuses this user: it may not control the units\n");
    m_Refused = refused;
    m_HadFailedConnect = true;
    m_LastFailedConnect = std::chrono::steady_clock::now();
    lock.unlock();
    if (connection) connection->DetachOwner();
    return nullptr;
}

void daemonCommunication::ShutDownConnection() {
    // This runs on the dead connection's own shutdown thread, which its destructor joins, so the
    // connection is not destroyed here; the next request finds it closed and replaces it.
    // The daemon went away (or the link broke): the host hears that the daemon-alive property
    // changed, so a client reads it again, learns that the daemon is gone (the read fails until a
    // request reconnects) and can read again what it missed once it answers.
    {
        std::lock_guard lock(m_ClientMutex);
        if (m_ShuttingDown) return;
    }
    lockedCounter* counter = &m_UseCounter;
    lockedCounterWrapper hold(&counter);
    handOffPropertyChange({kbREvantPropertyDaemonAlive, 0, false, false});
}

bool daemonCommunication::isRefused() const {
    std::lock_guard lock(m_ClientMutex);
    return m_Refused;
}

std::unique_ptr<OrvaneDriverPlugInMessageResponse> daemonCommunication::sendRequest(OrvaneDriverPlugInMessage& message) {
    const auto refusal = [&] {
        return std::make_unique<OrvaneDriverPlugInMessageResponse>(int(halgate::kNotPermitted), &message, 0, nullptr);
    };
    uint32_t controller = 0;
    std::shared_ptr<ClientBiDirLocalSocketConnection> connection = GetConnection(&controller);
    if (!connection) return isRefused() ? refusal() : nullptr;
    // The request was addressed before it knew whether this call would register anew: after a
    // daemon restart the unit may carry another ID, and the old one may name another unit.
    if (auto* get = dynamic_cast<OrvaneDriverPlugInMessageGetProperty*>(&message)) get->SetDeviceID(controller);
    if (auto* set = dynamic_cast<OrvaneDriverPlugInMessageSetProperty*>(&message)) set->SetDeviceID(controller);
    std::unique_ptr<OrvaneDriverPlugInMessageResponse> response = connection->SendRequest(&message);
    // The daemon closed the link in the middle: this user may no longer control the units.
    if (!response && connection->WasRefused()) return refusal();
    return response;
}

// ---- change notices -----------------------------------------------------------------------------

void daemonCommunication::TriggerPropertyListener(OrvaneDriverPlugInPropertyChangeMessage* message) {
    if (!message) return;
    lockedCounter* counter = &m_UseCounter;
    lockedCounterWrapper hold(&counter);
    handOffPropertyChange({message->GetSelector(), message->GetChannel(), message->IsInput(),
                           message->IsStreamProperty()});
}

void daemonCommunication::TriggerPropertyListener(uint32_t selector, bool isInput, int channel) {
    handOffPropertyChange({selector, uint32_t(channel), isInput, false});
}

void daemonCommunication::handOffPropertyChange(const PropChangeParam& change) {
    if (m_ChannelNameHandler)
        m_ChannelNameHandler->devicePropertyChanged(change.isInput, int(change.channel), change.selector);
    {
        std::lock_guard lock(m_HandOffMutex);
        if (m_HandOffClosed) return;
        ++m_PendingHandOffs;
    }
    std::shared_ptr<HandOffTarget> target = m_Target;
    zarn::MainQueue::post([target, change] {
        std::lock_guard lock(target->mutex);
        if (target->client) target->client->processPropertyChange(change);
    });
}

void daemonCommunication::processPropertyChange(const PropChangeParam& change) {
    if (!change.isStreamProperty) {
        if (m_DeviceProc) m_DeviceProc(m_DeviceID, change.channel, change.isInput, change.selector);
    } else if (m_StreamProc) {
        const io_object_t stream = m_StreamList.IOAudioStreamFor(change.channel, change.isInput);
        StreamList::Description d;
        if (stream && describeStream(stream, &d)) {
            const uint32_t first = d.mStartingChannel ? d.mStartingChannel : 1;
            m_StreamProc(m_DeviceID, stream, change.channel - first + 1, change.selector);
        }
    }
    std::lock_guard lock(m_HandOffMutex);
    if (m_PendingHandOffs) --m_PendingHandOffs;
    if (m_PendingHandOffs == 0) m_HandOffDone.notify_all();
}

GetInstanceForAudioDeviceID::GetInstanceForAudioDeviceID(AudioDeviceID device) {
    // Raised under the map lock, so that a close that removed the entry sees every user.
    if (!g_InstanceMap) return;
    std::lock_guard lock(g_InstanceMap->mapLock);
    auto it = g_InstanceMap->map.find(device);
    if (it == g_InstanceMap->map.end()) return;
    m_Client = it->second;
    // A counter that cannot be raised cannot keep the client: the call finds none.
    if (m_Client->useCounter()->inc()) m_Client.reset();
}

GetInstanceForAudioDeviceID::~GetInstanceForAudioDeviceID() {
    if (m_Client) (void)m_Client->useCounter()->dec();  // nothing to undo at the end of a call
}
