// The agent's model against a scripted audio-object tree: the fake hardware, the key tables the
// agent's attributes use, and services that record what the model asks of the application.
#pragma once

#include "App/Model/OVAudioModelKeys.h"
#include "App/Model/OVAudioModelVariant.h"
#include "App/Model/PersistenceSettingController.h"
#include "App/Model/tests/FakeModelHardware.h"
#include "App/Model/tests/ModelKeyTables.h"
#include "agent/AgentServices.h"
#include "agent/MidiDevices.h"
#include "agent/Model/AgentSystemModel.h"
#include "agent/UnaroDelegate.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/system/tests/EnvGuard.h"
#include "tests/support/E2E.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace traymate::testing {

using zarn::model::testing::FakeModelHardware;
// Sets up the agent's system model inside the test process over a scripted property table, a fake
// MIDI list, a fake driver kernel and a recorder of what the model asks of the application. A test
// describes objects through the fixture's helpers, calls build() to create or refresh the model,
// then reads the recorders' public fields. The recorder registers itself as the process-wide
// services for as long as it lives. Key tables, the model variant and preferences are process-wide
// too, so each test sets them up afresh.
constexpr UInt32 kGlob = kAudioObjectPropertyScopeGlobal;
constexpr UInt32 kIn = kAudioObjectPropertyScopeInput;
constexpr UInt32 kOut = kAudioObjectPropertyScopeOutput;

// MIDI devices with names, manufacturers and images; a missing value reads as a failure.
class FakeMidiDevices final : public MidiDevices {
public:
    struct Device {
        std::optional<std::string> name, manufacturer, image;
        // When set, setImagePath() returns false and the earlier image stays as it was.
        bool refusesImage = false;
    };
    std::vector<Device> devices;
    // The model's valid indexes are 0 to count() - 1; the accessors below use at(), so an index
    // past that throws std::out_of_range and does not read as a missing value.
    size_t count() override { return devices.size(); }
    std::optional<std::string> name(size_t i) override { return devices.at(i).name; }
    std::optional<std::string> manufacturer(size_t i) override { return devices.at(i).manufacturer; }
    std::optional<std::string> imagePath(size_t i) override { return devices.at(i).image; }
    bool setImagePath(size_t i, const std::string& path) override {
        if (devices.at(i).refusesImage) return false;
        devices.at(i).image = path;
        return true;
    }
};

// A one-channel unit's driver: services per device, each with a direction, meter levels per
// (direction, channel), and every call recorded.
class FakeUnaroKernel final : public UnaroKernelInterface {
public:
    struct Call {
        uint32_t connection, selector;
        std::vector<uint64_t> inputs;
    };
    std::map<AudioObjectID, std::vector<uint32_t>> servicesByDevice;   // service -> direction (1 in, 0 out) below
    // Keyed by service number, not by connection. A service left out reads as 0, which is output.
    std::map<uint32_t, uint64_t> direction;
    // A channel left out reads as level 0 and the call still succeeds; only an entry in `failing`
    // makes it fail.
    std::map<std::pair<bool, uint64_t>, uint64_t> levels;              // (input, channel) -> level
    // Only the key's presence counts: the int is not read, so an entry holding 0 fails as well.
    std::map<std::pair<bool, uint64_t>, int> failing;                  // meter reads that fail
    // While false, startIOProc() returns -1 and leaves engineStarted unchanged, so that count
    // holds successful starts only.
    bool engineStarts = true;
    int engineStarted = 0, engineStopped = 0, procsMade = 0, procsDestroyed = 0;
    std::vector<Call> calls;
    std::vector<uint32_t> closed;

    // Every device gets the same non-null id. It is a token to pass back, and nothing in this
    // class calls through it.
    OSStatus createIOProc(AudioObjectID, AudioDeviceIOProcID* id) override {
        ++procsMade;
        *id = reinterpret_cast<AudioDeviceIOProcID>(uintptr_t(0x1000));
        return 0;
    }
    OSStatus destroyIOProc(AudioObjectID, AudioDeviceIOProcID) override {
        ++procsDestroyed;
        return 0;
    }
    OSStatus startIOProc(AudioObjectID, AudioDeviceIOProcID) override {
        if (!engineStarts) return -1;
        ++engineStarted;
        return 0;
    }
    OSStatus stopIOProc(AudioObjectID, AudioDeviceIOProcID) override {
        ++engineStopped;
        return 0;
    }
    // operator[] gives an unscripted device an empty list, so it simply has no services.
    std::vector<uint32_t> services(AudioObjectID device) override { return servicesByDevice[device]; }
    // The offset keeps connection numbers distinct from service numbers: service 5 opens as
    // connection 105, and callMethod() takes the 100 off again to find direction[5].
    uint32_t openConnection(uint32_t service) override { return service + 100; }
    void closeConnection(uint32_t connection) override { closed.push_back(connection); }
    // The call is recorded before its result is chosen, so failed meter reads are in `calls` and
    // in meterCalls() too. Selectors other than the two handled here succeed and leave `outputs`
    // untouched.
    int callMethod(uint32_t connection, uint32_t selector, const std::vector<uint64_t>& inputs,
                   std::vector<uint64_t>* outputs) override {
        calls.push_back({connection, selector, inputs});
        if (selector == SoloPlugInInterface::kStreamDirection) {
            outputs->assign({direction[connection - 100]});
            return 0;
        }
        if (selector == SoloPlugInInterface::kMeter) {
            // The inputs arrive as channel, then direction, while the maps are keyed the other way
            // round: inputs {3, 1} look up {true, 3}, input channel 3. Fewer than two inputs throw
            // from at().
            const std::pair<bool, uint64_t> k{inputs.at(1) != 0, inputs.at(0)};
            if (failing.count(k)) return -1;
            // The level is the first of two outputs; the second is 0 on every read.
            outputs->assign({levels[k], 0});
            return 0;
        }
        return 0;
    }
    size_t meterCalls() const {
        size_t n = 0;
        for (const auto& c : calls) n += c.selector == SoloPlugInInterface::kMeter;
        return n;
    }
};

