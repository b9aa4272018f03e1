/*
 * Turns a mouse press in the sidebar into a selection, then keeps the mouse captured so that
 * dragging can drop the pressed row and bring it back. mouseDown puts the row to the delegate,
 * applies one of four cases (empty selection, shift, command, plain) and hands the resulting set
 * to track. The anchor row and the last shift range carry over from one press to the next.
 */
#include "App/controls/OVSidebarOutlineView.h"

#include <algorithm>

#include "platform/appkit/views/Event.h"
#include "platform/appkit/views/Window.h"

using namespace zarn::kit;

bool OVSidebarOutlineView::delegateAccepts(long row) {
    // Negative rows stop here, before itemAtRow is asked about them; without a delegate, all other
    // rows pass.
    if (row < 0) return false;
    OutlineViewDelegate* d = delegate();
    return !d || d->shouldSelectItem(*this, itemAtRow(row));
}

void OVSidebarOutlineView::mouseDown(Event& event) {
    // A click gives the sidebar the keys (the arrows then move its selection), even on a row it
    // refuses.
    if (Window* w = window()) w->makeFirstResponder(this);
    const long r = rowAtPoint(convertPoint(event.locationInWindow(), nullptr));
    if (!delegateAccepts(r)) return;
    const size_t row = static_cast<size_t>(r);
    IndexSet sel = selectedRowIndexes();
    const uint64_t flags = event.modifierFlags();
    if (sel.empty()) {
        sel = IndexSet{row};
        selectRowIndexes(sel, false);
        m_anchorRow = r;
        m_lastShiftSelection = {row, 1};
    } else if (flags & ShiftKeyMask) {
        // Taking the old shift range out first lets a later shift-click shrink it. With row 0
        // selected and the anchor at 2, shift-clicking 6 gives 0 and 2 to 6; shift-clicking 4 then
        // removes 2 to 6 and adds 2 to 4, leaving row 0 alone.
        sel.removeRange(m_lastShiftSelection.location, m_lastShiftSelection.length);
        const long anchor = m_anchorRow < 0 ? r : m_anchorRow;
        const size_t lo = static_cast<size_t>(std::min(anchor, r)), hi = static_cast<size_t>(std::max(anchor, r));
        m_lastShiftSelection = {lo, hi - lo + 1};
        sel.addRange(lo, hi - lo + 1);
        for (size_t i = lo; i <= hi; ++i)
            if (!delegateAccepts(static_cast<long>(i))) sel.remove(i);
        selectRowIndexes(sel, false);
        setKeyboardAnchor(anchor, r);
    } else if (flags & CommandKeyMask) {
        if (!sel.contains(row))
            sel.add(row);
        else if (sel.count() > 1)
            sel.remove(row);
        selectRowIndexes(sel, false);
        m_anchorRow = r;
        m_lastShiftSelection = {row, 1};
    } else {
        deselectAll();
        sel = IndexSet{row};
        selectRowIndexes(sel, false);
        m_anchorRow = r;
        m_lastShiftSelection = {row, 1};
    }
    // The second test also catches a shift-click into an empty selection, which took the first
    // branch and has not set the keyboard anchor yet.
    if (!(flags & ShiftKeyMask) || m_anchorRow == r) setKeyboardAnchor(r, r);
    track(r, sel, event);
}

void OVSidebarOutlineView::track(long row, const IndexSet& selection, Event& event) {
    Window* w = event.window() ? event.window() : window();
    if (!w) return;
    // The handler may outlive the view, so it holds only a weak reference, and it copies the
    // selection because mouseDown's set is a local.
    std::weak_ptr<Object> weakSelf = weak_from_this();
    w->captureMouse([weakSelf, row, selection](Event& e) {
        auto self = std::dynamic_pointer_cast<OVSidebarOutlineView>(weakSelf.lock());
        if (!self) return;
        if (e.type() != EventType::LeftMouseDragged && e.type() != EventType::LeftMouseUp) return;
        if (self->rowAtPoint(self->convertPoint(e.locationInWindow(), nullptr)) == row) {
            self->selectRowIndexes(selection, true);
        } else if (self->selectedRowIndexes().count() >= 2) {
            // Pressing 3 with 1 and 3 selected and dragging away leaves 1; a sole selected row
            // stays, its count being below 2.
            IndexSet now = self->selectedRowIndexes();
            now.remove(static_cast<size_t>(row));
            self->selectRowIndexes(now, false);
        }
    });
}
