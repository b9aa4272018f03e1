// The model's entities (the object store's schema): devices, streams, channels, meter banks and
// the mixer entities, with their attributes, relationships and fetched lists. One table serves the
// control panel's model and the menu-bar agent's smaller one: each row says whose model holds it.
#pragma once

#include "platform/objstore/Schema.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zarn::model {

// Whose model a schema is.
enum class SchemaHolder { Panel, Agent };

// Makes the model object of one entity.
using EntityFactory = std::function<std::shared_ptr<kit::ManagedObject>()>;

// The entities `holder`'s model holds, with the attributes, relationships and fetched lists it
// holds of each, in the table's order. `factories` makes the entities it names (the agent's own
// device and stream classes); the others are made as the panel's model makes them.
std::vector<kit::EntityDesc> OVAudioModelEntities(SchemaHolder holder,
                                                  const std::map<std::string, EntityFactory>& factories = {});

// The panel's schema, the one of the process, made at the first call.
std::shared_ptr<const kit::Schema> OVAudioModelSchema();

// The mixer entities ("Mixer", "MixerChannel", "MultiChannelMixerStrip", "MasterChannel",
// "SoftwareReturn"), defined beside the mixer models; the panel's model alone holds them.
std::vector<kit::EntityDesc> OVAudioMixerEntityDescriptions();

}  // namespace zarn::model

namespace zarn::model {

// Builds (or, for a mixer that exists, builds again) the strips of one "Mixer" object for mixer
// `index`; defined beside the mixer models.
void OVAudioInitMixer(const std::shared_ptr<kit::ManagedObject>& mixer, uint32_t index);

}  // namespace zarn::model
