// The server controller: registration, device map, server-level properties, fan-out, power.
#include "daemon/orvnDriverPlugInServer.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <thread>

#include "Software/Messaging/OrvaneDrivePlugInRegistrationMessage.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageSetProperty.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "daemon/DaemonLog.h"
#include "daemon/DaemonStatus.h"
#include "daemon/DaemonPlatform.h"
#include "daemon/ServerBiDirConnection.h"
#include "daemon/ServerBiDirLocalSocketConnection.h"
#include "platform/base/CoreAudioTypes.h"


namespace {
// Runs the daemon's central server: it admits clients, links each to the server itself or to one
// unit's controller, and keeps the map of attached units. Registration judges the client, finds
// its unit and links it; AddDeviceController and cleanUp bring units in and out, and Disconnected
// settles when a closed connection may be freed. m_MapMutex guards the units, m_ReflectorMutex the
// server's own clients. Whoever uses a controller outside the map mutex first raises its
// protection, which cleanUp waits for before deleting. Settings are stored before units sleep,
// restart or shut down, and around their removal.
std::atomic<orvnDriverPlugInServer*> g_Current{nullptr};
// Makes the server on the first GetPlugInServer call; main sets it before anything else runs.
std::atomic<PlugInServerFactory> g_Factory{nullptr};
constexpr const char* kSocketDirectory = "/var/run/com.zarn.hubrunner";
// Registration waits for a unit in these steps up to this limit.
constexpr int kRegistrationWaitMs = 5000;
// 5000 / 100 gives at most 50 looks at the map.
constexpr int kRegistrationStepMs = 100;
// The largest data a response can carry in one frame (4096 - 8 frame - 40 header).
constexpr size_t kMaxResponseData = 4048;
}  // namespace

// Guards the creation of the server as well as the shutting-down flag in ShutDown.
std::mutex orvnDriverPlugInServer::m_initLock;
// Given as the originator of notices the daemon sends on its own account.
int orvnDriverPlugInServer::ms_DaemonPID = 0;
std::atomic<bool> orvnDriverPlugInServer::ms_fShuttingDown{false};

void SetPlugInServerFactory(PlugInServerFactory factory) { g_Factory = factory; }

// Returns the live server, else what the factory makes, or null when no factory was set.
orvnDriverPlugInServer* GetPlugInServer() {
    if (auto* s = g_Current.load()) return s;
    PlugInServerFactory f = g_Factory.load();
    return f ? f() : nullptr;
}

orvnDriverPlugInServer::orvnDriverPlugInServer(CFStringRef name, CFStringRef settingsPath, CFStringRef constantsPath)
    : DaemonDeviceController(nullptr, false, this) {
    initializeMessagingSystem();
    if (name) {
        m_Name = zarn::cf::ToStdString(name);
        m_HasName = true;
    }
    if (settingsPath) m_SettingsPath = zarn::cf::ToStdString(settingsPath);
    if (constantsPath) m_ConstantsPath = zarn::cf::ToStdString(constantsPath);
    // Clears sockets left behind by an earlier run.
    DeleteSocketsFile();
    ms_DaemonPID = getpid();
    reflectorNode::SetDaemonPID(ms_DaemonPID);
    ms_fShuttingDown = false;
    g_Current = this;
}

orvnDriverPlugInServer::~orvnDriverPlugInServer() {
    orvnDriverPlugInServer* self = this;
    // Cleared only if it still points here, so a server made later stays registered.
    g_Current.compare_exchange_strong(self, nullptr);
}

// Returns a new string, or null when the server was made without a name.
CFStringRef orvnDriverPlugInServer::DeviceUIDCFStringRef() {
    return m_HasName ? zarn::cf::MakeString(m_Name) : nullptr;
}

const char* orvnDriverPlugInServer::GetPopUpBundleID() { return "com.zarn.traymate"; }
void orvnDriverPlugInServer::NoPreferenceFileFound(DeviceController*) {
    ORV_DEBUG("OrvaneDaemon: Could not restore, or no settings for this specific device...\n");
}
const char* orvnDriverPlugInServer::AudioSystemName() { return "error"; }

// Asks for the settings file alone and reports whether that part was written.
bool orvnDriverPlugInServer::StoreSettingsFile(storeRequestDescription* request) {
    return storeSettings(request, nullptr, kStoreSettingsFile).settings;
}

// Called for a "daemon" client; linking a node twice leaves one entry.
UInt32 orvnDriverPlugInServer::LinkClient(reflectorNode* node) {
    addReflectorNode(node);
    return 0;
}

UInt32 orvnDriverPlugInServer::NoAnswerStatus() const { return orv::kWho; }
bool orvnDriverPlugInServer::AutoLaunchBrevantDefault() { return false; }

void orvnDriverPlugInServer::PrintCurrentTime() {
    // Prints only with debug output on; the seconds carry the fraction, so 7 s and 250000000 ns
    // show as 7.25.
    if (!g_fEnableDebugPrinting) return;
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm t;
    localtime_r(&ts.tv_sec, &t);
    printf("OrvaneDaemon: %d:%d:%0.2f (%d/%d/%d)\n", t.tm_hour, t.tm_min, t.tm_sec + ts.tv_nsec / 1e9, t.tm_mon + 1,
           t.tm_mday, t.tm_year + 1900);
}

void orvnDriverPlugInServer::DeleteSocketsFile() {
    // The error is dropped on purpose: a directory that does not exist needs no removal.
    std::error_code ec;
    std::filesystem::remove_all(daemonplatform::MapPath(kSocketDirectory), ec);
}

