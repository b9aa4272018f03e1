// The applications' user defaults: a registered domain in memory over a persistent property-list
// file "~/Library/Preferences/<bundle id>.plist" (through the path mapping), written key by key.
#pragma once

#include "platform/foundation/LoopBackend.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zarn::kit {

// Main thread only. A set changes the value at once and schedules one write, on the next turn of
// the loop, of every key changed since; synchronize() writes now. Each key goes to the file through
// PlistFile::updateKey, never as a rewrite of the whole file: another process (the menu-bar agent's
// file is also the shared preferences file) keeps its keys. The application shell calls
// synchronize() at termination.
class UserDefaults {
public:
    // The process's defaults, for the bundle identifier in effect at first use.
    static UserDefaults& standard();
    // Tests: the next standard() starts afresh (pending writes of the old one are written first).
    static void resetStandardForTesting();

    // Defaults over the file at `path` ("" keeps everything in memory). The file is read now.
    // `backend` null: LoopBackend::main() at the first set.
    explicit UserDefaults(std::string path, LoopBackend* backend = nullptr);
    // Writes what is pending.
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // "~/Library/Preferences/<bundleId>.plist" through the path mapping.
    static std::string pathForBundleIdentifier(const std::string& bundleId);
    const std::string& path() const;

    // The registered domain (this process only, never written): entries of `defaults` replace
    // earlier registrations of the same keys.
    void registerDefaults(const Dict& defaults);

    // The stored value, else the registered one, else Nil.
    Value objectForKey(std::string_view key) const;
    // Absent: false, 0, 0.0, nullopt.
    bool boolForKey(std::string_view key) const;
    int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    std::optional<std::string> stringForKey(std::string_view key) const;

    // A Nil or Null value removes the key.
    void setObject(std::string_view key, const Value& value);
    void setBool(std::string_view key, bool value) { setObject(key, Value(value)); }
    void setInteger(std::string_view key, int64_t value) { setObject(key, Value(value)); }
    void setDouble(std::string_view key, double value) { setObject(key, Value(value)); }
    void removeObject(std::string_view key);

    // Writes every pending change now; false when one could not be written (it was logged).
    bool synchronize();
    bool hasPendingWrites() const;

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

}  // namespace zarn::kit
