/*
 * Answers the model UID from a constant string and passes other size queries to
 * daemonCommunication. Reads and writes first check that the instance map names this client for
 * its device; `handled` then tells the caller whether the status is this class's own answer.
 */
#include "driverplugin/TetrelPlugInClient.h"

#include <cstring>

#include "platform/base/CoreAudioTypes.h"

using namespace halgate;

OSStatus TetrelPlugInClient::GetPropertyInfo(UInt32 channel, bool isInput, UInt32 selector, UInt32* size,
                                             Boolean* writable) {
    if (selector != kAudioDevicePropertyModelUID)
        return daemonCommunication::GetPropertyInfo(channel, isInput, selector, size, writable);
    if (!size) return kBadSize;
    *size = sizeof(CFStringRef);
    if (writable) *writable = false;
    return 0;
}

OSStatus TetrelPlugInClient::GetProperty(UInt32, bool, UInt32 selector, UInt32* size, void* data, bool& handled) {
    handled = false;
    // Once closeForDevice has erased the entry, the lookup gives null or a newer client, so this
    // one answers kWhat.
    if (daemonCommunication::getClientForAudioDeviceID(deviceID()).get() != this) return kWhat;
    if (selector != kAudioDevicePropertyModelUID) return kWho;
    // Set before the size check, so kBadSize also counts as handled.
    handled = true;
    if (!size || *size != sizeof(CFStringRef) || !data) return kBadSize;
    CFStringRef s = CFSTR("AppleUSBAudioDevice:Tesmor | Tetrel");
    CFRetain(s);  // the caller releases what a get returns
    std::memcpy(data, &s, sizeof s);
    return 0;
}

OSStatus TetrelPlugInClient::SetProperty(UInt32, bool, UInt32, UInt32, const void*, bool& handled) {
    handled = false;
    if (daemonCommunication::getClientForAudioDeviceID(deviceID()).get() != this) return kWhat;
    return kWho;
}

Float32 TetrelPlugInClient::GetMinOutputVolume() const { return -64.0f; }

// The caller owns the result; openForDevice wraps it in a shared_ptr whose deleter detaches the
// link before deleting.
daemonCommunication* CreateNewInstance(AudioDeviceID deviceID, io_object_t engine,
                                       AudioDriverPlugInDevicePropertyChangedProc deviceProc,
                                       AudioDriverPlugInStreamPropertyChangedProc streamProc) {
    return new TetrelPlugInClient(deviceID, engine, deviceProc, streamProc);
}
