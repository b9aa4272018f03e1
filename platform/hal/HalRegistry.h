// The registry entries the HAL host publishes for its devices: the audio engine (with its global
// unique ID), the audio device and each audio stream with its direction, first channel and format.
#pragma once

#include "platform/hal/RegistryHandle.h"

#include <cstdint>
#include <string>

namespace zarn::hal::registry {

// Each returns a new entry owned by the caller (release with releaseEntry), 0 on failure.
io_object_t createEngineEntry(const std::string& globalUniqueId);
io_object_t createDeviceEntry(const std::string& name);
// A stream entry is a child of its engine's entry.
io_object_t createStreamEntry(io_object_t engine, bool isInput, uint32_t startingChannel, uint32_t channels,
                              uint32_t sampleFormat);
void releaseEntry(io_object_t entry);

}  // namespace zarn::hal::registry
