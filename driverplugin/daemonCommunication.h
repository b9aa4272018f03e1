// The plug-in's client of the daemon for one unit: its connection and registration, the property
// operations the entry points reach, request forwarding, and the hand-off of the daemon's change
// notices to the host on the main queue.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "Software/Messaging/LinkStatus.h"
#include "Software/Messaging/LockUtilities.h"
#include "Software/Messaging/PropertyCatalogue.h"
#include "Software/Messaging/StreamList.h"
#include "framework/OrvanePropertyTransport.h"
#include "framework/link/BrevantLinkPlugIn.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/hal/AudioDriverPlugIn.h"

class ChannelNameHandler;
class ClientBiDirLocalSocketConnection;
class OrvaneDriverPlugInMessage;
class OrvaneDriverPlugInMessageResponse;

struct PropChangeParam {
    uint32_t selector;
    uint32_t channel;
    bool isInput;
    bool isStreamProperty;
};

// Threads: property operations on any host thread, concurrently; TriggerPropertyListener on the
// connection's property-change thread; ShutDownConnection on the connection's shutdown thread;
// the host callbacks only on the main queue. Lock order: the client mutex, then the hand-off
// mutex. No lock is held while waiting for a response; a request that finds another thread
// connecting and registering waits for it at most kConnectWait.
//
// Lifetime: made by the factory at open, destroyed by close once no call holds it (use counter
// at 0). Destruction waits (bounded) for queued hand-offs unless it runs on the main queue; a
// hand-off that runs after destruction finds its target closed and calls nothing.
class daemonCommunication : public BrevantLinkPlugIn {
public:
    static constexpr const char* kDaemonSocketPath = "/var/run/com.zarn.hubrunner/Socket";
    // No new connection attempt this long after one failed: requests answer 'what' at once.
    static constexpr std::chrono::milliseconds kReconnectBackOff{1000};
    // Nor this long after the daemon refused this process's user (at registration, or by closing
    // the link): requests answer kLinkStatusNotPermitted at once. The user may be let in later
    // (the seat comes back to it), so it is asked again, but not at every request.
    static constexpr std::chrono::milliseconds kRefusedBackOff{10000};
    // How long a request waits for another thread's connection and registration in progress.
    static constexpr std::chrono::milliseconds kConnectWait{1000};

    daemonCommunication(AudioDeviceID deviceID, io_object_t engine, AudioDriverPlugInDevicePropertyChangedProc deviceProc,
                        AudioDriverPlugInStreamPropertyChangedProc streamProc);
    ~daemonCommunication() override;
    daemonCommunication(const daemonCommunication&) = delete;
    daemonCommunication& operator=(const daemonCommunication&) = delete;

    // ---- instance map and entry-point statics -------------------------------------------------
    [[nodiscard]] static bool openForDevice(const AudioDriverPlugInHostInfo* info);
    // Removes every entry of the device's client and returns it (null when none).
    static std::shared_ptr<daemonCommunication> closeForDevice(AudioDeviceID device);
    static std::shared_ptr<daemonCommunication> getClientForAudioDeviceID(AudioDeviceID device);
    // Waits until no call uses the client (bounded); false when calls remained.
    [[nodiscard]] bool waitUntilUnused(std::chrono::milliseconds limit);
    // Stops the link from calling this client; runs before destruction starts, so no link thread
    // can be inside a virtual call while the object is being torn down.
    void detachFromLink();

    [[nodiscard]] static OSStatus GetPropertyInfo(AudioDeviceID device, UInt32 channel, Boolean isInput, UInt32 selector,
                                    UInt32* size, Boolean* writable);
    [[nodiscard]] static OSStatus GetProperty(AudioDeviceID device, UInt32 channel, Boolean isInput, UInt32 selector,
                                UInt32* size, void* data);
    [[nodiscard]] static OSStatus SetProperty(AudioDeviceID device, const AudioTimeStamp* when, UInt32 channel, Boolean isInput,
                                UInt32 selector, UInt32 size, const void* data);
    [[nodiscard]] static OSStatus GetStreamPropertyInfo(AudioDeviceID device, io_object_t stream, UInt32 channel, UInt32 selector,
                                          UInt32* size, Boolean* writable);
    [[nodiscard]] static OSStatus GetStreamProperty(AudioDeviceID device, io_object_t stream, UInt32 channel, UInt32 selector,
                                      UInt32* size, void* data);
    [[nodiscard]] static OSStatus SetStreamProperty(AudioDeviceID device, io_object_t stream, const AudioTimeStamp* when,
                                      UInt32 channel, UInt32 selector, UInt32 size, const void* data);

