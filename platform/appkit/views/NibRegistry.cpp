// The registry of interface builders.
#include "platform/appkit/views/NibRegistry.h"

#include "platform/foundation/Log.h"

#include <map>

namespace zarn::kit {

namespace {
// Never freed, so it stays usable during static destruction; std::less<> lets a string_view search
// without making a string.
std::map<std::string, NibBuilder, std::less<>>& builders() {
    static auto* map = new std::map<std::string, NibBuilder, std::less<>>();
    return *map;
}
}  // namespace

// An empty builder unregisters the name, so adding back an empty result undoes a first add.
NibBuilder NibRegistry::add(std::string nibName, NibBuilder builder) {
    auto& map = builders();
    NibBuilder old;
    if (auto it = map.find(nibName); it != map.end()) old = std::move(it->second);
    if (builder)
        map[std::move(nibName)] = std::move(builder);
    else
        map.erase(nibName);
    return old;
}

bool NibRegistry::contains(std::string_view nibName) { return builders().find(nibName) != builders().end(); }

bool NibRegistry::load(std::string_view nibName, Object& owner, std::vector<std::shared_ptr<Object>>* objects) {
    auto it = builders().find(nibName);
    if (it == builders().end()) {
        Log::line("Could not load the nib \"" + std::string(nibName) + "\": no such interface");
        return false;
    }
    // A builder may register other builders: run a copy.
    const NibBuilder builder = it->second;
    // Holds the made objects until load returns; without `objects`, those that nothing else
    // retained die then.
    NibContext context(owner);
    builder(owner, context);
    // An owner that registered itself is skipped here, so this loop and the call after it wake it
    // once, last.
    for (const auto& o : context.objects())
        if (o.get() != &owner) o->awakeFromNib();
    owner.awakeFromNib();
    if (objects) objects->insert(objects->end(), context.objects().begin(), context.objects().end());
    return true;
}

}  // namespace zarn::kit