// What the model asked of the application.
class RecordingServices final : public AgentServices {
public:
    struct Update {
        std::shared_ptr<OVAudioManagedObject> object;
        std::string key;
        UInt32 channel;
    };
    RecordingServices() { setAgentServices(this); }
    // Clears the registration whichever instance is current, so two of these must not overlap in
    // one process.
    ~RecordingServices() override { setAgentServices(nullptr); }

    void update(const std::shared_ptr<OVAudioManagedObject>& object, const std::string& key, UInt32 channel) override {
        updates.push_back({object, key, channel});
    }
    void showSorvithFirstLaunchDialogIfNeeded() override { ++sorvithDialogs; }
    void displayDefaultInputOutputPanel(const std::vector<std::shared_ptr<OVAudioDeviceModel>>& devices) override {
        offers.push_back(devices);
    }
    void launchControlPanel() override { ++panelLaunches; }
    MidiDevices& midiDevices() override { return midi; }
    UnaroKernelInterface& unaroKernel() override { return kernel; }
    // Records the status and returns, so the process lives on and the caller's code after this
    // call still runs.
    void endAgent(int status) override { endedWith.push_back(status); }

    size_t updatesFor(const std::string& key) const {
        size_t n = 0;
        for (const auto& u : updates) n += u.key == key;
        return n;
    }

    // First: the model objects recorded below may hold on to them until they go.
    FakeMidiDevices midi;
    FakeUnaroKernel kernel;
    // Each entry shares ownership of its object, which can therefore outlive the model. Members
    // are destroyed in reverse order, so these entries are released before `kernel` and `midi`.
    std::vector<Update> updates;
    std::vector<std::vector<std::shared_ptr<OVAudioDeviceModel>>> offers;
    int sorvithDialogs = 0, panelLaunches = 0;
    std::vector<int> endedWith;
};

// Empties the shared preferences file (the process's own ZARN_ROOT holds it for the whole run).
inline void clearAgentPreferences() {
    auto& prefs = zarn::model::PersistenceSettingController::sharedManager();
    ::unlink(prefs.path().c_str());
    // The reload must follow the unlink: it drops the values held in memory, and done first it
    // would read the old file back in.
    prefs.reloadPreferenceSettingsFromFile();
}