    // ---- life ----------------------------------------------------------------------------------
    // Registers with the daemon (connecting when needed); prints on failure.
    [[nodiscard]] bool init();
    [[nodiscard]] bool registerWithDaemon(io_object_t engine);

    // ---- link owner ----------------------------------------------------------------------------
    void TriggerPropertyListener(OrvaneDriverPlugInPropertyChangeMessage* message) override;
    void ShutDownConnection() override;
    virtual void TriggerPropertyListener(uint32_t selector, bool isInput, int channel);

    // ---- property operations (virtual, per client) ----------------------------------------------
    virtual uint32_t ValidatedMdataSizeForSetProperty(uint32_t selector, _bREvantData* record);
    [[nodiscard]] virtual OSStatus GetPropertyInfo(UInt32 channel, bool isInput, UInt32 selector, UInt32* size, Boolean* writable);
    [[nodiscard]] virtual OSStatus AudioDriverPlugInUtilityCheckGetPropertySize(UInt32 selector, UInt32* size, void* data);
    [[nodiscard]] virtual OSStatus GetProperty(UInt32 channel, bool isInput, UInt32 selector, UInt32* size, void* data,
                                 bool& handled);
    [[nodiscard]] virtual OSStatus SetProperty(UInt32 channel, bool isInput, UInt32 selector, UInt32 size, const void* data,
                                 bool& handled);
    [[nodiscard]] virtual OSStatus getProperty(UInt32 channel, bool isInput, UInt32 selector, void* data, UInt32 dataSize,
                                 const void* qualifier, UInt32 qualifierSize);
    [[nodiscard]] virtual OSStatus setPropertyNoMData(UInt32 channel, bool isInput, UInt32 selector, const void* data, UInt32 size);
    [[nodiscard]] virtual OSStatus setProperty(UInt32 channel, bool isInput, UInt32 selector, _bREvantData* record,
                                 UInt32 objectID);
    [[nodiscard]] virtual OSStatus setProperty(const _OrvanePropertyTransport* record);
    [[nodiscard]] virtual OSStatus setMute(bool on);
    virtual Float32 GetMinOutputVolume() const;
    virtual Float32 volumeScalar(Float32 dB) const;
    virtual Float32 volumeDb(Float32 scalar) const;
    // A new buffer in the other side's layout (*newSize set), or null when the selector needs none.
    virtual std::unique_ptr<uint8_t[]> TranslatedDataTypeToDaemon(UInt32 selector, const void* data, uint32_t size,
                                                                  uint32_t* newSize);
    virtual std::unique_ptr<uint8_t[]> TranslatedDataTypeFromDaemon(UInt32 selector, const void* data, uint32_t size,
                                                                     uint32_t* newSize);
    ChannelNameHandler* getChannelNameHandler() const { return m_ChannelNameHandler.get(); }

    static double convertMinOutputVolumeToRampPower(double minimumDb);

    // ---- local operations --------------------------------------------------------------------
    [[nodiscard]] OSStatus getAudioDevicePropertyConfigurationApplication(void* data);
    [[nodiscard]] OSStatus setChannelName(UInt32 channel, bool isInput, const char* text, uint32_t length);
    [[nodiscard]] OSStatus setAudioDeviceChannelLatency(UInt32 channel, bool isInput, const void* value);
    [[nodiscard]] OSStatus getAudioDeviceChannelLatency(UInt32 channel, bool isInput, void* value);
    [[nodiscard]] OSStatus setClockSource(UInt32 source);
    [[nodiscard]] OSStatus getSorvithStatusMessage(UInt32 channel, bool isInput, void* buffer, UInt32 size);
    [[nodiscard]] OSStatus getSorvithStatusMessageCFString(UInt32 channel, bool isInput, void* cfStringOut);

    AudioDeviceID deviceID() const { return m_DeviceID; }
    uint32_t controllerID() const;
    // A copy of the stream's description, listing a stream not seen yet; false for handle 0.
    [[nodiscard]] bool describeStream(io_object_t stream, StreamList::Description* out);
    lockedCounter* useCounter() { return &m_UseCounter; }
    // Sends the request and waits for its answer; null when there is no connection or no answer.
    // While the daemon refuses this process's user, an answer made here with its status.
    virtual std::unique_ptr<OrvaneDriverPlugInMessageResponse> sendRequest(OrvaneDriverPlugInMessage& message);
    // Whether the daemon refused this process's user when last asked.
    [[nodiscard]] bool isRefused() const;

