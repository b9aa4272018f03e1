// The four-channel unit's daemon client: answers the model UID itself, leaves the rest to the base.
#pragma once

#include "driverplugin/daemonCommunication.h"

// The using-declarations keep the base's static overloads, which take a device ID, visible beside
// the overrides that would otherwise hide them.
class TetrelPlugInClient : public daemonCommunication {
public:
    static constexpr const char* kModelUID = "AppleUSBAudioDevice:Tesmor | Tetrel";

    using daemonCommunication::daemonCommunication;
    ~TetrelPlugInClient() override = default;

    using daemonCommunication::GetPropertyInfo;
    using daemonCommunication::GetProperty;
    using daemonCommunication::SetProperty;
    [[nodiscard]] OSStatus GetPropertyInfo(UInt32 channel, bool isInput, UInt32 selector, UInt32* size, Boolean* writable) override;
    // On success, data receives a retained CFStringRef; *size must equal the size of that pointer.
    [[nodiscard]] OSStatus GetProperty(UInt32 channel, bool isInput, UInt32 selector, UInt32* size, void* data,
                         bool& handled) override;
    // Accepts no selector: handled stays false and the status is kWhat or kWho.
    [[nodiscard]] OSStatus SetProperty(UInt32 channel, bool isInput, UInt32 selector, UInt32 size, const void* data,
                         bool& handled) override;
    Float32 GetMinOutputVolume() const override;
};
