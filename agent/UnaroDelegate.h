// The one-channel unit has no daemon: its driver's user client gives the meters, and the agent
// keeps the unit's engine running, pushes the meters to the unit's meter property every 0.1 s and
// mirrors the output volume into its main-out attenuation. The kernel interface is a seam: Linux
// has no such driver, so the product's backend finds no service and starts no engine; tests put
// in a fake unit.
#pragma once

#include "framework/OVAudio.h"
#include "platform/foundation/Timer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace traymate {

// The single-channel unit's driver as the agent calls it.
class UnaroKernelInterface {
public:
    virtual ~UnaroKernelInterface() = default;
    // The audio engine: an I/O procedure that does nothing, started and stopped. 0 on success.
    virtual OSStatus createIOProc(AudioObjectID device, AudioDeviceIOProcID* procID) = 0;
    virtual OSStatus destroyIOProc(AudioObjectID device, AudioDeviceIOProcID procID) = 0;
    virtual OSStatus startIOProc(AudioObjectID device, AudioDeviceIOProcID procID) = 0;
    virtual OSStatus stopIOProc(AudioObjectID device, AudioDeviceIOProcID procID) = 0;
    // The driver's user-client services of this device (never another unit's).
    virtual std::vector<uint32_t> services(AudioObjectID device) = 0;
    // A connection to a service; 0 when it cannot be opened.
    virtual uint32_t openConnection(uint32_t service) = 0;
    virtual void closeConnection(uint32_t connection) = 0;
    // One method of the user client with scalar inputs and outputs; 0 on success.
    virtual int callMethod(uint32_t connection, uint32_t selector, const std::vector<uint64_t>& inputs,
                           std::vector<uint64_t>* outputs) = 0;
};

// The product's: the engine through the audio layer's I/O calls (which Linux does not offer), and
// no user-client service.
class SystemUnaroKernel final : public UnaroKernelInterface {
public:
    OSStatus createIOProc(AudioObjectID device, AudioDeviceIOProcID* procID) override;
    OSStatus destroyIOProc(AudioObjectID device, AudioDeviceIOProcID procID) override;
    OSStatus startIOProc(AudioObjectID device, AudioDeviceIOProcID procID) override;
    OSStatus stopIOProc(AudioObjectID device, AudioDeviceIOProcID procID) override;
    std::vector<uint32_t> services(AudioObjectID) override { return {}; }
    uint32_t openConnection(uint32_t) override { return 0; }
    void closeConnection(uint32_t) override {}
    int callMethod(uint32_t, uint32_t, const std::vector<uint64_t>&, std::vector<uint64_t>*) override { return -1; }
};

// The two user-client connections of a unit: input first, output second (0: none).
class SoloPlugInInterface {
public:
    enum Selector : uint32_t { kOpen = 0, kClose = 1, kMeter = 2, kEnableMetering = 3, kStreamDirection = 4 };

    SoloPlugInInterface(UnaroKernelInterface& kernel, AudioObjectID device);
    ~SoloPlugInInterface();  // closes both
    SoloPlugInInterface(const SoloPlugInInterface&) = delete;
    SoloPlugInInterface& operator=(const SoloPlugInInterface&) = delete;

    bool UserClientOpen(uint32_t connection);
    bool UserClientClose(uint32_t connection);
    bool EnableMetering(uint32_t connection, bool on);
    bool GetStreamDirection(uint32_t connection, uint64_t* direction);
    // Level (a fraction of 2^31) and over of one channel; false when the call failed or there is
    // no connection for that direction (the values are then untouched).
    bool GetMeterData(uint32_t channel, bool isInput, uint64_t* level, uint64_t* over);

    uint32_t inputConnection() const { return m_connections[0]; }
    uint32_t outputConnection() const { return m_connections[1]; }

private:
    UnaroKernelInterface& m_kernel;
    uint32_t m_connections[2] = {0, 0};
};

class UnaroDelegate : public std::enable_shared_from_this<UnaroDelegate> {
public:
    static constexpr double kMeterSeconds = 0.1;

    // Main thread. Sleeps 2 s (the unit settles), makes the engine's I/O procedure, listens for
    // metering requests and volume changes, then starts metering if asked.
    static std::shared_ptr<UnaroDelegate> initWithID(UInt64 objectID);
    ~UnaroDelegate();

    void startPushingMeteringIfNeeded();
    // True when this call started the engine.
    bool startStreaming();
    void stopStreaming();
    bool runIOProc() const { return m_fIOProcRun; }
    void updateMetering();
    // Undoes everything, then ends the agent's process with status 0 (it is started again). Once.
    void terminate();
    // The main-out volume's change: its attenuation written to the unit.
    void mirrorMainOutLevel();

    // The attenuation written for an output volume in dB: the negated volume truncated, within
    // 0..64; a volume that is no number writes 64.
    static UInt32 attenuationForVolume(Float32 volumeDB);
    // A meter value in dB from the driver's level (a fraction of 2^31): minus infinity for 0.
    static Float32 levelInDB(uint64_t level);

    bool isMetering() const { return m_pMeterTimer.isValid(); }
    const std::vector<uint8_t>& inputMeterData() const { return m_pInputMeterData; }
    const std::vector<uint8_t>& outputMeterData() const { return m_pOutputMeterData; }
    SoloPlugInInterface* plugInInterface() const { return m_pUnaroPlugInIF.get(); }

    struct ListenerCookie;

private:
    UnaroDelegate() = default;
    void fillBlock(std::vector<uint8_t>& block, bool isInput, uint32_t channels);
    OSStatus writeBlock(const std::vector<uint8_t>& block, UInt32 scope);

    UInt64 m_nUnaroID = 0;
    AudioDeviceIOProcID m_nIOProcID = nullptr;
    bool m_ioProcMade = false;
    bool m_fIOProcRun = false;
    zarn::kit::Timer m_pMeterTimer;
    std::unique_ptr<SoloPlugInInterface> m_pUnaroPlugInIF;
    uint32_t m_nNumberOfInputChannels = 1;
    std::vector<uint8_t> m_pInputMeterData, m_pOutputMeterData;
    std::unique_ptr<ListenerCookie> m_cookie;
    bool m_meterListening = false, m_volumeListening = false;
    bool m_terminated = false;
};

}  // namespace traymate
