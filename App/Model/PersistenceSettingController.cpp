// The shared preferences store: key-by-key writes under the file's lock, then the reload notice.
#include "App/Model/PersistenceSettingController.h"

#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PlistFile.h"
#include "platform/system/Paths.h"

#include <unistd.h>

namespace zarn::model {

using kit::Dict;
using kit::DistributedNotificationCenter;
using kit::Log;
using kit::PlistFile;
using kit::Value;

PersistenceSettingController& PersistenceSettingController::sharedManager() {
    // A function-local static: its construction is serialised, so two first callers make one.
    static PersistenceSettingController* instance =
        new PersistenceSettingController(paths::Map(kFileName), nullptr);   // lives until the process ends
    return *instance;
}

std::unique_ptr<PersistenceSettingController> PersistenceSettingController::makeForTesting(
    std::string path, DistributedNotificationCenter* center) {
    return std::unique_ptr<PersistenceSettingController>(new PersistenceSettingController(std::move(path), center));
}

PersistenceSettingController::PersistenceSettingController(std::string path, DistributedNotificationCenter* center)
    : m_Path(std::move(path)), m_Center(center) {
    reloadPreferenceSettingsFromFile();
}

void PersistenceSettingController::reloadPreferenceSettingsFromFile() {
    // No file yet is the normal first start: only a file that is there but unusable is logged.
    if (::access(m_Path.c_str(), F_OK) != 0) {
        m_Preferences = Dict();
        return;
    }
    auto dict = PlistFile::readDict(m_Path);
    m_Preferences = dict ? std::move(*dict) : Dict();
}

Value PersistenceSettingController::objectForKey(std::string_view key) const {
    const Value* v = m_Preferences.find(key);
    return v ? *v : Value();
}

bool PersistenceSettingController::writeKey(std::string_view key, const Value& value) {
    std::optional<Value> stored;
    if (!value.isNilOrNull()) stored = value;
    const PlistFile::Status st = PlistFile::updateKey(m_Path, key, stored);
    if (st == PlistFile::Status::Ok) return true;
    Log::format("Could not store the preference %.*s in %s (status %d)", int(key.size()), key.data(), m_Path.c_str(),
                int(st));
    return false;
}

bool PersistenceSettingController::setObject(const Value& value, std::string_view key) {
    // Memory takes the value first: this process follows the user's choice even when the file
    // cannot keep it.
    if (value.isNilOrNull())
        m_Preferences.erase(key);
    else
        m_Preferences.set(std::string(key), value);
    // A failed write is logged (writeKey) and still announced: the other process reloads what the
    // file holds, as it does after every change.
    const bool written = writeKey(key, value);
    // The file now holds what the other process wrote as well: take it all, so this copy is current.
    if (written) reloadPreferenceSettingsFromFile();
    DistributedNotificationCenter& center = m_Center ? *m_Center : DistributedNotificationCenter::defaultCenter();
    if (center.post(kReloadNotice) != DistributedNotificationCenter::Status::Ok)
        Log::format("Could not announce %s", kReloadNotice);
    return written;
}

bool PersistenceSettingController::storePreferences() {
    bool ok = true;
    for (const auto& [key, value] : m_Preferences) ok = writeKey(key, value) && ok;
    return ok;
}

}  // namespace zarn::model
