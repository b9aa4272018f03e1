// The registry test device of TestRegistry.h.
#include "platform/testsupport/TestRegistry.h"

namespace zarn::testsupport {

namespace {
// The CFType callbacks make the dictionary retain what is put into it, so callers can let go of
// their own references afterwards.
CFRef<CFMutableDictionaryRef> newDict() {
    return CFRef<CFMutableDictionaryRef>(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}
}  // namespace

CFDictionaryRef CreateStreamProperties(const TestStream& stream) {
    auto props = newDict();
    // Direction is written as 1 for input and 0 for output.
    cf::SetInt32(props.get(), "IOAudioStreamDirection", stream.isInput ? 1 : 0);
    cf::SetInt32(props.get(), "IOAudioStreamStartingChannelNumber", int32_t(stream.startingChannel));
    if (stream.withFormat) {
        auto format = newDict();
        cf::SetInt32(format.get(), "IOAudioStreamNumChannels", int32_t(stream.channels));
        cf::SetInt64(format.get(), "IOAudioStreamSampleFormat", int64_t(stream.sampleFormat));
        // The dictionary retains the format, so it outlives the local reference dropped at the end
        // of this block.
        CFDictionarySetValue(props.get(), CFSTR("IOAudioStreamFormat"), format.get());
    }
    // Gives the only reference to the caller, who must release it.
    return props.release();
}

// Builds the tree from the top, because each entry needs its parent's ID: device, then engine,
// then streams. m_streams keeps the order of `streams`.
TestAudioDevice::TestAudioDevice(const std::string& engineUniqueId, std::vector<TestStream> streams) {
    m_device = registry::CreateEntry(0, "IOAudioDevice", nullptr);
    auto engineProps = newDict();
    cf::SetString(engineProps.get(), "IOAudioEngineGlobalUniqueID", engineUniqueId);
    m_engine = registry::CreateEntry(m_device, "IOAudioEngine", engineProps.get());
    for (const TestStream& s : streams) {
        CFRef<CFDictionaryRef> props(CreateStreamProperties(s));
        m_streams.push_back(registry::CreateEntry(m_engine, "IOAudioStream", props.get()));
    }
}

// Names just the device entry; the engine and streams were created beneath it.
TestAudioDevice::~TestAudioDevice() { registry::RemoveEntry(m_device); }

}  // namespace zarn::testsupport