std::string orvnDriverPlugInServer::settingsFilePath() const { return daemonplatform::MapPath(m_SettingsPath); }
std::string orvnDriverPlugInServer::autoLaunchFilePath() const { return daemonplatform::MapPath(m_AutoLaunchPath); }
std::string orvnDriverPlugInServer::constantsFilePath() const {
    // An unset path stays unset instead of being mapped to some real location.
    return m_ConstantsPath.empty() ? std::string() : daemonplatform::MapPath(m_ConstantsPath);
}

// ---- registration -------------------------------------------------------------------------------

void orvnDriverPlugInServer::driverPlugInRegistration(OrvaneDrivePlugInRegistrationMessage* msg,
                                                      ServerBiDirConnection* connection) {
    if (!msg || !connection) return;
    // Answers the registration with a status and, as four bytes of data, the controller ID.
    auto reply = [&](UInt32 status, UInt32 id) {
        OrvaneDriverPlugInMessageResponse r(static_cast<int>(status), msg, sizeof(id), &id);
        (void)connection->SendMessage(&r);  // unqueued only when the link is closing
    };
    // A connection is linked once: a second registration keeps its owner, its client lists and
    // the identity its notices are filtered by, and is answered as the first one was.
    if (connection->IsLinked()) {
        ORV_DEBUG("OrvaneDaemon WARN: second registration on a linked connection keeps its owner\n");
        reply(0, connection->OwnerID());
        return;
    }
    // Read before the first judgement; stillMay compares against it and judges again only if a
    // re-check has begun since.
    const uint64_t rechecks = m_Rechecks.load();
    if (!MayControl(connection)) {
        // Told why, then let go: it can do nothing on this link.
        reply(orv::kNotPermitted, 0);
        // After the reply, so that the client has its reason before the link goes.
        connection->ShutDown();
        return;
    }
    // The seat may have passed to another user while this registration waited for its unit: a
    // re-check that began meanwhile did not see this link yet.
    const auto stillMay = [&] { return m_Rechecks.load() == rechecks || MayControl(connection); };
    // Set before linking, so the connection knows its client by the time it is on a list that
    // notices go to.
    connection->Registration(msg);
    connection->SetPopUpBundleIdentifier(GetPopUpBundleID());
    const char* name = msg->GetName() ? msg->GetName() : "";

    // Only the first six letters count; such a client is linked to the server and gets ID 0.
    if (strncmp(name, "daemon", 6) == 0) {
        if (!ServerBiDirConnection::Link(this, connection)) {
            reply(orv::kWhat, 0);
        } else if (!stillMay()) {
            reply(orv::kNotPermitted, 0);
            // The link was already made, so it is closed through Refuse, after the reply.
            connection->Refuse(orv::kNotPermitted);
        } else {
            reply(0, 0);
        }
        return;
    }

    DeviceController* found = nullptr;
    // Names a unit by the ID in the message and looks once, without waiting for the unit to
    // appear.
    if (strncmp(name, "direct", 6) == 0) {
        std::lock_guard<std::recursive_mutex> lock(m_MapMutex);
        auto it = m_DeviceControllers.find(msg->GetID());
        if (it != m_DeviceControllers.end()) {
            found = it->second;
            // Raised under the map mutex, so cleanUp cannot delete the controller between this
            // lookup and the link.
            found->incProtection();
        }
    } else if (*name) {
        // A client may register before its unit is ready, so the name is tried again every 100 ms
        // for about five seconds.
        for (int remaining = kRegistrationWaitMs; remaining > 0; remaining -= kRegistrationStepMs) {
            {
                // Released before each sleep, or AddDeviceController could not put the awaited
                // unit into the map.
                std::lock_guard<std::recursive_mutex> lock(m_MapMutex);
                for (auto& [id, dc] : m_DeviceControllers) {
                    if (dc->HasAudioEngineName(name)) {
                        found = dc;
                        found->incProtection();
                        break;
                    }
                }
            }
            // A closing link or a daemon shutting down ends the wait early, and the client is then
            // answered as not found.
            if (found || connection->IsClosing() || ms_fShuttingDown) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(kRegistrationStepMs));
        }
    }
    if (!found) {
        ORV_DEBUG("OrvaneDaemon WARN: [DAEMON] Timeout...unable to find device controller\n");
        reply(orv::kWhat, 0);
        return;
    }
    const bool linked = ServerBiDirConnection::Link(found, connection);
    // Read while the controller is still protected; after decProtection it may be deleted at any
    // time.
    const UInt32 id = found->GetDeviceControllerID();
    found->decProtection();
    if (!linked) {
        reply(orv::kWhat, 0);
    } else if (!stillMay()) {
        // The wait above can last seconds, so the right to control is checked once more after
        // linking.
        reply(orv::kNotPermitted, 0);
        connection->Refuse(orv::kNotPermitted);
    } else {
        reply(0, id);
    }
}

std::optional<uid_t> orvnDriverPlugInServer::ConsoleUserID() { return daemonplatform::ConsoleUserID(); }

std::optional<gid_t> orvnDriverPlugInServer::ControlGroupID() {
    // A lookup can take the better part of a millisecond (the user database may be asked over a
    // socket, for a group that is missing too), and every store and registration asks: the
    // answer is kept a while, so a group made later is seen within that time.
    const auto now = std::chrono::steady_clock::now();
    {
        // The result of a failed lookup is kept too, so a missing group is not looked up on every
        // call.
        std::lock_guard<std::mutex> lock(m_GroupMutex);
        if (m_GroupLookedUp && now - m_GroupLookedUpAt < kGroupLookupInterval) return m_Group;
    }
    // Looked up without the mutex: two threads may both ask, and the later answer is kept.
    const std::optional<gid_t> group = ClientAccess::LookUpGroup(ClientAccess::kGroupName);
    std::lock_guard<std::mutex> lock(m_GroupMutex);
    m_Group = group;
    m_GroupLookedUp = true;
    // The time from before the lookup, so the answer's age includes the time the lookup took.
    m_GroupLookedUpAt = now;
    return group;
}

