// Interface files made in code: a named builder makes an owner's views and objects, fills its
// outlets and connects targets, actions and delegates; loading then wakes every object it made.
#pragma once

#include "platform/foundation/Object.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::kit {

// What a builder registers its objects with, in the order it makes them.
class NibContext {
public:
    explicit NibContext(Object& owner) : m_owner(owner) {}

    Object& owner() const { return m_owner; }
    template <typename T>
    T& ownerAs() const {
        return dynamic_cast<T&>(m_owner);
    }
    // Registers an object the builder made; returns it.
    template <typename T>
    std::shared_ptr<T> add(std::shared_ptr<T> object) {
        if (object) m_objects.push_back(object);
        return object;
    }
    // Makes and registers an object.
    template <typename T, typename... Args>
    std::shared_ptr<T> make(Args&&... args) {
        return add(std::make_shared<T>(std::forward<Args>(args)...));
    }
    const std::vector<std::shared_ptr<Object>>& objects() const { return m_objects; }

private:
    Object& m_owner;
    std::vector<std::shared_ptr<Object>> m_objects;
};

using NibBuilder = std::function<void(Object& owner, NibContext& context)>;

class NibRegistry {
public:
    // Registers the builder of `nibName`, replacing (and returning) any earlier one, so a test can
    // put its own builder in and restore the old one afterwards.
    static NibBuilder add(std::string nibName, NibBuilder builder);
    static bool contains(std::string_view nibName);
    // Runs the builder of `nibName` for `owner`, then awakeFromNib on every object it registered,
    // in creation order, then on the owner. The objects made are appended to `objects` (the
    // owner keeps them). False, with a log line, when no builder has that name.
    static bool load(std::string_view nibName, Object& owner, std::vector<std::shared_ptr<Object>>* objects = nullptr);
};

}  // namespace zarn::kit
