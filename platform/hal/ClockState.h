// The nominal sample rate and clock source of a unit are one value for the machine, not one per
// process: every process's audio hardware layer keeps them in one small state file under the
// user's runtime folder, "<runtime>/com.zarn.hal/clock-state.plist" (one entry per device UID),
// and tells the others of a change with the notice kClockStateNotice in the folder of the user's
// notices; on it each reads the file again.
#pragma once

#include "platform/base/CoreAudioTypes.h"
#include "platform/system/DatagramNotices.h"

#include <map>
#include <optional>
#include <string>

namespace zarn::hal {

inline constexpr const char* kClockStateNotice = "com.zarn.hal.ClockStateChanged";

struct ClockState {
    Float64 nominalSampleRate = 0;
    UInt32 clockSource = 0;
    friend bool operator==(const ClockState&, const ClockState&) = default;
};

namespace clockstate {

// The file's path (its folder made private when missing); nullopt with a reason without one.
std::optional<std::string> Path(std::string* error = nullptr);

// Every device's stored state, by UID. A missing file is empty; an unreadable or malformed one is
// empty too, with the reason in `error` (may be NULL). Entries of the wrong shape are skipped.
std::map<std::string, ClockState> Read(std::string* error = nullptr);

// Stores one device's state: read, change that entry, write atomically, all under the file's
// lock, so two processes never lose each other's devices. False with a reason; the old file is
// then left as it was.
[[nodiscard]] bool Write(const std::string& uid, const ClockState& state, std::string* error);

// Tells every listening process (this one included) that the file changed.
void PostChanged();

}  // namespace clockstate
}  // namespace zarn::hal