// Judges the peer's credentials against the daemon's user, the console user and the control group.
// A client whose credentials cannot be read is refused.
bool orvnDriverPlugInServer::MayControl(ServerBiDirConnection* connection) {
    const std::optional<ClientIdentity> client = connection->PeerIdentity();
    if (client) {
        const ClientAccess::Facts facts{geteuid(), ConsoleUserID(), ControlGroupID()};
        if (ClientAccess::Judge(*client, facts) != ClientAccess::Grant::Refused) return true;
    }
    // Clients without credentials share the user ID -1 when the log decides whether to report
    // them.
    const uid_t user = client ? client->uid : uid_t(-1);
    if (m_Refusals.shouldReport(user)) {
        if (client)
            printf("OrvaneDaemon WARN: refusing user %u (process %d): only root, the daemon's user, the console user "
                   "and members of the group \"%s\" may control the units\n",
                   unsigned(client->uid), int(client->pid), ClientAccess::kGroupName);
        else
            printf("OrvaneDaemon WARN: refusing a client whose user is not known\n");
    }
    return false;
}

void orvnDriverPlugInServer::RecheckClients() {
    // Counted before the facts are read: a registration that links after this sees the count
    // moved and judges itself by facts at least as new.
    ++m_Rechecks;
    const ClientAccess::Facts facts{geteuid(), ConsoleUserID(), ControlGroupID()};
    // Users already reported in this pass, so one with five links gets one line while all five are
    // closed.
    std::set<uid_t> told;
    // Under the list's mutex, so that no connection is freed meanwhile; Refuse only queues the
    // close (the reaper takes that mutex after this, as on the linking path).
    std::lock_guard<std::mutex> lock(ServerBiDirConnection::ms_NewConnectionListMutex);
    for (const std::unique_ptr<ServerBiDirConnection>& c : ServerBiDirConnection::ms_NewConnectionList) {
        // Links still registering judge themselves through stillMay, and closing ones are on their
        // way out already.
        if (!c->IsLinked() || c->IsClosing()) continue;
        // A link without credentials was never judged (a registration without them is refused).
        const std::optional<ClientIdentity> client = c->PeerIdentity();
        if (!client || ClientAccess::Judge(*client, facts) != ClientAccess::Grant::Refused) continue;
        if (told.insert(client->uid).second)
            printf("OrvaneDaemon WARN: closing the links of user %u: the seat passed to another user, and only root, "
                   "the daemon's user, the console user and members of the group \"%s\" may control the units\n",
                   unsigned(client->uid), ClientAccess::kGroupName);
        c->Refuse(orv::kNotPermitted);
    }
}

// Takes the connection off both server lists without disposing of it. False means it was not
// listed, for instance because removeReflectorNode took it off first.
bool orvnDriverPlugInServer::unlinkFromServer(ServerBiDirConnection* connection) {
    std::lock_guard<std::mutex> lock(m_ReflectorMutex);
    m_DaemonConnections.remove(connection);
    auto it = std::find(m_ReflectorList.begin(), m_ReflectorList.end(), static_cast<reflectorNode*>(connection));
    if (it == m_ReflectorList.end()) return false;
    m_ReflectorList.erase(it);
    return true;
}

// Detaches a closed connection from its owner. True means the caller may free it; false means a
// removed unit still holds it and it must be kept.
bool orvnDriverPlugInServer::Disconnected(ServerBiDirConnection* connection, DaemonDeviceController* owner) {
    if (!connection) return true;
    {
        // The wait below releases the mutex by one level only, so a caller that already holds this
        // recursive mutex would block cleanUp for the whole wait.
        std::unique_lock<std::recursive_mutex> lock(m_MapMutex);
        DeviceController* inMap = nullptr;
        for (auto& [id, dc] : m_DeviceControllers) {
            // Only the addresses are compared; the owner pointer itself is not followed, as its
            // object may be gone.
            if (static_cast<DaemonDeviceController*>(dc) == owner) inMap = dc;
        }
        // The owner may be deleted already: only live controllers are converted, never the owner.
        const auto retiring = [&]() -> DeviceController* {
            for (DeviceController* dc : m_RetiringControllers)
                if (static_cast<DaemonDeviceController*>(dc) == owner) return dc;
            return nullptr;
        };
        // Searched only when the owner is neither a mapped unit nor the server; null then means
        // the connection was never linked or its unit is already deleted.
        DeviceController* going = owner && !inMap && owner != this ? retiring() : nullptr;
        if (inMap) {
            (void)inMap->unlinkConnection(connection);  // not listed there: nothing to dispose of
        } else if (owner == this) {
            (void)unlinkFromServer(connection);
        } else if (going && !going->unlinkConnection(connection)) {
            // Its unit is going and has already taken it off its list to dispose of it: wait
            // until that is done, so that the connection is not freed under it.
            if (!m_Retired.wait_for(lock, std::chrono::seconds(30), [&] { return retiring() == nullptr; })) {
                // Reached after 30 seconds with the unit still retiring; the workers are not
                // stopped here either.
                ORV_DEBUG("OrvaneDaemon WARN: a removed unit still holds a closed client; it is kept\n");
                return false;
            }
        }
        // Otherwise the connection was never linked (or its unit is gone); it goes like any
        // other, and the "daemon" list is left alone.
    }
    // Outside every lock: the workers may need the map or reflector mutex.
    connection->StopWorkers();
    return true;
}

