// The process's local notification centre: synchronous posts to observers filtered by name and
// object. Main thread only.
#pragma once

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::kit {

struct Notification {
    std::string name;
    Value object;  // Nil when posted without one
    Dict userInfo;
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The default centre of the process.
    static NotificationCenter& defaultCenter();

    // Observes notices named `name` (nullopt: any name) whose object matches `object` (Nil: any
    // object; an Object matches by identity, any other value by isEqual). The token ends the
    // observation; `owner` (optional) groups observations for removeObserver(owner). An Object
    // given as filter is held weakly: once it is gone the observation hears nothing.
    [[nodiscard]] ObservationToken addObserver(std::optional<std::string> name, const Value& object, Handler handler,
                                               const void* owner = nullptr);
    // Ends every observation registered with `owner` ("observer of everything").
    void removeObserver(const void* owner);

    // Tells every matching observer synchronously, in registration order. Delivery goes over a
    // snapshot: observers removed before their turn are skipped, ones added during it hear the
    // next post.
    void post(std::string_view name, const Value& object = Value(), const Dict& userInfo = Dict());

    size_t observerCount() const;

    struct Entry;
    struct State;

private:
    std::shared_ptr<State> m_state;
};

}  // namespace zarn::kit
