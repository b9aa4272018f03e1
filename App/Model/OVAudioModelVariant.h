// Where the menu-bar agent's copy of the model differs from the control panel's: which edits go to
// the hardware, what a hardware change is shown as, and the table of older selectors it folds.
// One per process, set before the first model object is made (the panel keeps the default).
#pragma once

#include "framework/OVAudio.h"

#include <functional>
#include <string>
#include <string_view>

class OVAudioManagedObject;

namespace zarn::model {

struct ModelVariant {
    // Whether a user's edit of `key` is written to the hardware; empty: every key is.
    std::function<bool(std::string_view key)> writesBack;
    // After a hardware change of `key` on element `element` was taken in (its notices posted).
    std::function<void(OVAudioManagedObject& object, const std::string& key, UInt32 element)> changed;
    // The agent's table of older selectors: each translated address carries bit 22 in its element.
    bool agentTranslation = false;
};

// Main thread; the variant in force until the next call. resetModelVariant() restores the panel's.
void setModelVariant(ModelVariant variant);
const ModelVariant& modelVariant();
void resetModelVariant();

}  // namespace zarn::model