// ---- clients of the server ----------------------------------------------------------------------

void orvnDriverPlugInServer::addReflectorNode(reflectorNode* node) {
    if (!node) return;
    std::lock_guard<std::mutex> lock(m_ReflectorMutex);
    // A node already listed is not added again, or it would get each notice twice.
    if (std::find(m_ReflectorList.begin(), m_ReflectorList.end(), node) != m_ReflectorList.end()) return;
    m_ReflectorList.push_back(node);
    // Nodes that are connections are kept in a second list as well; each removal must take them
    // off both.
    if (auto* c = dynamic_cast<ServerBiDirConnection*>(node)) m_DaemonConnections.push_back(c);
}

// Takes a node off the lists and then disposes of it. The node must not be used after this call.
void orvnDriverPlugInServer::removeReflectorNode(reflectorNode* node) {
    if (!node) return;
    {
        std::lock_guard<std::mutex> lock(m_ReflectorMutex);
        auto it = std::find(m_ReflectorList.begin(), m_ReflectorList.end(), node);
        // Whoever takes the node off the list disposes of it; a second caller stops here, so it is
        // not freed twice.
        if (it == m_ReflectorList.end()) return;
        m_ReflectorList.erase(it);
        if (auto* c = dynamic_cast<ServerBiDirConnection*>(node)) {
            m_DaemonConnections.remove(c);
            // Marked while the list is still locked, so there is no moment when the connection is
            // off the list and not yet held.
            c->HoldForDispose();
        }
    }
    // Outside the mutex, because a closing connection passes through unlinkFromServer, which takes
    // it too.
    if (auto* c = dynamic_cast<ServerBiDirConnection*>(node))
        ServerBiDirConnection::Dispose(c);
    else
        delete node;
}

void orvnDriverPlugInServer::removeConnection(ServerBiDirConnection* connection) {
    if (connection) removeReflectorNode(connection);
}

// Returns the first node of that process. The lock is gone on return, so the node is not kept
// alive for the caller.
reflectorNode* orvnDriverPlugInServer::findReflector(int pid) {
    std::lock_guard<std::mutex> lock(m_ReflectorMutex);
    for (auto* n : m_ReflectorList) {
        if (n->getPID() == pid) return n;
    }
    return nullptr;
}

void orvnDriverPlugInServer::removeReflectorNode(int pid) {
    // Removes one node per call; other nodes of the same process stay.
    if (reflectorNode* n = findReflector(pid)) removeReflectorNode(n);
}

void orvnDriverPlugInServer::EmptyAllReflectorNodes() {
    std::vector<reflectorNode*> nodes;
    {
        std::lock_guard<std::mutex> lock(m_ReflectorMutex);
        // The nodes are copied and the lists cleared in one locked step, so no other thread can
        // remove the same node again.
        nodes.assign(m_ReflectorList.begin(), m_ReflectorList.end());
        for (reflectorNode* n : nodes)
            if (auto* c = dynamic_cast<ServerBiDirConnection*>(n)) c->HoldForDispose();
        m_ReflectorList.clear();
        m_DaemonConnections.clear();
    }
    // Disposal runs unlocked, as in removeReflectorNode.
    for (auto* n : nodes) {
        if (auto* c = dynamic_cast<ServerBiDirConnection*>(n))
            ServerBiDirConnection::Dispose(c);
        else
            delete n;
    }
}

size_t orvnDriverPlugInServer::clientCount() {
    std::lock_guard<std::mutex> lock(m_ReflectorMutex);
    return m_ReflectorList.size();
}

void orvnDriverPlugInServer::spawnPropertyChangeNotify(int originatorPID, UInt32 selector, UInt32 channel,
                                                       UInt8 isInput, bool force) {
    // Held for the whole round, so a node cannot be taken off the list and freed while it is being
    // notified.
    std::lock_guard<std::mutex> lock(m_ReflectorMutex);
    // False only for a client that does not hear this change.
    for (auto* n : m_ReflectorList) (void)n->sendPropertyChangeNotification(originatorPID, selector, channel, isInput, force, false);
}

// ---- device controllers -------------------------------------------------------------------------

bool orvnDriverPlugInServer::AddDeviceController(DeviceController* controller) {
    // Null is the one refusal; a controller without stored settings is still added.
    if (!controller) return false;
    {
        // Registrations find controllers in the map: one is put there with its stored settings
        // already recalled, or a client could read (or write over) the defaults.
        std::lock_guard<std::recursive_mutex> lock(m_MapMutex);
        printf("Adding DeviceController: %p\n", static_cast<void*>(controller));
        m_DeviceControllers[controller->GetDeviceControllerID()] = controller;
        if (!RecallSettings(controller)) NoPreferenceFileFound(controller);
    }
    // After the map mutex is released, so hardware access does not hold up registrations and
    // lookups.
    if (controller->CanApplySettingsToHardwareOnInit())
        controller->ApplySettingsToHardware(false);
    else
        controller->notifyRecallSettingsCompleted();
    // Sent with force and the daemon's PID, since the news comes from no client.
    if (m_AutoLaunch) {
        ORV_DEBUG("OrvaneDaemon: Attempting to auto launch Brevant\n");
        controller->spawnPropertyChangeNotify(ms_DaemonPID, kbREvantPrivateProperty_AutoLaunchBrevant, 0, 0, true);
    }
    controller->spawnPropertyChangeNotify(ms_DaemonPID, kbREvantPrivateProperty_EnablePopUp, 0, 0, true);
    return true;
}

