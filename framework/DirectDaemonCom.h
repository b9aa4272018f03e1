// One client of a daemon reached directly over its socket: the per-path instance lists the
// daemon's devices, a per-device instance serves that device's properties and change notices.
#pragma once

#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/OVAudio.h"
#include "framework/link/BrevantLinkPlugIn.h"

class ClientBiDirLocalSocketConnection;
class OrvaneDriverPlugInMessage;
class OrvaneDriverPlugInMessageResponse;
class lockedCounter;

struct PropChangeParam {
    UInt32 selector;
    UInt32 channel;
    bool isInput;
};

// Threads: requests on any client thread (each holds its own reference to the connection, so a
// socket failure never frees a connection under a request in flight); TriggerPropertyListener on
// the connection's property-change thread; ShutDownConnection on its shutdown thread; change
// notices run on the main queue and hold no reference to this object.
class DirectDaemonCom : public BrevantLinkPlugIn {
public:
    explicit DirectDaemonCom(const char* path);        // the daemon's system: object 1, registration 0
    DirectDaemonCom(UInt64 objectID, const char* path);  // one device of the daemon
    ~DirectDaemonCom() override;
    DirectDaemonCom(const DirectDaemonCom&) = delete;
    DirectDaemonCom& operator=(const DirectDaemonCom&) = delete;

    const char* Path() const { return m_Path; }
    UInt64 ObjectID() const { return m_ObjectID; }
    // The connection, made and registered on first use; NULL when no daemon answers. After a
    // failed attempt the next one waits kReconnectPause, so callers do not each spend the
    // connection's retries while nothing serves the path.
    std::shared_ptr<ClientBiDirLocalSocketConnection> GetConnection();

    // Devices listed in the daemon's 'REsi' (the same selector sizes and fills the list).
    [[nodiscard]] int NumberOfDevicesConnected();
    // Writes (0x1FF << 32) | id for each device, zero-fills the rest; returns the number written.
    [[nodiscard]] int FillInDevicesConnected(UInt64* buffer, UInt32 sizeInBytes);

    // Closes the connection (the next request opens a new one). Any thread but the connection's own.
    void CloseConnection();

    void TriggerPropertyListener(OrvaneDriverPlugInPropertyChangeMessage* message) override;
    void TriggerPropertyListener(UInt32 selector, bool isInput, int channel);
    void ShutDownConnection() override;
    ClientBiDirLocalSocketConnection* ConnectionForObjectID(UInt64) { return nullptr; }

    Boolean HasProperty(UInt64 id, const AudioObjectPropertyAddress* address);
    [[nodiscard]] OSStatus IsPropertySettable(UInt64 id, const AudioObjectPropertyAddress* address, Boolean* outIsSettable);
    [[nodiscard]] OSStatus GetPropertyDataSize(UInt64 id, const AudioObjectPropertyAddress* address, UInt32 qualifierSize,
                                 const void* qualifier, UInt32* outSize);
    [[nodiscard]] OSStatus GetPropertyData(UInt64 id, const AudioObjectPropertyAddress* address, UInt32 qualifierSize,
                             const void* qualifier, UInt32* ioSize, void* outData);
    [[nodiscard]] OSStatus SetPropertyData(UInt64 id, const AudioObjectPropertyAddress* address, UInt32 qualifierSize,
                             const void* qualifier, UInt32 dataSize, const void* data);

    // Recent notices (one entry per selector, channel and direction) and notices handed to the
    // main queue and not yet run; for diagnostics and tests.
    std::vector<PropChangeParam> RecentChanges() const;
    [[nodiscard]] int PendingNotices() const;

    static constexpr std::chrono::milliseconds kReconnectPause{2000};
    // After the daemon refused this process's user (at registration, or by closing the link), it
    // is asked again no sooner than this; requests answer kOVAudioErrorUserNotPermitted meanwhile.
    static constexpr std::chrono::milliseconds kRefusedPause{10000};
    // Whether the daemon refused this process's user when last asked.
    [[nodiscard]] bool IsRefused() const;

    // Writes a daemon's answer into the caller's output by the selector's kind: a string answer
    // must hold its NUL inside the reply and becomes a new CFString in *(CFStringRef*)out (the
    // caller releases); other answers are copied when 1 <= size <= outSize. '!siz' otherwise,
    // with the output untouched.
    [[nodiscard]] static OSStatus StoreAnswer(UInt32 selector, const OrvaneDriverPlugInMessageResponse& answer, void* out,
                                UInt32 outSize);

private:
    struct Pending {
        std::mutex lock;
        int count = 0;
    };
    static void processPropertyChange(UInt64 objectID, PropChangeParam param, const std::shared_ptr<Pending>& pending);
    // Sends a request and waits for its answer; NULL without a connection or an answer, except
    // that while the daemon refuses this user the answer is made here with that status.
    std::unique_ptr<OrvaneDriverPlugInMessageResponse> request(OrvaneDriverPlugInMessage& message);
    UInt32 messageObjectID(UInt64 id) const;
    // Destroys connections the shutdown thread retired (never on that thread, which they join).
    void destroyRetired();
    // Detaches the links from this owner and drops them.
    static void releaseLinks(std::vector<std::shared_ptr<ClientBiDirLocalSocketConnection>>& links);

    const UInt64 m_ObjectID;
    const char* const m_Path;
    const UInt32 m_RegistrationID;

    mutable std::mutex m_ConnectionMutex;  // guards the fields up to m_ShuttingDown
    std::shared_ptr<ClientBiDirLocalSocketConnection> m_Connection;
    std::vector<std::shared_ptr<ClientBiDirLocalSocketConnection>> m_Retired;
    std::chrono::steady_clock::time_point m_LastFailure{};
    bool m_HasFailed = false;
    bool m_Refused = false;  // the last failure was the daemon's refusal of this user
    bool m_ShuttingDown = false;

    mutable std::mutex m_ChangesMutex;
    std::list<PropChangeParam> m_Changes;
    std::shared_ptr<Pending> m_Pending = std::make_shared<Pending>();
    lockedCounter* m_CallbackCounter;
};
