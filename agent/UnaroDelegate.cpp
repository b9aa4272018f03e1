// The one-channel unit's metering client.
#include "agent/UnaroDelegate.h"

#include "App/Model/OVAudioModelHardware.h"
#include "Software/Messaging/MeterTranslations.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "agent/AgentServices.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Sleeper.h"
#include "platform/hal/AudioHardware.h"

#include <cmath>
#include <cstring>

using zarn::kit::Log;
namespace hw = zarn::model::hw;

namespace traymate {

namespace {

// The engine needs a procedure to run, but the agent handles no audio itself, so the buffers are
// left as they come.
OSStatus nothingToDo(AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*, AudioBufferList*,
                     const AudioTimeStamp*, void*) {
    return 0;
}

}  // namespace

// ---- the product's kernel interface ----------------------------------------------------------------

OSStatus SystemUnaroKernel::createIOProc(AudioObjectID device, AudioDeviceIOProcID* procID) {
    return AudioDeviceCreateIOProcID(device, nothingToDo, nullptr, procID);
}
OSStatus SystemUnaroKernel::destroyIOProc(AudioObjectID device, AudioDeviceIOProcID procID) {
    return AudioDeviceDestroyIOProcID(device, procID);
}
OSStatus SystemUnaroKernel::startIOProc(AudioObjectID device, AudioDeviceIOProcID procID) {
    return AudioDeviceStart(device, procID);
}
OSStatus SystemUnaroKernel::stopIOProc(AudioObjectID device, AudioDeviceIOProcID procID) {
    return AudioDeviceStop(device, procID);
}

// ---- user clients ------------------------------------------------------------------------------------

SoloPlugInInterface::SoloPlugInInterface(UnaroKernelInterface& kernel, AudioObjectID device) : m_kernel(kernel) {
    // A unit has one connection for each direction, so at most two services are tried. The first
    // one that fails ends the search, and a connection stored before it stays in use.
    const std::vector<uint32_t> services = kernel.services(device);
    for (size_t i = 0; i < services.size() && i < 2; ++i) {
        const uint32_t connection = kernel.openConnection(services[i]);
        if (connection == 0) break;
        uint64_t direction = 0;
        // The direction is asked before the client is opened because it picks the slot; a value
        // above 1 fits neither slot.
        if (!GetStreamDirection(connection, &direction) || direction > 1) {
            kernel.closeConnection(connection);
            break;
        }
        // Direction 1 is the input, 0 the output.
        uint32_t& slot = m_connections[direction == 1 ? 0 : 1];
        // A second service with the same direction is refused, so the first connection is not
        // overwritten and leaked. The slot is filled only after opening succeeds, which means the
        // destructor sees only connections that were fully opened.
        if (slot != 0 || !UserClientOpen(connection)) {
            kernel.closeConnection(connection);
            break;
        }
        slot = connection;
    }
}

SoloPlugInInterface::~SoloPlugInInterface() {
    // Uses m_kernel, so the kernel interface must outlive this object.
    for (uint32_t& c : m_connections) {
        if (c == 0) continue;
        (void)UserClientClose(c);
        m_kernel.closeConnection(c);
        c = 0;
    }
}

bool SoloPlugInInterface::UserClientOpen(uint32_t connection) {
    // Metering is asked for only when the open call succeeded; both must succeed for the
    // connection to count as open.
    return m_kernel.callMethod(connection, kOpen, {}, nullptr) == 0 && EnableMetering(connection, true);
}

bool SoloPlugInInterface::UserClientClose(uint32_t connection) {
    const bool closed = m_kernel.callMethod(connection, kClose, {}, nullptr) == 0;
    // EnableMetering stands left of the && so that it runs even when the close call failed.
    return EnableMetering(connection, false) && closed;
}

bool SoloPlugInInterface::EnableMetering(uint32_t connection, bool on) {
    return m_kernel.callMethod(connection, kEnableMetering, {on ? 1u : 0u}, nullptr) == 0;
}

bool SoloPlugInInterface::GetStreamDirection(uint32_t connection, uint64_t* direction) {
    std::vector<uint64_t> out;
    // A call that succeeds but returns no value counts as a failure, so out[0] is never read from
    // an empty vector.
    if (m_kernel.callMethod(connection, kStreamDirection, {}, &out) != 0 || out.empty()) return false;
    *direction = out[0];
    return true;
}

bool SoloPlugInInterface::GetMeterData(uint32_t channel, bool isInput, uint64_t* level, uint64_t* over) {
    const uint32_t connection = m_connections[isInput ? 0 : 1];
    if (connection == 0) return false;
    std::vector<uint64_t> out;
    // Both values must have arrived before either output is written, so a short reply leaves the
    // caller's level and over as they were.
    if (m_kernel.callMethod(connection, kMeter, {channel, isInput ? 1u : 0u}, &out) != 0 || out.size() < 2) return false;
    *level = out[0];
    *over = out[1];
    return true;
}

// ---- the delegate ------------------------------------------------------------------------------------

struct UnaroDelegate::ListenerCookie {
    // Weak because the delegate owns the cookie; a strong pointer back would stop the delegate
    // from ever being destroyed.
    std::weak_ptr<UnaroDelegate> owner;
};

namespace {

// Both listeners hand their work to the main thread (which owns the delegate) and do not wait.
OSStatus meterListener(UInt64, UInt32, const AudioObjectPropertyAddress*, void* clientData) {
    auto* cookie = static_cast<UnaroDelegate::ListenerCookie*>(clientData);
    if (!cookie) return kAudioHardwareUnspecifiedError;
    // The weak pointer is copied out here, so the posted block does not need the cookie, which may
    // be gone by the time the main thread runs it.
    std::weak_ptr<UnaroDelegate> owner = cookie->owner;
    zarn::kit::MainThread::post([owner] {
        if (auto d = owner.lock()) d->startPushingMeteringIfNeeded();
    });
    return 0;
}

OSStatus mainOutLevelListener(UInt64, UInt32, const AudioObjectPropertyAddress*, void* clientData) {
    auto* cookie = static_cast<UnaroDelegate::ListenerCookie*>(clientData);
    if (!cookie) return kAudioHardwareUnspecifiedError;
    std::weak_ptr<UnaroDelegate> owner = cookie->owner;
    zarn::kit::MainThread::post([owner] {
        if (auto d = owner.lock()) d->mirrorMainOutLevel();
    });
    return 0;
}

}  // namespace

UInt32 UnaroDelegate::attenuationForVolume(Float32 volumeDB) {
    if (!std::isfinite(volumeDB)) return 64;
    // Truncation drops the fraction: -12.7 dB writes 12 and -0.5 dB writes 0. Volumes above 0 dB
    // also give 0, and -80 dB is held at 64. The limits are checked on the double, before the
    // conversion to UInt32.
    const double attenuation = std::trunc(-double(volumeDB));
    if (attenuation <= 0) return 0;
    if (attenuation >= 64) return 64;
    return UInt32(attenuation);
}

Float32 UnaroDelegate::levelInDB(uint64_t level) {
    if (level == 0) return -INFINITY;
    // Full scale is 2^31, which gives 0 dB; half of it, 1073741824, gives about -6.02 dB.
    return Float32(20.0 * std::log10(double(level) / 2147483648.0));
}

std::shared_ptr<UnaroDelegate> UnaroDelegate::initWithID(UInt64 objectID) {
    zarn::kit::Sleeper::sleep(2.0);
    // The constructor is private, so make_shared cannot be used. The object must be in a
    // shared_ptr before startPushingMeteringIfNeeded calls weak_from_this.
    std::shared_ptr<UnaroDelegate> self(new UnaroDelegate());
    self->m_nUnaroID = objectID;
    self->m_nNumberOfInputChannels = 1;
    // The sizes must have room for what fillBlock writes: 12 bytes for one channel and 16 for two.
    // The count is stored at once because the output block is written to the unit before the first
    // metering tick fills it.
    self->m_pInputMeterData.assign(size_t(bREvantStreamMeterUtilSizeForChannels(1)), 0);
    self->m_pOutputMeterData.assign(size_t(bREvantStreamMeterUtilSizeForChannels(2)), 0);
    const uint32_t one = 1, two = 2;
    std::memcpy(self->m_pInputMeterData.data(), &one, 4);
    std::memcpy(self->m_pOutputMeterData.data(), &two, 4);
    // Without services or a procedure, m_ioProcMade stays false and startStreaming refuses to run.
    // The listeners below are still registered, so the volume is mirrored even then.
    if (AgentServices* services = agentServices()) {
        const OSStatus status = services->unaroKernel().createIOProc(AudioObjectID(objectID), &self->m_nIOProcID);
        if (status != 0)
            Log::format("AudiodeviceCreateIOProcID returned %d", int(status));
        else
            self->m_ioProcMade = true;
    }
    self->m_cookie = std::make_unique<ListenerCookie>();
    // The owner is set before the cookie is handed to a listener, as a notification may arrive as
    // soon as the first one is registered.
    self->m_cookie->owner = self;
    const AudioObjectPropertyAddress meters{kBrevantPropertyMonitorDevices, kAudioObjectPropertyScopeOutput, 0};
    if (hw::addListener(objectID, meters, meterListener, self->m_cookie.get()) != 0)
        Log::line("Popup 2.0 : Unable to register property listener for Meter\n");
    else
        self->m_meterListening = true;
    const AudioObjectPropertyAddress volume{kAudioDevicePropertyVolumeDecibels, kAudioObjectPropertyScopeOutput, 0};
    if (hw::addListener(objectID, volume, mainOutLevelListener, self->m_cookie.get()) != 0)
        Log::line("Popup 2.0 : Unable to register property listener for volume\n");
    else
        self->m_volumeListening = true;
    self->startPushingMeteringIfNeeded();
    return self;
}

UnaroDelegate::~UnaroDelegate() {
    // The process normally ends in terminate(); a delegate dropped otherwise still leaves nothing
    // registered.
    if (m_cookie) {
        const AudioObjectPropertyAddress meters{kBrevantPropertyMonitorDevices, kAudioObjectPropertyScopeOutput, 0};
        const AudioObjectPropertyAddress volume{kAudioDevicePropertyVolumeDecibels, kAudioObjectPropertyScopeOutput, 0};
        // terminate() clears both flags, so a delegate that ended that way does not remove its
        // listeners twice. The address, function and cookie must match those given at
        // registration.
        if (m_meterListening) (void)hw::removeListener(m_nUnaroID, meters, meterListener, m_cookie.get());
        if (m_volumeListening) (void)hw::removeListener(m_nUnaroID, volume, mainOutLevelListener, m_cookie.get());
    }
}

OSStatus UnaroDelegate::writeBlock(const std::vector<uint8_t>& block, UInt32 scope) {
    const AudioObjectPropertyAddress a{kBrevantPropertybREvantStreamMeterPeak, scope, 0};
    return hw::set(m_nUnaroID, a, 0, nullptr, UInt32(block.size()), block.data());
}

void UnaroDelegate::startPushingMeteringIfNeeded() {
    // A block posted by a listener may still run after terminate(), when the meter blocks are
    // empty.
    if (m_terminated) return;
    (void)writeBlock(m_pOutputMeterData, kAudioObjectPropertyScopeOutput);
    // Only the call that starts the engine goes on. Later notifications write the current output
    // block and stop here, so they neither sleep again nor replace the timer.
    if (!startStreaming()) return;
    // Holds up the calling thread for a second between the engine's start and the opening of the
    // user clients.
    zarn::kit::Sleeper::sleep(1.0);
    AgentServices* services = agentServices();
    if (!m_pUnaroPlugInIF && services)
        m_pUnaroPlugInIF = std::make_unique<SoloPlugInInterface>(services->unaroKernel(), AudioObjectID(m_nUnaroID));
    // The delegate owns the timer, so the callback must not own the delegate.
    std::weak_ptr<UnaroDelegate> weak = weak_from_this();
    m_pMeterTimer = zarn::kit::Timer::repeating(kMeterSeconds, [weak] {
        if (auto d = weak.lock()) d->updateMetering();
    });
}

bool UnaroDelegate::startStreaming() {
    if (m_fIOProcRun || !m_ioProcMade) return false;
    AgentServices* services = agentServices();
    // A failed start leaves the flag false, so the next metering request tries again.
    m_fIOProcRun = services && services->unaroKernel().startIOProc(AudioObjectID(m_nUnaroID), m_nIOProcID) == 0;
    return m_fIOProcRun;
}

void UnaroDelegate::stopStreaming() {
    if (!m_fIOProcRun) return;
    // Cleared whatever the stop call returns, so a second call does nothing.
    m_fIOProcRun = false;
    if (AgentServices* services = agentServices()) (void)services->unaroKernel().stopIOProc(AudioObjectID(m_nUnaroID), m_nIOProcID);
}

// Layout: the channel count in bytes 0 to 3, one Float32 in dB for each channel, then one word of
// over bits. With two channels the levels are at 4 and 8 and the overs at 12. The block must
// already be large enough, as nothing here resizes it.
void UnaroDelegate::fillBlock(std::vector<uint8_t>& block, bool isInput, uint32_t channels) {
    std::memcpy(block.data(), &channels, 4);
    const size_t overAt = 4 + 4 * size_t(channels);
    uint32_t overs = 0;
    for (uint32_t ch = 0; ch < channels; ++ch) {
        uint64_t level = 0, over = 0;
        // A failed read shows the floor and no over, never a value it did not give.
        const bool read = m_pUnaroPlugInIF && m_pUnaroPlugInIF->GetMeterData(ch, isInput, &level, &over);
        const Float32 db = read ? levelInDB(level) : -INFINITY;
        std::memcpy(block.data() + 4 + 4 * size_t(ch), &db, 4);
        // One bit for each channel: an over on channel 1 alone gives 2, on channels 0 and 1 it
        // gives 3. The word holds at most 32 channels.
        if (read && over != 0) overs |= 1u << ch;
    }
    std::memcpy(block.data() + overAt, &overs, 4);
}

void UnaroDelegate::updateMetering() {
    if (m_terminated) return;
    fillBlock(m_pInputMeterData, true, m_nNumberOfInputChannels);
    fillBlock(m_pOutputMeterData, false, 2);
    // The output block goes first, and the input block is written only if the unit accepted it. A
    // failed write is not repeated; the next tick sends fresh values.
    if (writeBlock(m_pOutputMeterData, kAudioObjectPropertyScopeOutput) == 0)
        (void)writeBlock(m_pInputMeterData, kAudioObjectPropertyScopeInput);
}

void UnaroDelegate::mirrorMainOutLevel() {
    if (m_terminated) return;
    Float32 volume = 0;
    UInt32 size = sizeof volume;
    const AudioObjectPropertyAddress a{kAudioDevicePropertyVolumeDecibels, kAudioObjectPropertyScopeOutput, 0};
    // The size is checked as well, so a reply of another length is not taken for a volume. Nothing
    // is written then, and the unit keeps its last attenuation.
    if (hw::get(m_nUnaroID, a, 0, nullptr, &size, &volume) != 0 || size != sizeof volume) return;
    const UInt32 attenuation = attenuationForVolume(volume);
    const AudioObjectPropertyAddress out{kbREvantPropertyMainOutLevel, kAudioObjectPropertyScopeOutput, 0};
    (void)hw::set(m_nUnaroID, out, 0, nullptr, sizeof attenuation, &attenuation);
}

void UnaroDelegate::terminate() {
    if (m_terminated) return;
    // Set before the teardown, so that listener blocks already waiting on the main thread return
    // without touching what is released below.
    m_terminated = true;
    const AudioObjectPropertyAddress meters{kBrevantPropertyMonitorDevices, kAudioObjectPropertyScopeOutput, 0};
    const AudioObjectPropertyAddress volume{kAudioDevicePropertyVolumeDecibels, kAudioObjectPropertyScopeOutput, 0};
    if (m_meterListening) (void)hw::removeListener(m_nUnaroID, meters, meterListener, m_cookie.get());
    if (m_volumeListening) (void)hw::removeListener(m_nUnaroID, volume, mainOutLevelListener, m_cookie.get());
    m_meterListening = m_volumeListening = false;
    // The engine stops before its procedure is destroyed, since stopping needs the procedure's ID.
    stopStreaming();
    if (m_ioProcMade) {
        if (AgentServices* services = agentServices())
            (void)services->unaroKernel().destroyIOProc(AudioObjectID(m_nUnaroID), m_nIOProcID);
        m_ioProcMade = false;
    }
    // The timer ends before the connections and blocks go, because each tick uses both. Resetting
    // the interface closes the user clients through its destructor.
    m_pMeterTimer.invalidate();
    m_pUnaroPlugInIF.reset();
    m_pInputMeterData.clear();
    m_pOutputMeterData.clear();
    // The agent is started again by its service manager, and finds the units as they are then.
    if (AgentServices* services = agentServices()) services->endAgent(0);
}

}  // namespace traymate
