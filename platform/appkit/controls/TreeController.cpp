// The tree controller.
#include "platform/appkit/controls/TreeController.h"

#include <algorithm>

namespace zarn::kit {

namespace {
// A cycle in the node graph must not recurse without end.
constexpr size_t kMaxDepth = 64;
}  // namespace

// Flattens a tree of nodes into a list of rows and keeps a selection over it. New content, a new
// children key path or a rearrange leads to rebuild(), which lists the rows again and finds the
// selected objects among them. The selection is stored as sorted, distinct row numbers, valid only
// for the current rows; index paths are turned into rows on the way in and back into paths on the
// way out. The table below makes the keys observable, with arrangedObjects following content and
// selectedObjects following selectionIndexPaths.
KV_TABLE(TreeController) {
    KV_KEY(content, content, setContent);
    KV_GETTER(arrangedObjects, arrangedObjects);
    KV_KEY(selectionIndexPaths, selectionIndexPaths, setSelectionIndexPathsKV);
    KV_GETTER(selectedObjects, selectedObjects);
    KV_AFFECTING(arrangedObjects, "content");
    KV_AFFECTING(selectedObjects, "selectionIndexPaths");
}

TreeController::TreeController(std::string childrenKeyPath) : m_childrenKeyPath(std::move(childrenKeyPath)) {}

void TreeController::setChildrenKeyPath(std::string k) {
    m_childrenKeyPath = std::move(k);
    rearrangeObjects();
}

// Appends each node and then its subtree. A with children B and C, followed by D, gives paths [0],
// [0,0], [0,1] and [1], with parents -1, 0, 0 and -1.
void TreeController::flatten(const Value::Array& nodes, const IndexPath& base, long parent, size_t depth) {
    for (size_t i = 0; i < nodes.size(); ++i) {
        Row row;
        row.object = nodes[i];
        row.path = base;
        row.path.push_back(i);
        row.level = depth;
        row.parent = parent;
        Value children;
        // Children are read only down to level 63. A node that is its own only child thus gives 64
        // rows, the last marked as a leaf.
        if (nodes[i].isObject() && !m_childrenKeyPath.empty() && depth + 1 < kMaxDepth)
            children = nodes[i].asObject()->valueForKeyPath(m_childrenKeyPath);
        else if (nodes[i].isDict() && depth + 1 < kMaxDepth)
            children = nodes[i].asDict().get(m_childrenKeyPath);
        const bool hasChildren = children.isArray() && !children.asArray().empty();
        row.isLeaf = !hasChildren;
        // Taken before the push, when the size equals the index this row is about to get; the
        // children store it as their parent.
        const long self = static_cast<long>(m_rows.size());
        // A copy: the rows below grow the vector and would move this row's path.
        const IndexPath path = row.path;
        m_rows.push_back(std::move(row));
        if (hasChildren) flatten(children.asArray(), path, self, depth + 1);
    }
}

void TreeController::rebuild() {
    std::vector<Value> previous;
    // The objects must be collected before the rows are cleared, because m_selected holds indexes
    // into the old rows.
    for (size_t r : m_selected) previous.push_back(m_rows[r].object);
    m_rows.clear();
    flatten(m_content, {}, -1, 0);
    std::vector<size_t> kept;
    for (const Value& o : previous) {
        // Finds the first equal object, so two selected nodes with equal objects end up on the
        // same row. Hence the duplicates are removed below, after a sort that restores row order.
        const long r = rowForObject(o);
        if (r >= 0) kept.push_back(static_cast<size_t>(r));
    }
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    KV_SETTER("selectionIndexPaths");
    m_selected = std::move(kept);
}

void TreeController::setContent(Value content) {
    {
        KV_SETTER("content");
        // Content that is not an array becomes an empty list, which leaves no rows and no
        // selection.
        m_content = content.isArray() ? content.asArray() : Value::Array{};
    }
    rebuild();
}

void TreeController::rearrangeObjects() {
    {
        // Names the key although m_content is not assigned: what changed is the children inside
        // the nodes.
        KV_SETTER("content");
    }
    rebuild();
}

long TreeController::rowForIndexPath(const IndexPath& path) const {
    for (size_t r = 0; r < m_rows.size(); ++r)
        if (m_rows[r].path == path) return static_cast<long>(r);
    return -1;
}

long TreeController::rowForObject(const Value& object) const {
    for (size_t r = 0; r < m_rows.size(); ++r)
        if (m_rows[r].object.isEqual(object)) return static_cast<long>(r);
    return -1;
}

Value TreeController::selectionIndexPaths() const {
    Value::Array out;
    for (size_t r : m_selected) {
        Value::Array path;
        for (size_t i : m_rows[r].path) path.push_back(Value(static_cast<unsigned long long>(i)));
        out.push_back(Value(std::move(path)));
    }
    return Value(std::move(out));
}

// The result of the call below is dropped, so a list with an unknown path silently leaves the
// selection as it was.
void TreeController::setSelectionIndexPathsKV(Value paths) {
    std::vector<IndexPath> list;
    for (const Value& p : paths.asArray()) {
        IndexPath path;
        for (const Value& i : p.asArray()) path.push_back(static_cast<size_t>(i.unsignedLongLongValue()));
        list.push_back(std::move(path));
    }
    (void)setSelectionIndexPaths(list);
}

// All paths are resolved before anything is stored, so one bad path changes nothing. An empty list
// clears the selection.
bool TreeController::setSelectionIndexPaths(const std::vector<IndexPath>& paths) {
    std::vector<size_t> rows;
    for (const IndexPath& p : paths) {
        const long r = rowForIndexPath(p);
        if (r < 0) return false;
        rows.push_back(static_cast<size_t>(r));
    }
    return setSelectedRows(rows);
}

// Checks every row first, then stores them in order without repeats: 3, 1, 3 becomes 1, 3. The
// other methods index m_rows with these numbers unchecked, so the range test must stay.
bool TreeController::setSelectedRows(const std::vector<size_t>& rows) {
    for (size_t r : rows)
        if (r >= m_rows.size()) return false;
    std::vector<size_t> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    KV_SETTER("selectionIndexPaths");
    m_selected = std::move(sorted);
    return true;
}

Value TreeController::selectedObjects() const {
    Value::Array out;
    for (size_t r : m_selected) out.push_back(m_rows[r].object);
    return Value(std::move(out));
}

}  // namespace zarn::kit
