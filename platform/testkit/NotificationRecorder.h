// Records the notices posted on the default notification centre while it lives (tests only).
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"

namespace zarn::kit::test {

class NotificationRecorder {
public:
    // Every notice named `name` (nullopt: every notice).
    explicit NotificationRecorder(std::optional<std::string> name = std::nullopt) {
        m_token = NotificationCenter::defaultCenter().addObserver(
            std::move(name), Value(), [this](const Notification& n) { m_seen.push_back(n); });
    }

    const std::vector<Notification>& notifications() const { return m_seen; }
    size_t count(const std::string& name) const {
        return size_t(std::count_if(m_seen.begin(), m_seen.end(), [&](auto& n) { return n.name == name; }));
    }
    // Notices named `name` whose object is `object` (by identity).
    size_t count(const std::string& name, const Object* object) const {
        return size_t(std::count_if(m_seen.begin(), m_seen.end(), [&](auto& n) {
            return n.name == name && n.object.isObject() && n.object.asObject().get() == object;
        }));
    }
    void clear() { m_seen.clear(); }

private:
    std::vector<Notification> m_seen;
    ObservationToken m_token;
};

}  // namespace zarn::kit::test
