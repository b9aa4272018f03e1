// Key tables of the audio model, read from the bundle once.
#include "App/Model/OVAudioModelKeys.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/HfsType.h"

#include <mutex>

namespace zarn::model {

namespace {

// Turns two bundle dictionaries into in-memory look-ups, one from attribute name to a numeric
// selector and one from a selector's quoted text to an attribute name. Loading fills both maps,
// and look-ups take the same lock and search only what is already there, so one made before
// loading finds nothing. Each map has its own loaded flag, so a failed read of one does not hold
// up the other.
struct Tables {
    std::mutex lock;
    bool modelLoaded = false;
    bool coreAudioLoaded = false;
    std::unordered_map<std::string, uint32_t> modelKeys;
    std::unordered_map<std::string, std::string> coreAudioKeys;  // "'abcd'" -> attribute
};

// Allocated once and never deleted, so look-ups made while static objects are being destroyed
// still find a live lock and maps.
Tables& tables() {
    static Tables* t = new Tables();
    return *t;
}

void fillModelKeys(Tables& t, const kit::Dict& d) {
    t.modelKeys.clear();
    for (const auto& [key, value] : d)
        if (value.isString()) t.modelKeys[key] = kit::HfsType::codeFromFileType(value.asString());
    // Set only after a dictionary was read, so a failed load is tried again by the next
    // initialize().
    t.modelLoaded = true;
}

void fillCoreAudioKeys(Tables& t, const kit::Dict& d) {
    t.coreAudioKeys.clear();
    for (const auto& [key, value] : d)
        if (value.isString()) t.coreAudioKeys[key] = value.asString();
    t.coreAudioLoaded = true;
}

}  // namespace

void OVAudioModelKeys::initialize() {
    Tables& t = tables();
    std::lock_guard g(t.lock);
    if (!t.modelLoaded) {
        if (auto d = kit::Bundle::main().dictionaryResource("audioObjectModelPropertyKeys.plist"))
            fillModelKeys(t, *d);
    }
    if (!t.coreAudioLoaded) {
        if (auto d = kit::Bundle::main().dictionaryResource("CoreAudioPropertyKeys.plist")) fillCoreAudioKeys(t, *d);
    }
}

uint32_t OVAudioModelKeys::selectorForKey(std::string_view key) {
    Tables& t = tables();
    std::lock_guard g(t.lock);
    // Only this direction has the alias: keyForSelector() returns whatever name its own table
    // holds.
    const std::string k = key == "customLabel" ? std::string("mixerLabel") : std::string(key);
    auto it = t.modelKeys.find(k);
    return it == t.modelKeys.end() ? 0 : it->second;
}

std::string OVAudioModelKeys::keyForSelector(uint32_t selector) {
    Tables& t = tables();
    std::lock_guard g(t.lock);
    auto it = t.coreAudioKeys.find(kit::HfsType::fileTypeForCode(selector));
    return it == t.coreAudioKeys.end() ? std::string() : it->second;
}

size_t OVAudioModelKeys::modelKeyCount() {
    Tables& t = tables();
    std::lock_guard g(t.lock);
    return t.modelKeys.size();
}

void OVAudioModelKeys::setTablesForTesting(const kit::Dict& modelKeys, const kit::Dict& coreAudioKeys) {
    Tables& t = tables();
    std::lock_guard g(t.lock);
    fillModelKeys(t, modelKeys);
    fillCoreAudioKeys(t, coreAudioKeys);
}

void OVAudioModelKeys::resetForTesting() {
    Tables& t = tables();
    std::lock_guard g(t.lock);
    t.modelKeys.clear();
    t.coreAudioKeys.clear();
    t.modelLoaded = false;
    t.coreAudioLoaded = false;
}

}  // namespace zarn::model
