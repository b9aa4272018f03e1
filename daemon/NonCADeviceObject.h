// A sub-device node of the daemon-side object tree, with its input and output streams.
#pragma once

#include <list>

#include "daemon/NonCoreAudioObject.h"

class NonCAStreamObject;

class NonCADeviceObject : public NonCoreAudioObject {
public:
    NonCADeviceObject(DeviceController* root, bool link);
    NonCADeviceObject(NonCoreAudioObject* parent, bool link);
    // With one input stream and one output stream of the given channel counts (none for 0).
    NonCADeviceObject(int inputChannels, int outputChannels, DeviceController* root, bool link);
    NonCADeviceObject(int inputChannels, int outputChannels, NonCoreAudioObject* parent, bool link);
    ~NonCADeviceObject() override;

    OwnedResponse GetProperty(OrvaneDriverPlugInMessageGetProperty* msg) override;
    OwnedResponse GetPropertyInfo(OrvaneDriverPlugInMessageGetProperty* msg) override;
    bool operator<(DaemonDeviceController& other) override;
    [[nodiscard]] int numClockSources() override;
    void fillInClockSources(UInt32* out) override;
    [[nodiscard]] bool init() override;
    [[nodiscard]] virtual bool IsLocked();
    [[nodiscard]] bool IsDeviceObject() const override { return true; }

    NonCAStreamObject* StreamForTermType(UInt32 terminalType, bool input);
    const std::list<NonCAStreamObject*>& inputStreams() const { return m_InputStreams; }
    const std::list<NonCAStreamObject*>& outputStreams() const { return m_OutputStreams; }

private:
    void makeStreams(int inputChannels, int outputChannels);

    std::list<NonCAStreamObject*> m_InputStreams;
    std::list<NonCAStreamObject*> m_OutputStreams;
};
