// The process-wide bundle identifier of BundleIdentifier.h.
#include "platform/system/BundleIdentifier.h"

#include <cstdlib>
#include <mutex>

namespace zarn::bundle {

namespace {
std::mutex g_lock;
std::string& stored() {
    static std::string* s = new std::string();  // never destroyed: read by threads during exit
    return *s;
}
}  // namespace

void SetIdentifier(const std::string& identifier) {
    std::lock_guard<std::mutex> g(g_lock);
    stored() = identifier;
}

std::string Identifier() {
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (!stored().empty()) return stored();
    }
    const char* env = std::getenv("ZARN_BUNDLE_ID");
    return env ? std::string(env) : std::string();
}

CFStringRef CopyIdentifier() {
    const std::string id = Identifier();
    return id.empty() ? nullptr : zarn::cf::MakeString(id);
}

}  // namespace zarn::bundle
