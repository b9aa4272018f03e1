// Publishes an audio device in the registry the way the HAL host does, for tests of code that
// reads stream entries: a device, its engine and one entry per stream.
#pragma once

#include "platform/base/CoreAudioTypes.h"
#include "platform/registry/Registry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zarn::testsupport {

struct TestStream {
    bool isInput = false;
    uint32_t startingChannel = 1;
    uint32_t channels = 2;
    uint32_t sampleFormat = kAudioFormatLinearPCM;  // 'lpcm'
    bool withFormat = true;              // false: no "IOAudioStreamFormat" property at all
};

// Removes its entries when destroyed.
class TestAudioDevice {
public:
    // Default streams: input from channel 1 with 12 channels, output from channel 1 with 8.
    explicit TestAudioDevice(const std::string& engineUniqueId = "AppleUSBAudioEngine:Zarn:Tetrel:1",
                             std::vector<TestStream> streams = {{true, 1, 12}, {false, 1, 8}});
    ~TestAudioDevice();
    TestAudioDevice(const TestAudioDevice&) = delete;
    TestAudioDevice& operator=(const TestAudioDevice&) = delete;

    io_object_t device() const { return m_device; }
    io_object_t engine() const { return m_engine; }
    const std::vector<io_object_t>& streams() const { return m_streams; }

private:
    io_object_t m_device = 0;
    io_object_t m_engine = 0;
    std::vector<io_object_t> m_streams;
};

// The properties of one stream entry as the HAL host publishes them (caller releases).
CFDictionaryRef CreateStreamProperties(const TestStream& stream);

}  // namespace zarn::testsupport