// The controller returned is not protected; code that keeps it beyond the map lock needs
// GetConnectedDeviceAndIncProtection.
DeviceController* orvnDriverPlugInServer::GetConnectedDevice(UInt32 id) {
    std::lock_guard<std::recursive_mutex> lock(m_MapMutex);
    auto it = m_DeviceControllers.find(id);
    return it == m_DeviceControllers.end() ? nullptr : it->second;
}

// Finds the controller by address without following the pointer, so a stale one simply gives null.
// On success the caller must call decProtection.
DeviceController* orvnDriverPlugInServer::GetConnectedDeviceAndIncProtection(DeviceController* controller) {
    std::lock_guard<std::recursive_mutex> lock(m_MapMutex);
    for (auto& [id, dc] : m_DeviceControllers) {
        if (dc == controller) {
            dc->incProtection();
            return dc;
        }
    }
    return nullptr;
}

std::vector<DeviceController*> orvnDriverPlugInServer::ControllersInIDOrder() {
    // The list is a copy made under the lock; it does not protect the controllers in it.
    std::lock_guard<std::recursive_mutex> lock(m_MapMutex);
    std::vector<DeviceController*> all;
    all.reserve(m_DeviceControllers.size());
    for (auto& [id, dc] : m_DeviceControllers) all.push_back(dc);
    return all;
}

size_t orvnDriverPlugInServer::controllerCount() {
    std::lock_guard<std::recursive_mutex> lock(m_MapMutex);
    return m_DeviceControllers.size();
}

// Marks the unit inactive, lets cleanUp store and delete it, then tells the "daemon" clients. The
// caller must hold no protection on it.
void orvnDriverPlugInServer::deviceWasRemoved(DeviceController* controller) {
    if (!controller) return;
    ORV_DEBUG("OrvaneDaemon: deviceWasRemoved: %p\n", static_cast<void*>(controller));
    // Asked now because the controller may be deleted by the time cleanUp returns.
    const bool coreAudio = controller->IsCoreAudioDevice();
    {
        std::lock_guard<std::recursive_mutex> lock(m_MapMutex);
        // cleanUp takes only inactive controllers out of the map, so this must come first.
        controller->setActive(false);
    }
    cleanUp(true);
    if (!coreAudio) spawnPropertyChangeNotify(ms_DaemonPID, kAudioObjectPropertyOwnedObjects, 0xFFFFFFFF, 1, true);
}

// Removes every inactive controller in two phases: out of the map under the lock, then wound down
// and deleted without it. With storeFirst the settings are stored before each controller is
// examined, otherwise only before one is taken out.
void orvnDriverPlugInServer::cleanUp(bool storeFirst) {
    ORV_DEBUG("OrvaneDaemon: starting cleanup.....\n");
    std::vector<DeviceController*> dead;
    {
        std::lock_guard<std::recursive_mutex> lock(m_MapMutex);
        for (auto it = m_DeviceControllers.begin(); it != m_DeviceControllers.end();) {
            DeviceController* dc = it->second;
            storeRequestDescription removal{5, nullptr};
            // Before the erase, so the unit that is going is still in the map and in what gets
            // stored.
            if (storeFirst) storeSettings(&removal);
            if (dc->IsActive()) {
                ORV_DEBUG("OrvaneDaemon: can't kill....\n");
                ++it;
                continue;
            }
            ORV_DEBUG("OrvaneDaemon: KILLING DEVICE....\n");
            if (!storeFirst) storeSettings(&removal);
            // erase returns the next entry, so the iterator is not advanced again.
            it = m_DeviceControllers.erase(it);
            dead.push_back(dc);
            // Added under the same lock as the erase, so Disconnected finds the unit either in the
            // map or here, with no gap between.
            m_RetiringControllers.push_back(dc);
        }
    }
    // Out of the map now: once no registration still holds it, take its clients off, join their
    // workers and delete it, all without the map mutex (the workers may need it).
    for (DeviceController* dc : dead) {
        // Registrations that found the unit before the erase may still be linking clients to it,
        // so this must come before the clients are taken off.
        dc->waitUntilUnprotected();
        dc->EmptyAllReflectorNodes();
        // Its clients' last sets may have come after the store above (answered, and kept for
        // the unit's return): stored once more now that none can come.
        storeRequestDescription removal{5, nullptr};
        (void)storeSettings(&removal, dc);
        {
            std::lock_guard<std::recursive_mutex> lock(m_MapMutex);
            // Only now, with its clients off, may Disconnected stop waiting for this unit.
            m_RetiringControllers.erase(std::find(m_RetiringControllers.begin(), m_RetiringControllers.end(), dc));
        }
        // Wakes Disconnected, which checks whether its own owner has left the list.
        m_Retired.notify_all();
        delete dc;
    }
    ORV_DEBUG("OrvaneDaemon: ...cleanup complete\n");
    ORV_DEBUG("OrvaneDaemon: Cleanup done\n");
}

// Handles a power or removal message for one controller. One that is no longer in the map is
// ignored, so a late message does no harm.
void orvnDriverPlugInServer::deviceInterestCallBack(unsigned int, void* controller, unsigned int messageType, void*) {
    auto* dc = GetConnectedDeviceAndIncProtection(static_cast<DeviceController*>(controller));
    if (!dc) return;
    switch (messageType) {
    case 0xE0000010u:
        ORV_DEBUG("OrvaneDaemon: kIOMessageServiceIsTerminated (device was terminated, don't use it anymore)\n");
        // Dropped before the removal, as cleanUp waits for it; the return then skips the
        // decProtection at the end.
        dc->decProtection();
        deviceWasRemoved(dc);
        return;
    case 0xE0000020u: dc->suspend(); break;
    case 0xE0000030u: dc->resume(); break;
    default: ORV_DEBUG("OrvaneDaemon: default interestCallBack: 0x%X\n", messageType); break;
    }
    dc->decProtection();
}

