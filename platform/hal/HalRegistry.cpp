// The HAL host's entries in the process-wide registry.
#include "platform/hal/HalRegistry.h"

#include "platform/cf/CF.h"
#include "platform/registry/Registry.h"

namespace zarn::hal::registry {

namespace {
// Builds the property dictionaries for audio engines, devices and streams and enters them in the
// registry, with publish as the one path to CreateEntry. Engine and device entries are made with
// parent 0, while a stream goes under the engine entry it is given, so the engine must be created
// first. The returned handle is what releaseEntry later takes to remove the entry.
io_object_t publish(io_object_t parent, const char* className, CFDictionaryRef properties) {
    return zarn::registry::CreateEntry(parent, className, properties);
}
}  // namespace

io_object_t createEngineEntry(const std::string& globalUniqueId) {
    CFRef<CFMutableDictionaryRef> props(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    cf::SetString(props.get(), "IOAudioEngineGlobalUniqueID", globalUniqueId);
    return publish(0, "IOAudioEngine", props.get());
}

io_object_t createDeviceEntry(const std::string& name) {
    CFRef<CFMutableDictionaryRef> props(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    cf::SetString(props.get(), "IOAudioDeviceName", name);
    return publish(0, "IOAudioDevice", props.get());
}

io_object_t createStreamEntry(io_object_t engine, bool isInput, uint32_t startingChannel, uint32_t channels,
                              uint32_t sampleFormat) {
    CFRef<CFMutableDictionaryRef> format(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    cf::SetInt32(format.get(), "IOAudioStreamNumChannels", int32_t(channels));
    // Stored as 64 bits because the format is unsigned: a value above 0x7FFFFFFF would turn
    // negative as an Int32.
    cf::SetInt64(format.get(), "IOAudioStreamSampleFormat", int64_t(sampleFormat));
    CFRef<CFMutableDictionaryRef> props(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    cf::SetInt32(props.get(), "IOAudioStreamDirection", isInput ? 1 : 0);
    cf::SetInt32(props.get(), "IOAudioStreamStartingChannelNumber", int32_t(startingChannel));
    CFRef<CFStringRef> key(cf::MakeString("IOAudioStreamFormat"));
    // The dictionary's CFType callbacks retain key and value, so both outlive the local
    // references.
    CFDictionarySetValue(props.get(), key.get(), format.get());
    return publish(engine, "IOAudioStream", props.get());
}

void releaseEntry(io_object_t entry) {
    // Zero stands for no entry, so a handle that was never set can be passed.
    if (entry) zarn::registry::RemoveEntry(entry);
}

}  // namespace zarn::hal::registry
