// Private to the foundation: the observation state an Object keeps, shared by Object.cpp (KVC,
// KVO) and Binding.cpp (bindings).
#pragma once

#include "platform/foundation/Object.h"

#include <string>
#include <vector>

namespace zarn::kit {

namespace detail {

struct ObserverEntry {
    std::string key;
    ObserveOptions options;
    ObserverFn fn;                // at didChange
    std::function<void()> prior;  // at the outermost willChange (key-path hops), may be empty
    bool removed = false;
};

struct BindingRecord;  // Binding.cpp

}  // namespace detail

struct Object::Bindings {
    std::vector<std::shared_ptr<detail::BindingRecord>> records;
};

struct Object::Kvo {
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    // A change under way for one key: how deep willChange calls nest, the old value if read.
    struct Pending {
        std::string key;
        int depth = 0;
        bool hasOld = false;
        Value old;
    };

    std::unordered_map<std::string, std::vector<std::shared_ptr<detail::ObserverEntry>>, Hash, std::equal_to<>>
        observers;
    std::vector<Pending> pending;
    // Observations of other objects that this object's dependent keys need (key-path bases).
    std::vector<std::shared_ptr<detail::Registration>> pathDependencies;
    bool pathDependenciesInstalled = false;
    size_t count = 0;
};

struct ObjectInternals {
    static std::shared_ptr<detail::ObserverEntry> addEntry(Object& o, std::string key, ObserveOptions options,
                                                           ObserverFn fn, std::function<void()> prior);
    static std::weak_ptr<Object::Kvo> kvoOf(Object& o);
    static void removeEntry(const std::weak_ptr<Object::Kvo>& kvo, const std::shared_ptr<detail::ObserverEntry>& e);
};

}  // namespace zarn::kit