// The scripted tree: the system object, devices and streams, and the agent's key tables.
class AgentModelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The process's own ZARN_ROOT (the test main's): the shared preferences stay in one file
        // for the whole run, emptied for each test.
        env.set("ZARN_BUNDLE_ID", "com.zarn.traymate");
        clearPreferences();
        // Each key name maps to a quoted four-character selector, where a trailing space counts,
        // as in 'uid ' and 'pft '. The codes have to agree with the selectors the helpers below
        // write: 'ownd' is kAudioObjectPropertyOwnedObjects, for one.
        zarn::model::testing::setKeyTablesForTesting({
            {"objectClass", "'clas'"},     {"ownedObjectIDs", "'ownd'"},    {"modelUID", "'muid'"},
            {"name", "'lnam'"},            {"deviceUID", "'uid '"},         {"daemonAlive", "'REda'"},
            {"applicationToLaunch", "'OVH8'"}, {"popUpMessage", "'OVH9'"},   {"reset", "'RErs'"},
            {"UnaroChannelSelectionID", "'REuA'"}, {"mainOutLevel", "'REl3'"}, {"headPhone1Level", "'REl1'"},
            {"mainOutMute", "'REm3'"},     {"terminalType", "'term'"},      {"direction", "'sdir'"},
            {"physicalFormat", "'pft '"},  {"startingChannel", "'schn'"},   {"ownerID", "'stdv'"},
            {"micGain", "'REmg'"},         {"refLevel", "'RErl'"},          {"group", "'REgp'"},
            {"gainRange", "'REgr'"}});
        installAgentModelVariant();
        // Starts with a system object that owns nothing; a test calls system() again with its own
        // device ids.
        system({});
        // Object id 0 is kAudioObjectUnknown, so there is no default input or output device to
        // begin with.
        hw.put(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultInputDevice, kGlob, 0, UInt32(0));
        hw.put(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice, kGlob, 0, UInt32(0));
    }
    void TearDown() override {
        // The model goes first, while its variant, its keys, the hardware and the services are all
        // still in place. The resets after it keep this test's tables from reaching the next one.
        model.reset();
        zarn::model::resetModelVariant();
        zarn::model::OVAudioModelKeys::resetForTesting();
    }
    static void clearPreferences() { clearAgentPreferences(); }
    void object(UInt64 id, UInt32 cls, std::vector<UInt64> owned) {
        hw.put(id, kAudioObjectPropertyClass, kGlob, 0, cls);
        // Owned ids are stored as 8-byte values one after another, so two ids make 16 bytes.
        std::vector<uint8_t> bytes(owned.size() * 8);
        // An empty vector's data() may be null, and memcpy must not be given null even for zero
        // bytes.
        if (!owned.empty()) std::memcpy(bytes.data(), owned.data(), bytes.size());
        hw.putBytes(id, kAudioObjectPropertyOwnedObjects, kGlob, 0, bytes);
    }
    // Replaces the whole device list, so pass every device each time.
    void system(std::vector<UInt64> devices) {
        object(kAudioObjectSystemObject, kAudioSystemObjectClassID, devices);
        // The audio layer lists the same devices.
        std::vector<AudioObjectID> ids;
        // The tree uses 64-bit ids and the audio layer 32-bit ones; keep test ids within 32 bits
        // or the two lists will differ.
        for (UInt64 d : devices) ids.push_back(AudioObjectID(d));
        hw.layerDevices = ids;
    }
    // Writes the device's own properties only. The id must also be passed to system() to be
    // listed, and its streams' ids go in `owned`. The UID follows from the id: device 40 gets
    // "uid-40".
    void device(UInt64 id, const char* modelUID, const char* name, std::vector<UInt64> owned = {}) {
        object(id, kAudioDeviceClassID, std::move(owned));
        hw.putString(id, kAudioDevicePropertyModelUID, kGlob, 0, modelUID);
        hw.putString(id, kAudioObjectPropertyName, kGlob, 0, name);
        hw.putString(id, kAudioDevicePropertyDeviceUID, kGlob, 0, std::string("uid-") + std::to_string(id));
        hw.put(id, kAudioDevicePropertyDeviceCanBeDefaultDevice, kOut, 0, UInt32(1));
    }
    // Records its owner but does not add itself to the owner's list; device() has to name the
    // stream in `owned` for the link to hold both ways.
    void stream(UInt64 id, UInt64 owner, UInt32 channels, bool input = true) {
        object(id, kAudioStreamClassID, {});
        hw.put(id, kAudioStreamPropertyTerminalType, kGlob, 0, UInt32(0x101));
        hw.put(id, kAudioStreamPropertyDirection, kGlob, 0, UInt32(input ? 1 : 0));
        hw.put(id, kAudioStreamPropertyStartingChannel, kGlob, 0, UInt32(1));
        hw.put(id, kAudioObjectPropertyOwner, kGlob, 0, UInt32(owner));
        // The bytes are laid out as an AudioStreamBasicDescription, 40 bytes with
        // mChannelsPerFrame at offset 28. All other fields, the sample rate included, stay zero.
        std::vector<uint8_t> f(40, 0);
        std::memcpy(f.data() + 28, &channels, 4);
        hw.putBytes(id, kAudioStreamPropertyPhysicalFormat, kGlob, 0, f);
    }
    // Needs build() to have run, since it uses the model directly; returns null when no listed
    // device has this id.
    std::shared_ptr<OVAudioDeviceModel> deviceModel(UInt64 id) {
        for (const auto& d : model->allDevices())
            if (d->audioObjectID() == id) return d;
        return nullptr;
    }
    // Counts writes in any scope or element, as only the object and the selector are compared.
    size_t writes(UInt64 id, UInt32 selector) const {
        size_t n = 0;
        for (const auto& w : hw.writes) n += w.key.id == id && w.key.selector == selector;
        return n;
    }
    // The first call creates the model; later calls keep the same one and initialise it again, so
    // a test can change the tree and have it read anew.
    void build() {
        if (!model) model = std::make_unique<OVAudioSystemModel>();
        model->initSystemContext();
    }

    // Members are destroyed from the bottom up: the model before the services and hardware it
    // uses, and the environment guard last.
    zarn::testing::EnvGuard env;
    FakeModelHardware hw;
    RecordingServices services;
    std::unique_ptr<OVAudioSystemModel> model;
};

}  // namespace traymate::testing
