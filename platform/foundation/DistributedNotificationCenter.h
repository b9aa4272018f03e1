// Notices between the processes of one user ("OrvaneReloadPreferenceSettings"): a datagram socket
// per observing process in "<runtime folder>/com.zarn.notify/", and a post that sends the name to
// every socket there, the poster's own included.
#pragma once

#include "platform/foundation/LoopBackend.h"
#include "platform/foundation/Object.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zarn::kit {

class DistributedNotificationCenter {
public:
    using Handler = std::function<void(const std::string& name)>;
    enum class [[nodiscard]] Status {
        Ok,        // sent to every observing process that could take it
        BadName,   // empty, longer than 255 bytes, not UTF-8, or holding a NUL
        NoFolder,  // the runtime or notice folder is missing, foreign or open to others
    };
    static constexpr size_t kMaxNameBytes = 255;
    // Longest socket path the system accepts.
    static constexpr size_t kMaxSocketPath = 107;

    // The process's center; its loop backend is LoopBackend::main() at the first observe.
    static DistributedNotificationCenter& defaultCenter();

    // `backend` null: LoopBackend::main() at the first observe. Destruction unlinks the socket.
    explicit DistributedNotificationCenter(LoopBackend* backend = nullptr);
    ~DistributedNotificationCenter();
    DistributedNotificationCenter(const DistributedNotificationCenter&) = delete;
    DistributedNotificationCenter& operator=(const DistributedNotificationCenter&) = delete;

    // Main thread. `fn` runs on the loop for every notice `name` that any process of the user
    // posts, this one included, in registration order. The first observation binds the process's
    // socket "<pid>-<random>.sock"; when that fails (no private folder, a path over 107 bytes) the
    // reason is logged and the token is empty; a later observe tries again. The observation ends
    // with its token (also inside its own delivery).
    [[nodiscard]] ObservationToken observe(std::string name, Handler fn);

    // Any thread. Sends `name` to every socket in the folder without waiting: a socket whose
    // process is gone is unlinked, a full one is logged and skipped.
    Status post(std::string_view name);

    // The bound socket's path, "" before the first successful observe.
    std::string socketPath() const;

    // A received datagram as a notice name; nullopt for anything post() would not send.
    static std::optional<std::string> parseNotice(const void* bytes, size_t length);
    // The folder the notices go through, or nullopt with `error` set.
    static std::optional<std::string> folder(std::string* error = nullptr);

private:
    struct Entry;
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

}  // namespace zarn::kit