    [[nodiscard]] OSStatus transportGet(_OrvanePropertyTransport* record);
    [[nodiscard]] OSStatus transportInfo(_OrvanePropertyTransport* record);

protected:
    struct HandOffTarget;

    // The connection, made (and registered) on demand; null while the daemon cannot be reached.
    // controllerID, when given, receives the ID that this connection's registration answered.
    std::shared_ptr<ClientBiDirLocalSocketConnection> GetConnection(uint32_t* controllerID = nullptr);
    // Marks names stale, then hands the change to the main queue (unless closing).
    void handOffPropertyChange(const PropChangeParam& change);
    void processPropertyChange(const PropChangeParam& change);
    [[nodiscard]] OSStatus plainGet(UInt32 channel, bool isInput, UInt32 selector, void* data, UInt32 dataSize,
                      const void* qualifier, UInt32 qualifierSize, UInt32 objectID);
    [[nodiscard]] OSStatus sendSet(UInt32 objectID, UInt32 channel, bool isInput, UInt32 selector, UInt32 inputSize,
                     const void* input, UInt32 dataSize, const void* data);

    StreamList m_StreamList;
    uint32_t m_ControllerID = 0;  // guarded by m_ClientMutex
    const AudioDeviceID m_DeviceID;
    const AudioDriverPlugInDevicePropertyChangedProc m_DeviceProc;
    const AudioDriverPlugInStreamPropertyChangedProc m_StreamProc;
    lockedCounter m_UseCounter;
    std::unique_ptr<ChannelNameHandler> m_ChannelNameHandler;
    const io_object_t m_Engine;

    mutable std::mutex m_ClientMutex;  // the fields below up to the hand-off mutex
    std::condition_variable m_ConnectDone;
    bool m_Connecting = false;         // one thread connects and registers, without the lock
    std::shared_ptr<ClientBiDirLocalSocketConnection> m_Connection;
    std::chrono::steady_clock::time_point m_LastFailedConnect{};
    bool m_HadFailedConnect = false;
    bool m_Refused = false;  // the last failure was the daemon's refusal of this user
    bool m_ShuttingDown = false;

    std::mutex m_HandOffMutex;          // guards m_PendingHandOffs and the shutting-down test
    std::condition_variable m_HandOffDone;
    uint32_t m_PendingHandOffs = 0;
    bool m_HandOffClosed = false;
    std::shared_ptr<HandOffTarget> m_Target;
};

// Holds the client entered under a device ID, with its use counter raised, for one call.
class GetInstanceForAudioDeviceID {
public:
    explicit GetInstanceForAudioDeviceID(AudioDeviceID device);
    ~GetInstanceForAudioDeviceID();
    GetInstanceForAudioDeviceID(const GetInstanceForAudioDeviceID&) = delete;
    GetInstanceForAudioDeviceID& operator=(const GetInstanceForAudioDeviceID&) = delete;
    daemonCommunication* operator*() const { return m_Client.get(); }
    daemonCommunication* operator->() const { return m_Client.get(); }
    explicit operator bool() const { return m_Client != nullptr; }

private:
    std::shared_ptr<daemonCommunication> m_Client;
};

// The factory of the instance map: the unit's client.
daemonCommunication* CreateNewInstance(AudioDeviceID deviceID, io_object_t engine,
                                       AudioDriverPlugInDevicePropertyChangedProc deviceProc,
                                       AudioDriverPlugInStreamPropertyChangedProc streamProc);

// Statuses.
namespace halgate {
inline constexpr OSStatus kWhat = kAudioHardwareUnspecifiedError;
inline constexpr OSStatus kWho = kAudioHardwareUnknownPropertyError;
inline constexpr OSStatus kBadSize = kAudioHardwareBadPropertySizeError;
inline constexpr OSStatus kNope = kAudioHardwareIllegalOperationError;
inline constexpr OSStatus kUnop = kAudioHardwareUnsupportedOperationError;
// The daemon refuses this process's user: it may not control the units.
inline constexpr OSStatus kNotPermitted = OSStatus(kLinkStatusNotPermitted);
}  // namespace halgate
