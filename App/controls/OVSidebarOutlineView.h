// The device sidebar's outline view, with its own multiple-selection rules: a plain click selects
// one row, shift extends from the anchor row (replacing the last shift range), command toggles a
// row (never the sole selected one), and a press dragged back over its row keeps it selected.
#pragma once

#include <cstddef>

#include "platform/appkit/controls/OutlineView.h"

class OVSidebarOutlineView : public zarn::kit::OutlineView {
public:
    using OutlineView::OutlineView;

    struct Range {
        size_t location = 0;
        size_t length = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };

    long anchorRow() const { return m_anchorRow; }
    Range lastShiftSelection() const { return m_lastShiftSelection; }

    void mouseDown(zarn::kit::Event& event) override;

private:
    bool delegateAccepts(long row);
    void track(long row, const zarn::kit::IndexSet& selection, zarn::kit::Event& event);

    long m_anchorRow = -1;
    Range m_lastShiftSelection;
};
