// A stream node of the daemon-side object tree: consecutive channels of one direction.
#pragma once

#include "daemon/NonCoreAudioObject.h"

class NonCAStreamObject : public NonCoreAudioObject {
public:
    NonCAStreamObject(int channels, int startChannel, bool input, NonCoreAudioObject* parent, UInt32 terminalType);
    ~NonCAStreamObject() override;

    UInt32 SetProperty(OrvaneDriverPlugInMessageSetProperty* msg) override;
    OwnedResponse GetProperty(OrvaneDriverPlugInMessageGetProperty* msg) override;
    OwnedResponse GetPropertyInfo(OrvaneDriverPlugInMessageGetProperty* msg) override;
    bool operator<(DaemonDeviceController& other) override;
    CFStringRef DeviceUIDCFStringRef() override;
    [[nodiscard]] bool init() override;
    [[nodiscard]] virtual int channels() { return m_Channels; }
    virtual UInt32 routeLevel() const { return level(); }

    [[nodiscard]] int startChan() const { return m_StartChannel; }
    [[nodiscard]] bool isInput() const { return m_Input; }
    UInt32 TerminalType() const { return m_TerminalType; }
    // Start channel of the registered stream with that ID; 0 when unknown or not a stream.
    [[nodiscard]] static int StartChanForID(UInt32 objectID);

private:
    int m_StartChannel;
    int m_Channels;
    bool m_Input;
    UInt32 m_TerminalType;
};
