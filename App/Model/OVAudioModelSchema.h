// The model's entities (the object store's schema): devices, streams, channels, meter banks and
// the mixer entities, with their attributes, relationships and fetched lists.
#pragma once

#include "platform/objstore/Schema.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zarn::model {

// The one schema of the process, made at the first call.
std::shared_ptr<const kit::Schema> OVAudioModelSchema();

// The mixer entities ("Mixer", "MixerChannel", "MultiChannelMixerStrip", "MasterChannel",
// "SoftwareReturn"), defined beside the mixer models.
std::vector<kit::EntityDesc> OVAudioMixerEntityDescriptions();

}  // namespace zarn::model

namespace zarn::model {

// Builds (or, for a mixer that exists, builds again) the strips of one "Mixer" object for mixer
// `index`; defined beside the mixer models.
void OVAudioInitMixer(const std::shared_ptr<kit::ManagedObject>& mixer, uint32_t index);

}  // namespace zarn::model
