// Fuzzes the store loader: any bytes load whole or give a status; a loaded graph can be walked and
// its objects deleted (with cascades over whatever references the file made up).
#include "platform/foundation/LogCapture.h"
#include "platform/objstore/Context.h"

#include <cstdlib>

using namespace zarn::kit;

namespace {
// Built at the first call and shared by all later inputs, so each run pays for a new Context but
// not for a new schema.
std::shared_ptr<const Schema> schema() {
    static std::shared_ptr<const Schema> s = [] {
        std::vector<EntityDesc> e;
        // No factories: plain ManagedObjects are enough, and the loader's handling of each
        // attribute type is still reached.
        e.push_back({"Device",
                     nullptr,
                     {{"name", AttributeType::String},
                      {"audioObjectID", AttributeType::Integer64},
                      {"element", AttributeType::Integer32},
                      {"level", AttributeType::Double},
                      {"gain", AttributeType::Float},
                      {"enabled", AttributeType::Boolean},
                      {"blob", AttributeType::Binary}},
                     {{"channels", "Channel", true, "device", DeleteRule::Cascade},
                      {"owner", "Device", false, "children", DeleteRule::Nullify},
                      {"children", "Device", true, "owner", DeleteRule::Cascade}},
                     {}});
        e.push_back({"Channel",
                     nullptr,
                     {{"index", AttributeType::Integer32}},
                     {{"device", "Device", false, "channels", DeleteRule::Nullify}},
                     {}});
        return std::make_shared<Schema>(std::move(e));
    }();
    return s;
}
}  // namespace

// libFuzzer calls this once per input in one process. A broken rule is reported through abort;
// returning 0 means the input was handled.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LogCapture quiet(true);
    Context ctx(schema());
    AddStoreResult r =
        ctx.addStoreFromData("/nonexistent/fuzz.store", std::string_view(reinterpret_cast<const char*>(data), size));
    if (r.status != StoreStatus::Ok) {
        // Of the results other than Ok, just Empty may have added the store, and none may leave
        // objects behind.
        if (r.added != (r.status == StoreStatus::Empty) || !ctx.registeredObjects().empty()) std::abort();
        return 0;
    }
    // The results are dropped; the aim is to make each stored value and reference be read once.
    for (const auto& o : ctx.registeredObjects()) {
        for (const auto& a : o->entity().attributes()) (void)o->valueForKey(a.name).describe();
        for (const auto& rel : o->entity().relationships()) (void)o->relatedObjects(rel.name);
    }
    // A copy of the list, which keeps its objects alive while the delete changes what the Context
    // has registered. A valid file may hold no objects, hence the check before front.
    auto all = ctx.registeredObjects();
    if (!all.empty()) ctx.deleteObject(all.front());
    for (const auto& o : ctx.registeredObjects())
        if (o->isDeleted()) std::abort();
    return 0;
}