// ---- server-level properties --------------------------------------------------------------------

void orvnDriverPlugInServer::copyToBuffer(char* buffer, const char* text, UInt32 selector) {
    {
        std::lock_guard<std::mutex> lock(m_BufferMutex);
        // Both buffers hold 100 bytes, so text beyond 99 characters is cut and the result always
        // ends in a NUL.
        snprintf(buffer, 100, "%s", text ? text : "");
    }
    // Taken after the buffer mutex is released, so the two are not held together; clients told now
    // find the new text in place.
    std::lock_guard<std::recursive_mutex> lock(m_MapMutex);
    for (auto& [id, dc] : m_DeviceControllers) dc->spawnPropertyChangeNotify(ms_DaemonPID, selector, 0, 0, true);
}

void orvnDriverPlugInServer::SetBundleIDToLaunch(const char* id) {
    copyToBuffer(m_BundleToLaunch, id, kbREvantPrivateProperty_BundleIDForNextGUIAppPopUpShouldLaunch);
}
void orvnDriverPlugInServer::SetPopUpMessageToDisplay(const char* text) {
    copyToBuffer(m_PopUpMessage, text, kbREvantPrivateProperty_PopUpMessage);
}

// Answers with the text and empties the buffer, so each text reaches one reader only; a later one
// gets zero bytes until a new text is set.
OwnedResponse orvnDriverPlugInServer::takeBuffer(OrvaneDriverPlugInMessageGetProperty* msg,
                                                                      char* buffer) {
    char copy[100] = {};
    {
        std::lock_guard<std::mutex> lock(m_BufferMutex);
        // Copying and clearing under one lock keeps two readers from getting the same text.
        memcpy(copy, buffer, sizeof(copy));
        copy[sizeof(copy) - 1] = '\0';
        buffer[0] = '\0';
    }
    const size_t n = strlen(copy);
    if (n == 0) return std::make_unique<OrvaneDriverPlugInMessageResponse>(0, msg, 0, nullptr);
    // The NUL is sent too: a text of 5 characters makes 6 bytes.
    return std::make_unique<OrvaneDriverPlugInMessageResponse>(0, msg, static_cast<int>(n + 1), copy);
}

// Makes the choice and stores it as one step, and reports through changed whether the value
// differs from before. False means the file could not be written and the old value is back.
bool orvnDriverPlugInServer::changeAutoLaunch(bool on, bool* changed) {
    // Held until the client has been answered, so that stores and their answers keep one order.
    std::lock_guard<std::mutex> lock(m_AutoLaunchMutex);
    *changed = false;
    // A choice its file does not hold yet (none was ever stored) is stored even unchanged.
    if (on != m_AutoLaunch || !m_AutoLaunchStored) {
        const bool previous = m_AutoLaunch;
        m_AutoLaunch = on;
        if (!storeAutoLaunchLocked()) {
            // Restored before the failure is answered, so a client that asks next reads what is
            // really in force.
            m_AutoLaunch = previous;
            fprintf(stderr, "hubrunner: auto-launch not changed: its file could not be written\n");
            ServerBiDirConnection::AnswerRunningSet(orv::kWhat);
            return false;
        }
        *changed = on != previous;
    }
    // Before the next store of the file begins: answers leave in the order of the stores.
    ServerBiDirConnection::AnswerRunningSet(orv::kStatusOK);
    return true;
}

bool orvnDriverPlugInServer::SetAutoLaunchBrevant(bool on) {
    ORV_DEBUG("OrvaneDaemon: orvnDriverPlugInServer::SetAutoLaunchBrevant\n");
    bool changed = false;
    if (!changeAutoLaunch(on, &changed)) return false;
    // Stored or not, an unchanged value gives no client any news.
    if (!changed) return true;
    std::lock_guard<std::recursive_mutex> lock(m_MapMutex);
    // The auto-launch mutex is free again here, so the map mutex is not taken inside it.
    for (auto& [id, dc] : m_DeviceControllers) {
        if (dc->SupportAutoLaunchBrevant())
            dc->spawnPropertyChangeNotify(ms_DaemonPID, kbREvantPrivateProperty_AutoLaunchBrevant, 0, 0, true);
    }
    return true;
}

UInt32 orvnDriverPlugInServer::SetProperty(OrvaneDriverPlugInMessageSetProperty* msg) { return SetProperty(msg, nullptr); }

