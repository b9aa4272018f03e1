// IndexSet.h.
#include "platform/foundation/IndexSet.h"

#include <algorithm>

namespace zarn::kit {

namespace {

// One past the last index of a range, without wrapping: kNotFound itself is never an index.
size_t endOf(size_t location, size_t length) {
    // How many indexes fit from `location` on. With location kNotFound - 2 and length 10 the room
    // is 2, so the end is kNotFound and the last index kNotFound - 1.
    const size_t room = IndexSet::kNotFound - std::min(location, IndexSet::kNotFound);
    return location + std::min(length, room);
}

}  // namespace

IndexSet::IndexSet(std::initializer_list<size_t> indexes) {
    // Order and duplicates don't matter, since each add merges: {3, 1, 2, 2} ends as the single
    // range [1, 4).
    for (size_t i : indexes) add(i);
}

IndexSet IndexSet::range(size_t location, size_t length) {
    IndexSet s;
    s.addRange(location, length);
    return s;
}

size_t IndexSet::count() const {
    size_t n = 0;
    for (const auto& [a, b] : m_ranges) n += b - a;
    return n;
}

bool IndexSet::contains(size_t index) const { return containsRange(index, 1); }

bool IndexSet::containsRange(size_t location, size_t length) const {
    const size_t end = endOf(location, length);
    if (end <= location) return true;
    // The first range ending after `location` must hold all of it.
    auto it = std::upper_bound(m_ranges.begin(), m_ranges.end(), location,
                               [](size_t v, const auto& r) { return v < r.second; });
    // One range is enough to check because stored ranges never touch. In {[2, 5), [8, 10)},
    // location 4 with length 2 finds [2, 5), whose end 5 is below 6, so the answer is false.
    return it != m_ranges.end() && it->first <= location && end <= it->second;
}

bool IndexSet::intersectsRange(size_t location, size_t length) const {
    const size_t end = endOf(location, length);
    if (end <= location) return false;
    auto it = std::upper_bound(m_ranges.begin(), m_ranges.end(), location,
                               [](size_t v, const auto& r) { return v < r.second; });
    // The range found already ends after `location`, so it overlaps exactly when it starts before
    // `end`.
    return it != m_ranges.end() && it->first < end;
}

size_t IndexSet::firstIndex() const { return m_ranges.empty() ? kNotFound : m_ranges.front().first; }

size_t IndexSet::lastIndex() const { return m_ranges.empty() ? kNotFound : m_ranges.back().second - 1; }

size_t IndexSet::indexGreaterThan(size_t index) const {
    // kNotFound - 1 is the largest index, so nothing lies above it; returning here also keeps
    // index + 1 from reaching kNotFound or wrapping.
    if (index >= kNotFound - 1) return kNotFound;
    auto it = std::upper_bound(m_ranges.begin(), m_ranges.end(), index + 1,
                               [](size_t v, const auto& r) { return v < r.second; });
    if (it == m_ranges.end()) return kNotFound;
    // In {[2, 5), [8, 10)}, 3 gives 4 from inside the range, while 4 searches from 5 and gives 8,
    // the start of the next range.
    return std::max(it->first, index + 1);
}

size_t IndexSet::indexLessThan(size_t index) const {
    if (index == 0) return kNotFound;
    // The last range starting below `index`.
    auto it = std::lower_bound(m_ranges.begin(), m_ranges.end(), index,
                               [](const auto& r, size_t v) { return r.first < v; });
    if (it == m_ranges.begin()) return kNotFound;
    --it;
    // In {[2, 5), [8, 10)}, 8 gives 4, the last index of the range before, and 4 gives 3 from
    // inside its own range.
    return std::min(it->second - 1, index - 1);
}

void IndexSet::addRange(size_t location, size_t length) {
    size_t a = location;
    size_t b = endOf(location, length);
    if (b <= a) return;
    // Ranges that overlap or touch [a, b) merge into it.
    auto first = std::lower_bound(m_ranges.begin(), m_ranges.end(), a,
                                  [](const auto& r, size_t v) { return r.second < v; });
    auto last = first;
    // `<=` also takes in a range that merely touches. Adding [5, 8) to {[2, 5), [8, 10)} absorbs
    // both and leaves [2, 10).
    while (last != m_ranges.end() && last->first <= b) {
        a = std::min(a, last->first);
        b = std::max(b, last->second);
        ++last;
    }
    // erase returns the place where the merged range keeps the order, also when nothing was
    // absorbed.
    first = m_ranges.erase(first, last);
    m_ranges.insert(first, {a, b});
}

void IndexSet::add(const IndexSet& other) {
    for (const auto& [a, b] : other.m_ranges) addRange(a, b - a);
}

void IndexSet::removeRange(size_t location, size_t length) {
    const size_t a = location;
    const size_t b = endOf(location, length);
    if (b <= a) return;
    std::vector<std::pair<size_t, size_t>> out;
    // A removal inside one range splits it, so the result has at most one range more.
    out.reserve(m_ranges.size() + 1);
    for (const auto& r : m_ranges) {
        if (r.second <= a || r.first >= b) {
            out.push_back(r);
            continue;
        }
        // Keeps what sticks out on either side: removing [3, 6) from [2, 10) leaves [2, 3) and [6,
        // 10).
        if (r.first < a) out.emplace_back(r.first, a);
        if (r.second > b) out.emplace_back(b, r.second);
    }
    m_ranges = std::move(out);
}

std::vector<size_t> IndexSet::toVector() const {
    std::vector<size_t> v;
    v.reserve(count());
    forEach([&](size_t i) { v.push_back(i); });
    return v;
}

void IndexSet::forEach(const std::function<void(size_t)>& fn) const {
    const auto ranges = m_ranges;  // fn may change this set
    for (const auto& [a, b] : ranges)
        for (size_t i = a; i < b; ++i) fn(i);
}

}  // namespace zarn::kit
