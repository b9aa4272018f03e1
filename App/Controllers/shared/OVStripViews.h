// The small view helpers every strip's controller uses: a value that is there, a view shown or hidden.
#pragma once

#include <memory>
#include <vector>

#include "platform/appkit/views/View.h"
#include "platform/foundation/Value.h"

namespace OVStripViews {

inline bool present(const zarn::kit::Value& v) { return !v.isNilOrNull(); }

inline void show(const std::shared_ptr<zarn::kit::View>& v, bool shown) {
    if (v) v->setHidden(!shown);
}

template <typename T>
void showAll(const std::vector<std::shared_ptr<T>>& views, bool shown) {
    for (const auto& v : views) show(v, shown);
}

}  // namespace OVStripViews
