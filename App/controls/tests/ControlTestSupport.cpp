// The fake model's key table.
#include "App/controls/tests/ControlTestSupport.h"

namespace ovtest {

// Each entry pairs a key with its getter and setter; the setter's KV_SETTER string spells the same
// key.
KV_TABLE(FakeModel) {
    KV_KEY(level, level, setLevel);
    KV_KEY(gain, gain, setGain);
    KV_KEY(mute, mute, setMute);
    KV_KEY(minimum, minimum, setMinimum);
    KV_KEY(maximum, maximum, setMaximum);
    KV_KEY(identify, identify, setIdentify);
    KV_KEY(prefix, prefix, setPrefix);
}

}  // namespace ovtest
