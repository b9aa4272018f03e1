// The array controller.
#include "platform/appkit/controls/ArrayController.h"

#include <algorithm>

namespace zarn::kit {

// Publishes an ordered array and one selected index as observable keys, and repairs the index
// whenever the array changes. Each mutator changes the content inside its own "content" block and
// then writes the new index under "selectionIndex". The selection is held as an index, not as an
// object, so each path must work out where the selected object went.
KV_TABLE(ArrayController) {
    KV_KEY(content, content, setContent);
    KV_GETTER(arrangedObjects, arrangedObjects);
    KV_KEY(selectionIndex, selectionIndex, setSelectionIndexKV);
    KV_GETTER(selectedObjects, selectedObjects);
    KV_GETTER(selection, selection);
    KV_AFFECTING(arrangedObjects, "content");
    KV_AFFECTING(selectedObjects, "selectionIndex");
    KV_AFFECTING(selection, "selectionIndex");
}

long ArrayController::indexOfObject(const Value& object) const {
    for (size_t i = 0; i < m_content.size(); ++i)
        if (m_content[i].isEqual(object)) return static_cast<long>(i);
    return kNoSelection;
}

void ArrayController::setContent(Value content) {
    // Taken before the array is replaced, because afterwards the old index would refer to the new
    // elements.
    const Value previous = selection();
    {
        KV_SETTER("content");
        m_content = content.isArray() ? content.asArray() : Value::Array{};
    }
    contentChanged(previous);
}

void ArrayController::addObject(const Value& object) { insertObject(object, m_content.size()); }

void ArrayController::insertObject(const Value& object, size_t index) {
    index = std::min(index, m_content.size());
    {
        KV_SETTER("content");
        m_content.insert(m_content.begin() + static_cast<long>(index), object);
    }
    // The selected element keeps its selection, also when an equal value lands before it.
    long next = m_selection;
    // With index 1 selected, inserting at 1 moves the selection to 2, while inserting at 2 leaves
    // it at 1.
    if (next >= 0 && static_cast<long>(index) <= next) ++next;
    if (next == kNoSelection) next = 0;
    KV_SETTER("selectionIndex");
    m_selection = next;
}

void ArrayController::removeObject(const Value& object) {
    const long i = indexOfObject(object);
    if (i != kNoSelection) removeObjectAtArrangedObjectIndex(static_cast<size_t>(i));
}

void ArrayController::removeObjectAtArrangedObjectIndex(size_t index) {
    if (index >= m_content.size()) return;
    {
        KV_SETTER("content");
        m_content.erase(m_content.begin() + static_cast<long>(index));
    }
    // With index 2 of three selected, removing 0 gives 1, and removing 2 itself falls back to 0.
    long next = m_selection;
    if (next == static_cast<long>(index))
        next = m_content.empty() ? kNoSelection : 0;
    else if (next > static_cast<long>(index))
        --next;
    KV_SETTER("selectionIndex");
    m_selection = next;
}

void ArrayController::contentChanged(const Value& previouslySelected) {
    // m_selection still holds the index into the old array here, so it is checked against the new
    // size before use. Going from [a, b, c] with b selected to [b, c], position 1 now holds c, so
    // the search finds b at 0.
    long next = kNoSelection;
    if (!previouslySelected.isNil()) {
        // Prefer the old position when an equal object is still there (duplicates stay put).
        if (m_selection >= 0 && static_cast<size_t>(m_selection) < m_content.size() &&
            m_content[static_cast<size_t>(m_selection)].isEqual(previouslySelected))
            next = m_selection;
        else
            next = indexOfObject(previouslySelected);
    }
    if (next == kNoSelection && !m_content.empty()) next = 0;
    KV_SETTER("selectionIndex");
    m_selection = next;
}

bool ArrayController::setSelectionIndex(long index) {
    // Refused before KV_SETTER is reached, so a bad index leaves the selection as it was.
    if (index != kNoSelection && (index < 0 || static_cast<size_t>(index) >= m_content.size())) return false;
    KV_SETTER("selectionIndex");
    m_selection = index;
    return true;
}

bool ArrayController::setSelectedObject(const Value& object) {
    const long i = indexOfObject(object);
    return i != kNoSelection && setSelectionIndex(i);
}

Value ArrayController::selectedObjects() const {
    Value::Array out;
    if (m_selection >= 0) out.push_back(m_content[static_cast<size_t>(m_selection)]);
    return Value(std::move(out));
}

Value ArrayController::selection() const {
    // Relies on the mutators keeping a non-negative index inside the content.
    return m_selection >= 0 ? m_content[static_cast<size_t>(m_selection)] : Value();
}

}  // namespace zarn::kit