// Accepts two selectors, auto-launch and pop-up enable; others get kWho. A null from means the set
// came over a "daemon" connection.
UInt32 orvnDriverPlugInServer::SetProperty(OrvaneDriverPlugInMessageSetProperty* msg, DeviceController* from) {
    if (!msg) return orv::kWho;
    const UInt32 selector = msg->GetSelector();
    if (selector != kbREvantPrivateProperty_AutoLaunchBrevant && selector != kbREvantPrivateProperty_EnablePopUp)
        return orv::kWho;
    UInt32 value = 0;
    // The value must be exactly four bytes; any non-zero value means on.
    if (msg->GetBrevantDatamInputSize() != sizeof(value) || !msg->GetBrevantDatamInput()) return orv::kBadSize;
    memcpy(&value, msg->GetBrevantDatamInput(), sizeof(value));
    // Both choices are answered before the next store of their file may begin (under the lock
    // every store of it holds): the answers leave in the order of the stores, so the last one a
    // client has is what the file holds.
    if (selector == kbREvantPrivateProperty_AutoLaunchBrevant)
        return SetAutoLaunchBrevant(value != 0) ? orv::kStatusOK : orv::kWhat;
    {
        // The choice lives in the settings file: a change that cannot be stored is not made.
        std::lock_guard<std::recursive_mutex> lock(m_MapMutex);
        // Kept for the way back if the settings file cannot be written.
        const bool previous = DeviceController::GetPopUpEnable();
        DeviceController::SetPopUpEnable(value != 0);
        storeRequestDescription change{4, nullptr};
        if (!storeSettings(&change, nullptr, kStoreSettingsFile).settings) {
            DeviceController::SetPopUpEnable(previous);
            fprintf(stderr, "hubrunner: pop-up choice not changed: the settings file could not be written\n");
            // Still under the map mutex and after the old value is back, so the answer matches the
            // state.
            ServerBiDirConnection::AnswerRunningSet(orv::kWhat);
            return orv::kWhat;
        }
        ServerBiDirConnection::AnswerRunningSet(orv::kStatusOK);
    }
    // The sender is passed on as the originator of the notice, unlike auto-launch changes, which
    // carry the daemon's PID.
    const int sender = static_cast<int>(msg->GetSenderPID());
    // Through a unit the unit's clients hear of it; through a "daemon" connection the other
    // "daemon" clients do.
    if (from)
        from->spawnPropertyChangeNotify(sender, kbREvantPrivateProperty_EnablePopUp, 0, 0, true);
    else
        spawnPropertyChangeNotify(sender, kbREvantPrivateProperty_EnablePopUp, 0, 0, true);
    return orv::kStatusOK;
}

