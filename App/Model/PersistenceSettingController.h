// The preferences dictionary the control panel shares with the menu-bar agent: one property-list
// file that both read and write, key by key, and a notice between the processes after each write.
#pragma once

#include "platform/foundation/Value.h"

#include <memory>
#include <string>
#include <string_view>

namespace zarn::kit {
class DistributedNotificationCenter;
}

namespace zarn::model {

// Main thread, except sharedManager(), whose first call may come from any thread.
class PersistenceSettingController {
public:
    static constexpr const char* kFileName = "~/Library/Preferences/com.zarn.traymate.plist";
    static constexpr const char* kReloadNotice = "OrvaneReloadPreferenceSettings";

    // The process's instance over kFileName (through the path mapping), made and read on first use.
    static PersistenceSettingController& sharedManager();

    // An instance over another file and notice center (tests; null center: the default one).
    static std::unique_ptr<PersistenceSettingController> makeForTesting(std::string path,
                                                                        kit::DistributedNotificationCenter* center = nullptr);
    PersistenceSettingController(const PersistenceSettingController&) = delete;
    PersistenceSettingController& operator=(const PersistenceSettingController&) = delete;

    // Reads the file: the dictionary in memory becomes its contents (empty when it is missing or
    // unreadable, which is logged).
    void reloadPreferenceSettingsFromFile();
    // The value in memory, or Nil.
    kit::Value objectForKey(std::string_view key) const;
    // Stores the value (Nil or Null: removes the key) in memory and in the file under the shared
    // lock, keeping every other key the file holds now (so another process's keys survive a stale
    // copy here), takes the file's dictionary into memory, and posts kReloadNotice. A write that
    // fails is logged, leaves the file as it was and posts nothing; false then (memory keeps the
    // value).
    [[nodiscard]] bool setObject(const kit::Value& value, std::string_view key);
    // Writes every key held in memory, one at a time under the lock, keeping the file's other keys;
    // false (logged) when one could not be written.
    [[nodiscard]] bool storePreferences();

    const kit::Dict& orvanePopupPreferences() const { return m_Preferences; }
    const std::string& path() const { return m_Path; }

private:
    PersistenceSettingController(std::string path, kit::DistributedNotificationCenter* center);
    [[nodiscard]] bool writeKey(std::string_view key, const kit::Value& value);

    const std::string m_Path;
    kit::DistributedNotificationCenter* const m_Center;
    kit::Dict m_Preferences;
};

}  // namespace zarn::model
