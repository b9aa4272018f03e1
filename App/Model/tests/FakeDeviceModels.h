// Device models as the views' rules and panes read them, without a hardware: objects of the
// entity "Device" holding any key a test gives them (nil until set, observable), their system and
// routing devices and their owned objects.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/objstore/Context.h"
#include "platform/objstore/ManagedObject.h"
#include "platform/objstore/Schema.h"

namespace zarn::model::testing {

class FakeDeviceModel : public kit::ManagedObject {
    KV_CLASS(FakeDeviceModel, kit::ManagedObject)
public:
    std::shared_ptr<FakeDeviceModel> systemDevice() const { return system.lock(); }
    std::shared_ptr<FakeDeviceModel> routingDevice() const { return routing.lock(); }
    kit::Value ownedObjects() const {
        kit::Value::Array a;
        for (const auto& o : owned) a.push_back(kit::Value(o));
        return kit::Value(std::move(a));
    }
    // Any other key: what the test set, observable.
    kit::Value valueForUndefinedKey(std::string_view key) override {
        auto it = values.find(std::string(key));
        return it == values.end() ? kit::Value() : it->second;
    }
    void setValueForUndefinedKey(std::string_view key, const kit::Value& value) override {
        KV_SETTER(key);
        values[std::string(key)] = value;
        writes.emplace_back(std::string(key), value);
    }
    // Sets a key as the hardware would (no write recorded).
    void put(const std::string& key, const kit::Value& value) {
        KV_SETTER(key);
        values[key] = value;
    }

    std::weak_ptr<FakeDeviceModel> system, routing;
    std::vector<std::shared_ptr<kit::Object>> owned;
    std::map<std::string, kit::Value> values;
    std::vector<std::pair<std::string, kit::Value>> writes;
};

inline const kit::KeyTable& FakeDeviceModel::staticKeyTable() {
    static const kit::KeyTable table = [] {
        kit::KeyTable t(&kit::ManagedObject::staticKeyTable());
        kit::KeyTableBuilder<FakeDeviceModel> b(t);
        FakeDeviceModel::kvFill(b);
        t.finish();
        return t;
    }();
    return table;
}
inline void FakeDeviceModel::kvFill(kit::KeyTableBuilder<FakeDeviceModel>& kv) {
    KV_GETTER(systemDevice, systemDevice);
    KV_GETTER(routingDevice, routingDevice);
    KV_GETTER(ownedObjects, ownedObjects);
}

inline std::shared_ptr<kit::Schema> fakeDeviceSchema() {
    kit::EntityDesc device;
    device.name = "Device";
    device.factory = [] { return std::make_shared<FakeDeviceModel>(); };
    kit::EntityDesc stream;
    stream.name = "Stream";
    return std::make_shared<kit::Schema>(std::vector<kit::EntityDesc>{device, stream});
}

// A store of fake devices. Each device is its own system and routing device until told otherwise.
class FakeDevices {
public:
    std::shared_ptr<FakeDeviceModel> make(const std::string& modelUID, std::map<std::string, kit::Value> keys = {}) {
        auto d = context.insertAs<FakeDeviceModel>("Device");
        d->put("modelUID", kit::Value(modelUID));
        for (const auto& [k, v] : keys) d->put(k, v);
        d->system = d;
        d->routing = d;
        return d;
    }
    kit::Context context{fakeDeviceSchema()};
};

}  // namespace zarn::model::testing