// Answers the server-wide properties: the list of unit IDs, the registration XML, the two choices
// and the two one-time texts. Null means the selector is not one of the server's.
OwnedResponse orvnDriverPlugInServer::GetProperty(OrvaneDriverPlugInMessageGetProperty* msg) {
    if (!msg) return nullptr;
    if (msg->GetIdentifier() == kOrvaneMessageGetPropertyInfo) return GetPropertyInfo(msg);
    const UInt32 selector = msg->GetSelector();
    if (selector == kbREvantPropertySubDeviceIDList) {
        // The list belongs to the server, which is device 0; a request naming a unit gets no
        // answer from here.
        if (msg->GetDeviceID() != 0) return nullptr;
        std::vector<UInt32> ids;
        {
            std::lock_guard<std::recursive_mutex> lock(m_MapMutex);
            std::vector<DeviceController*> sorted;
            for (auto& [id, dc] : m_DeviceControllers) sorted.push_back(dc);
            // Sorted by the controllers' own order rather than the map's; units that compare equal
            // keep their map order.
            std::stable_sort(sorted.begin(), sorted.end(), [](DeviceController* a, DeviceController* b) { return *a < *b; });
            for (auto* dc : sorted) ids.push_back(dc->GetDeviceControllerID());
        }
        // Three units make 12 bytes; at 4 bytes each, 4048 bytes hold 1012 IDs and the rest would
        // be cut.
        const size_t bytes = std::min(ids.size() * sizeof(UInt32), kMaxResponseData);
        return std::make_unique<OrvaneDriverPlugInMessageResponse>(0, msg, static_cast<int>(bytes), ids.data());
    }
    if (selector == kBrevantPropertyRegistrationXMLCFString) {
        zarn::CFRef<CFMutableArrayRef> all(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
        {
            std::lock_guard<std::recursive_mutex> lock(m_MapMutex);
            for (auto& [id, dc] : m_DeviceControllers) {
                // A unit may return no array; the loop condition tests for that before counting.
                zarn::CFRef<CFMutableArrayRef> part(dc->CreateRegistrationArray(nullptr));
                for (CFIndex i = 0; part && i < CFArrayGetCount(part.get()); ++i)
                    CFArrayAppendValue(all.get(), CFArrayGetValueAtIndex(part.get(), i));
            }
        }
        // Built after the map mutex is released, as the entries are now held by the combined
        // array.
        zarn::CFRef<CFDataRef> xml(daemonplatform::CreateXMLData(all.get()));
        if (!xml) return std::make_unique<OrvaneDriverPlugInMessageResponse>(static_cast<int>(orv::kWhat), msg, 0, nullptr);
        // A frame holds at most 4048 bytes of answer: say so rather than leave the client waiting.
        if (static_cast<size_t>(CFDataGetLength(xml.get())) > kMaxResponseData)
            return std::make_unique<OrvaneDriverPlugInMessageResponse>(static_cast<int>(orv::kBadSize), msg, 0, nullptr);
        return std::make_unique<OrvaneDriverPlugInMessageResponse>(0, msg, static_cast<int>(CFDataGetLength(xml.get())),
                                                     CFDataGetBytePtr(xml.get()));
    }
    if (selector == kbREvantPrivateProperty_AutoLaunchBrevant || selector == kbREvantPrivateProperty_EnablePopUp) {
        // The client must have room for the four-byte value, or it is told so instead of getting a
        // cut one.
        if (msg->GetDataSize() < 4) return std::make_unique<OrvaneDriverPlugInMessageResponse>(static_cast<int>(orv::kBadSize), msg, 0, nullptr);
        const UInt32 v = selector == kbREvantPrivateProperty_AutoLaunchBrevant
                             ? (m_AutoLaunch ? 1u : 0u)
                             : (DeviceController::GetPopUpEnable() ? 1u : 0u);
        return std::make_unique<OrvaneDriverPlugInMessageResponse>(0, msg, sizeof(v), &v);
    }
    // Reading either text empties it, so a request for these changes the server's state.
    if (selector == kbREvantPrivateProperty_BundleIDForNextGUIAppPopUpShouldLaunch)
        return takeBuffer(msg, m_BundleToLaunch);
    if (selector == kbREvantPrivateProperty_PopUpMessage) return takeBuffer(msg, m_PopUpMessage);
    return nullptr;
}

OwnedResponse orvnDriverPlugInServer::GetPropertyInfo(OrvaneDriverPlugInMessageGetProperty* msg) {
    if (!msg) return nullptr;
    const UInt32 selector = msg->GetSelector();
    if ((selector == kbREvantPropertySubDeviceIDList || selector == kAudioObjectPropertyOwnedObjects) &&
        msg->GetDeviceID() == 0) {
        // The first word is the size in bytes of the ID list: 8 for two units. Units can come or
        // go before the list itself is asked for.
        const UInt32 info[3] = {static_cast<UInt32>(4 * controllerCount()), 0, 1};
        return std::make_unique<OrvaneDriverPlugInMessageResponse>(0, msg, sizeof(info), info);
    }
    return nullptr;
}

// ---- power and shut-down ------------------------------------------------------------------------

void orvnDriverPlugInServer::SystemSleep() {
    ORV_DEBUG("OrvaneDaemon: orvnDriverPlugInServer::SystemSleep()\n");
    storeRequestDescription sleep{1, nullptr};
    // Stored before the units are told, while they still hold their working state.
    storeSettings(&sleep);
    std::lock_guard<std::recursive_mutex> lock(m_MapMutex);
    for (auto& [id, dc] : m_DeviceControllers) {
        // The map mutex stays held throughout, so cleanUp cannot take a unit away while it is
        // handling the call.
        dc->incProtection();
        dc->SystemSleep();
        dc->decProtection();
    }
}

void orvnDriverPlugInServer::SystemRestart() {
    ORV_DEBUG("OrvaneDaemon: orvnDriverPlugInServer::SystemRestart\n");
    // The same store request as for sleep.
    storeRequestDescription restart{1, nullptr};
    storeSettings(&restart);
    std::lock_guard<std::recursive_mutex> lock(m_MapMutex);
    for (auto& [id, dc] : m_DeviceControllers) {
        dc->incProtection();
        dc->SystemRestart();
        dc->decProtection();
    }
}

// Nothing is stored here; the units are only told to resume their work.
void orvnDriverPlugInServer::SystemWake() {
    std::lock_guard<std::recursive_mutex> lock(m_MapMutex);
    for (auto& [id, dc] : m_DeviceControllers) {
        dc->incProtection();
        dc->SystemWake();
        dc->decProtection();
    }
}

void orvnDriverPlugInServer::ShutDown() {
    {
        std::lock_guard<std::mutex> lock(m_initLock);
        // Tested and set under one lock, so of several callers only the first goes on.
        if (ms_fShuttingDown) return;
        // Also ends the waiting loop of registrations still looking for their unit.
        ms_fShuttingDown = true;
    }
    ORV_DEBUG("OrvaneDaemon: orvnDriverPlugInServer::ShutDown()\n");
    storeRequestDescription shutdown{3, nullptr};
    // Before the units shut down, so the file gets their last settings.
    storeSettings(&shutdown);
    {
        std::lock_guard<std::recursive_mutex> lock(m_MapMutex);
        for (auto& [id, dc] : m_DeviceControllers) {
            dc->incProtection();
            dc->ShutDown();
            dc->decProtection();
        }
    }
    // The socket server stops before its directory is removed, so no client is being served from a
    // deleted path.
    ServerBiDirLocalSocketConnection::ShutDownLocalSocketServer();
    DeleteSocketsFile();
}

// ---- login and alerts ---------------------------------------------------------------------------

void orvnDriverPlugInServer::LoginNotificationCallBack(CFStringRef, UInt32, UInt32) {
    {
        // Nothing queues alerts (they are shown at once); taking the mutex orders this after any
        // alert being shown.
        std::lock_guard<std::mutex> lock(m_AlertMutex);
    }
    RecheckClients();
}

void orvnDriverPlugInServer::LogoutNotificationCallBack() {
    {
        std::lock_guard<std::mutex> lock(m_AlertMutex);
    }
    // Logging out changes the console user as well, so links that relied on it are judged again.
    RecheckClients();
}

CFStringRef orvnDriverPlugInServer::GetOrvaneIconRef() {
    // A new string holding the path of the logo file, not an image; the caller releases it.
    return zarn::cf::MakeString(daemonplatform::ResourcePath("orvane_logo.png"));
}

// Shows one alert at a time with its header, message and icon. Time-out, flags, URLs and button
// titles are ignored, and the result is always 0.
SInt32 orvnDriverPlugInServer::DisplayAlert(double, CFOptionFlags, CFStringRef icon, CFStringRef, CFStringRef,
                                            CFStringRef header, CFStringRef message, CFStringRef, CFStringRef,
                                            CFStringRef, CFOptionFlags* response, bool) {
    std::lock_guard<std::mutex> lock(m_AlertMutex);
    // Without an icon from the caller the daemon's own logo is used.
    zarn::CFRef<CFStringRef> iconRef(icon ? icon : GetOrvaneIconRef());
    daemonplatform::PresentAlert(zarn::cf::ToStdString(header), zarn::cf::ToStdString(message),
                                 zarn::cf::ToStdString(iconRef.get()));
    // The response is optional; when asked for, it is 0 whatever the user did.
    if (response) *response = 0;
    return 0;
}
