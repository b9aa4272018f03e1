// A controller over a tree of objects (each node's children read through a key path), shown fully
// expanded as a flat list of rows, with a selection of index paths. Observable for bindings:
// "content", "arrangedObjects", "selectionIndexPaths", "selectedObjects".
#pragma once

#include "platform/foundation/Object.h"

#include <vector>

namespace zarn::kit {

using IndexPath = std::vector<size_t>;

class TreeController : public Object {
    KV_CLASS(TreeController, Object)

    struct Row {
        Value object;      // the node's represented object
        IndexPath path;    // child indexes from the top level
        size_t level = 0;  // path length - 1
        long parent = -1;  // the parent's row, -1 at the top level
        bool isLeaf = true;
    };

    explicit TreeController(std::string childrenKeyPath = "children");

    const std::string& childrenKeyPath() const { return m_childrenKeyPath; }
    void setChildrenKeyPath(std::string k);

    Value content() const { return Value(m_content); }
    // The top-level nodes (an array; anything else empties). Selected nodes that are still in the
    // tree stay selected, the others are dropped.
    void setContent(Value content);
    // Reads the children again (after the nodes changed their children).
    void rearrangeObjects();
    Value arrangedObjects() const { return Value(m_content); }

    // Every node, depth first, parents before their children.
    const std::vector<Row>& rows() const { return m_rows; }
    // -1 when the path names no node.
    long rowForIndexPath(const IndexPath& path) const;
    long rowForObject(const Value& object) const;

    // Rows of the selection, ascending.
    const std::vector<size_t>& selectedRows() const { return m_selected; }
    Value selectionIndexPaths() const;
    void setSelectionIndexPathsKV(Value paths);
    // False (nothing changes) when a path names no node.
    bool setSelectionIndexPaths(const std::vector<IndexPath>& paths);
    bool setSelectionIndexPath(const IndexPath& path) { return setSelectionIndexPaths({path}); }
    bool setSelectedRows(const std::vector<size_t>& rows);
    // The selected nodes' objects, in row order.
    Value selectedObjects() const;

private:
    void rebuild();
    void flatten(const Value::Array& nodes, const IndexPath& base, long parent, size_t depth);

    std::string m_childrenKeyPath;
    Value::Array m_content;
    std::vector<Row> m_rows;
    std::vector<size_t> m_selected;
};

}  // namespace zarn::kit
