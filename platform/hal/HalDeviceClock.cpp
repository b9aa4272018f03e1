// The machine-wide clock of devices: a device's nominal rate (and the clock source the host keeps
// when the plug-in leaves it) is one value for the machine, stored in the clock state file,
// changed only once stored, and followed when another process changes it.
#include "platform/hal/ClockState.h"
#include "platform/hal/HalHostImpl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace zarn::hal {

namespace {

// A requested rate matches an offered one within half a hertz (clients pass the offered values,
// which may have gone through a text and back).
std::optional<Float64> offeredRate(const std::vector<Float64>& offered, Float64 rate) {
    // Zero and negative rates fail the second test; NaN and infinity are already stopped by
    // isfinite.
    if (!std::isfinite(rate) || !(rate > 0.0)) return std::nullopt;
    // A device with no list of rates takes any positive one as given.
    if (offered.empty()) return rate;
    // The offered value is returned, not the requested one: with 44100 offered, 44100.2 becomes
    // 44100, while 44100.5 is exactly half a hertz off and does not match.
    for (Float64 r : offered)
        if (std::fabs(r - rate) < 0.5) return r;
    return std::nullopt;
}

// A device that offers no source keeps the one it has.
bool offeredSource(const std::vector<ClockSourceSpec>& offered, UInt32 source) {
    return std::any_of(offered.begin(), offered.end(), [&](const ClockSourceSpec& c) { return c.id == source; });
}

}  // namespace

// Checks one clock value, stores it for the machine, commits it to the device, then tells this
// process's listeners and the other processes, in that order. A refusal returns before the commit,
// so the device keeps its values.
OSStatus HalHost::Impl::setClock(AudioObjectID id, UInt32 sel, UInt32 size, const void* data) {
    ClockState next;
    std::string uid;
    bool machine = false;
    // Held from the check to the commit, so that another set or clockStateChanged() cannot slip in
    // between storing and committing. Both take it before `mutex`, which is free while the file is
    // written.
    std::unique_lock clockLock(clockMutex);
    {
        std::lock_guard lock(mutex);
        auto it = devicesById.find(id);
        if (it == devicesById.end()) return kAudioHardwareBadObjectError;
        const Device& d = it->second;
        // Starts from both current values, so a change of rate writes the present source back
        // along with it.
        next = ClockState{d.nominalSampleRate, d.clockSource};
        if (sel == kAudioDevicePropertyNominalSampleRate) {
            if (size != sizeof(Float64)) return kAudioHardwareBadPropertySizeError;
            Float64 rate;
            std::memcpy(&rate, data, sizeof rate);
            const std::optional<Float64> offered = offeredRate(d.availableSampleRates, rate);
            if (!offered) return kAudioHardwareIllegalOperationError;
            next.nominalSampleRate = *offered;
        } else {
            if (size != sizeof(UInt32)) return kAudioHardwareBadPropertySizeError;
            UInt32 source;
            std::memcpy(&source, data, sizeof source);
            if (!offeredSource(d.clockSources, source)) return kAudioHardwareIllegalOperationError;
            next.clockSource = source;
        }
        // Asking 48000.3 of a device that offers and runs at 48000 snaps to 48000 and ends here,
        // with no write and no notice.
        if (next == ClockState{d.nominalSampleRate, d.clockSource}) return kAudioHardwareNoError;
        // The state file is keyed by uid, so a device without one keeps its clock to this process.
        machine = d.machineWideClock && !d.uid.empty();
        uid = d.uid;
    }
    // The machine's value first: a change that cannot be stored is refused, so every process
    // keeps showing the same rate and source.
    if (machine) {
        std::string error;
        if (!clockstate::Write(uid, next, &error)) {
            std::fprintf(stderr, "hal: the clock of %s is left as it was: %s\n", uid.c_str(), error.c_str());
            return kAudioHardwareUnspecifiedError;
        }
    }
    std::vector<std::pair<AudioObjectID, AudioObjectPropertyAddress>> notices;
    {
        std::lock_guard lock(mutex);
        // The device may have been dropped while the file was written, so it is looked up again.
        auto it = devicesById.find(id);
        if (it == devicesById.end()) return kAudioHardwareBadObjectError;
        Device& d = it->second;
        // Compared with the value the device has now, since setHostValue() can change it without
        // taking clockMutex.
        if (d.nominalSampleRate != next.nominalSampleRate) {
            d.nominalSampleRate = next.nominalSampleRate;
            notices.push_back({id, AudioObjectPropertyAddress{kAudioDevicePropertyNominalSampleRate,
                                                              kAudioObjectPropertyScopeGlobal, 0}});
        }
        if (d.clockSource != next.clockSource) {
            d.clockSource = next.clockSource;
            notices.push_back(
                {id, AudioObjectPropertyAddress{kAudioDevicePropertyClockSource, kAudioObjectPropertyScopeGlobal, 0}});
        }
    }
    clockLock.unlock();
    for (const auto& [obj, addr] : notices) listeners.post(obj, addr);
    if (machine) clockstate::PostChanged();
    return kAudioHardwareNoError;
}

