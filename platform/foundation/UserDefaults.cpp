// UserDefaults.
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PlistFile.h"
#include "platform/system/BundleIdentifier.h"
#include "platform/system/Paths.h"

#include <vector>

#include <sys/stat.h>

namespace zarn::kit {

// Keeps settings in two in-memory dictionaries, stored values over registered ones, and carries
// changes to a property-list file. A set or removal changes the stored values at once, notes the
// key as pending and posts one write to the loop; that write, synchronize() or the destructor then
// empties the pending keys. The file is read once, at construction, so later reads are answered
// from memory. With an empty path nothing is queued or written.
struct UserDefaults::Impl : std::enable_shared_from_this<Impl> {
    std::string path;
    LoopBackend* backend = nullptr;
    Dict registered;
    Dict stored;
    // Keys changed since the last write, in change order; Nil means removed.
    Dict pending;
    bool scheduled = false;

    void schedule() {
        // One posted task covers many changes: until write() clears the flag, further sets only
        // add to pending.
        if (scheduled || path.empty()) return;
        scheduled = true;
        if (!backend) backend = &LoopBackend::main();
        // A weak reference, so the task does nothing if the UserDefaults is gone by then; its
        // destructor has written the changes.
        backend->post([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->write();
        });
    }

    bool write() {
        // After synchronize() a task posted earlier still runs; it finds pending empty, or writes
        // newer changes a little sooner.
        scheduled = false;
        Dict batch;
        std::swap(batch, pending);
        bool ok = true;
        for (const auto& [key, value] : batch) {
            const std::optional<Value> v = value.isNil() ? std::nullopt : std::optional<Value>(value);
            if (PlistFile::updateKey(path, key, v) != PlistFile::Status::Ok) ok = false;
        }
        return ok;
    }
};

namespace {
// The slot is not destroyed at exit, so the standard object's destructor does not run then and
// changes still pending need synchronize().
std::unique_ptr<UserDefaults>& standardSlot() {
    static std::unique_ptr<UserDefaults>* slot = new std::unique_ptr<UserDefaults>();
    return *slot;
}
}  // namespace

UserDefaults& UserDefaults::standard() {
    auto& slot = standardSlot();
    if (!slot) {
        const std::string id = bundle::Identifier();
        if (id.empty()) Log::line("User defaults: no bundle identifier; defaults are kept in memory only");
        slot = std::make_unique<UserDefaults>(id.empty() ? std::string() : pathForBundleIdentifier(id));
    }
    return *slot;
}

void UserDefaults::resetStandardForTesting() { standardSlot().reset(); }

std::string UserDefaults::pathForBundleIdentifier(const std::string& bundleId) {
    return paths::Map("~/Library/Preferences/" + bundleId + ".plist");
}

UserDefaults::UserDefaults(std::string path, LoopBackend* backend) : m_impl(std::make_shared<Impl>()) {
    m_impl->path = std::move(path);
    m_impl->backend = backend;
    struct stat st {};
    if (!m_impl->path.empty() && ::stat(m_impl->path.c_str(), &st) == 0)  // a first start has no file yet
        if (auto d = PlistFile::readDict(m_impl->path)) m_impl->stored = std::move(*d);
}

UserDefaults::~UserDefaults() {
    if (!m_impl->pending.empty()) m_impl->write();
}

const std::string& UserDefaults::path() const { return m_impl->path; }

void UserDefaults::registerDefaults(const Dict& defaults) {
    for (const auto& [key, value] : defaults) m_impl->registered.set(key, value);
}

Value UserDefaults::objectForKey(std::string_view key) const {
    if (const Value* v = m_impl->stored.find(key)) return *v;
    return m_impl->registered.get(key);
}

bool UserDefaults::boolForKey(std::string_view key) const { return objectForKey(key).boolValue(); }
int64_t UserDefaults::integerForKey(std::string_view key) const { return objectForKey(key).integerValue(); }
double UserDefaults::doubleForKey(std::string_view key) const { return objectForKey(key).doubleValue(); }

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    const Value v = objectForKey(key);
    if (v.isString()) return v.asString();
    // Bool counts as a number here: true reads as "1", and an integer 5 as "5".
    if (v.isNumber()) return v.stringValue();
    return std::nullopt;
}

void UserDefaults::setObject(std::string_view key, const Value& value) {
    if (value.isNilOrNull()) {
        removeObject(key);
        return;
    }
    // Converted only as a test. A Nil, Null or Object nested in an array or dictionary fails it
    // too, and the previous value stays.
    if (!value.toCF()) {
        Log::format("User defaults: value for key \"%.*s\" has no property-list form (%s); not stored", int(key.size()),
                    key.data(), value.describe().c_str());
        return;
    }
    m_impl->stored.set(std::string(key), value);
    if (m_impl->path.empty()) return;
    m_impl->pending.set(std::string(key), value);
    m_impl->schedule();
}

void UserDefaults::removeObject(std::string_view key) {
    // Only the stored value goes, so a registered default for the key shows again.
    m_impl->stored.erase(key);
    if (m_impl->path.empty()) return;
    m_impl->pending.set(std::string(key), Value());
    m_impl->schedule();
}

bool UserDefaults::synchronize() {
    if (m_impl->pending.empty()) return true;
    return m_impl->write();
}

bool UserDefaults::hasPendingWrites() const { return !m_impl->pending.empty(); }

}  // namespace zarn::kit
