// A controller over an ordered list of objects with one selection, observable for bindings
// ("content", "arrangedObjects", "selectionIndex", "selectedObjects", "selection").
//
// Selection rules: the selected object stays selected while it is in the content (its index
// follows it); when it leaves, index 0 is selected if the content is not empty, else nothing.
// Inserting objects never moves a valid selection.
#pragma once

#include "platform/foundation/Object.h"

namespace zarn::kit {

class ArrayController : public Object {
    KV_CLASS(ArrayController, Object)

    static constexpr long kNoSelection = -1;

    Value content() const { return Value(m_content); }
    void setContent(Value content);  // an array; anything else empties
    // The objects as arranged for display (the content in order).
    Value arrangedObjects() const { return Value(m_content); }
    const Value::Array& objects() const { return m_content; }

    void addObject(const Value& object);
    void insertObject(const Value& object, size_t index);  // past the end appends
    // Removes the first equal object; nothing when absent.
    void removeObject(const Value& object);
    void removeObjectAtArrangedObjectIndex(size_t index);
    // The index of the first object equal to `object`, or kNoSelection.
    long indexOfObject(const Value& object) const;

    long selectionIndex() const { return m_selection; }
    // False (nothing changes) for an index outside the content; kNoSelection clears.
    bool setSelectionIndex(long index);
    bool setSelectedObject(const Value& object);
    void setSelectionIndexKV(long index) { (void)setSelectionIndex(index); }
    Value selectedObjects() const;
    // The selected object, or Nil.
    Value selection() const;

private:
    void contentChanged(const Value& previouslySelected);

    Value::Array m_content;
    long m_selection = kNoSelection;
};

}  // namespace zarn::kit