// Brings the devices in line with the state file. Values that already match give no notice, so
// hearing of a change made by this process does nothing more.
void HalHost::Impl::clockStateChanged() {
    std::unique_lock clockLock(clockMutex);
    std::string error;
    const std::map<std::string, ClockState> stored = clockstate::Read(&error);
    if (!error.empty()) std::fprintf(stderr, "hal: clock state: %s\n", error.c_str());
    std::vector<std::pair<AudioObjectID, AudioObjectPropertyAddress>> notices;
    {
        std::lock_guard lock(mutex);
        for (auto& [id, d] : devicesById) {
            if (!d.machineWideClock) continue;
            auto it = stored.find(d.uid);
            if (it == stored.end()) continue;
            // A stored rate this device does not offer is passed over. The source below is judged
            // apart, so one can be taken without the other.
            const std::optional<Float64> rate = offeredRate(d.availableSampleRates, it->second.nominalSampleRate);
            if (rate && *rate != d.nominalSampleRate) {
                d.nominalSampleRate = *rate;
                notices.push_back({id, AudioObjectPropertyAddress{kAudioDevicePropertyNominalSampleRate,
                                                                  kAudioObjectPropertyScopeGlobal, 0}});
            }
            if (offeredSource(d.clockSources, it->second.clockSource) && it->second.clockSource != d.clockSource) {
                d.clockSource = it->second.clockSource;
                notices.push_back({id, AudioObjectPropertyAddress{kAudioDevicePropertyClockSource,
                                                                  kAudioObjectPropertyScopeGlobal, 0}});
            }
        }
    }
    clockLock.unlock();
    for (const auto& [obj, addr] : notices) listeners.post(obj, addr);
}

// Gives a spec the machine's clock before a device is made from it, so the device starts with the
// right values and no notice is needed. It takes no lock because it touches only the caller's
// spec.
void HalHost::Impl::applyStoredClock(DeviceSpec& spec) {
    if (!spec.machineWideClock || spec.uid.empty()) return;
    std::string error;
    const std::map<std::string, ClockState> stored = clockstate::Read(&error);
    if (!error.empty()) std::fprintf(stderr, "hal: clock state: %s\n", error.c_str());
    auto it = stored.find(spec.uid);
    if (it == stored.end()) return;
    if (const std::optional<Float64> rate = offeredRate(spec.availableSampleRates, it->second.nominalSampleRate))
        spec.nominalSampleRate = *rate;
    if (offeredSource(spec.clockSources, it->second.clockSource)) spec.clockSource = it->second.clockSource;
}

// Runs on the host thread and may be repeated: a socket already bound for the current folder is
// kept. A failure is printed and costs only the following of other processes.
void HalHost::Impl::watchClockState() {
    std::string error;
    const std::optional<std::string> folder = notices::Folder(&error);
    if (!folder) {
        std::fprintf(stderr, "hal: changes of the clock made by other processes are not followed: %s\n", error.c_str());
        return;
    }
    RunLoop* loop = nullptr;
    {
        std::lock_guard lock(mutex);
        if (!hostLoop || hostStopping) return;
        if (clockNoticeSocket.fd && clockNoticeFolder == *folder) return;
        // The bare pointer stays good after the lock is released, because shutdown() keeps the
        // loop until the host thread running this has ended.
        loop = hostLoop.get();
    }
    // A socket of another runtime folder hears nothing posted to this one.
    unwatchClockState();
    std::optional<notices::Socket> bound = notices::Bind(&error);
    if (!bound) {
        std::fprintf(stderr, "hal: changes of the clock made by other processes are not followed: %s\n", error.c_str());
        return;
    }
    std::lock_guard lock(mutex);
    // Taken before the move below, after which *bound no longer holds the descriptor.
    const int fd = bound->fd.get();
    clockNoticeSocket = std::move(*bound);
    clockNoticeFolder = *folder;
    clockNoticeSource = loop->addReadSource(fd, [this, fd] {
        // The waiting notices are read before acting, so several in a row lead to one reread of
        // the file, which covers all the devices.
        bool changed = false;
        notices::ReadAll(
            fd,
            [&](const std::string& name) {
                changed = changed || name == kClockStateNotice;
                return true;
            },
            [](const std::string& line) { std::fprintf(stderr, "hal: clock state notice: %s\n", line.c_str()); });
        if (changed) clockStateChanged();
    });
}

// On the host thread (the notice source runs there, so it is not running now).
void HalHost::Impl::unwatchClockState() {
    std::lock_guard lock(mutex);
    if (!clockNoticeSocket.fd) return;
    // The source leaves the loop before the socket is unbound, so the loop does not go on watching
    // its descriptor.
    if (hostLoop) hostLoop->removeSource(clockNoticeSource);
    clockNoticeSource = 0;
    notices::Unbind(clockNoticeSocket);
}

}  // namespace zarn::hal
