// A sorted set of non-negative indexes kept as disjoint ranges: selections of rows and items.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

namespace zarn::kit {

class IndexSet {
public:
    // Answer of the look-ups when there is no such index.
    static constexpr size_t kNotFound = static_cast<size_t>(-1);

    IndexSet() = default;
    IndexSet(std::initializer_list<size_t> indexes);
    // The indexes location ... location + length - 1 (nothing past the largest index).
    static IndexSet range(size_t location, size_t length);

    bool empty() const { return m_ranges.empty(); }
    size_t count() const;
    bool contains(size_t index) const;
    // Every index of the range is in the set (an empty range: true).
    bool containsRange(size_t location, size_t length) const;
    bool intersectsRange(size_t location, size_t length) const;

    size_t firstIndex() const;
    size_t lastIndex() const;
    // The nearest index above / below `index`, or kNotFound.
    size_t indexGreaterThan(size_t index) const;
    size_t indexLessThan(size_t index) const;

    void add(size_t index) { addRange(index, 1); }
    void addRange(size_t location, size_t length);
    void add(const IndexSet& other);
    void remove(size_t index) { removeRange(index, 1); }
    void removeRange(size_t location, size_t length);
    void clear() { m_ranges.clear(); }
    // In increasing order.
    std::vector<size_t> toVector() const;
    void forEach(const std::function<void(size_t)>& fn) const;
    // The ranges as (first, one past last), increasing, disjoint and not touching.
    const std::vector<std::pair<size_t, size_t>>& ranges() const { return m_ranges; }

    bool operator==(const IndexSet& other) const = default;

private:
    std::vector<std::pair<size_t, size_t>> m_ranges;
};

}  // namespace zarn::kit
