/*
 * Ties a column of check boxes to the bits of a device's visibility mask. awakeFromNib sets up the
 * boxes from the mask and tags each with its bit number; a click arrives through performAction and
 * clickedVisibilityButton, which reads the mask afresh and writes the changed value back to the
 * device. The pane keeps no copy of the mask, and showing or removing mixer rows is left to
 * whoever observes the property.
 */
#include "App/Controllers/mixer/OVMixerVisibilityViewController.h"

#include "platform/appkit/views/View.h"

using namespace zarn::kit;

OVMixerVisibilityCell::OVMixerVisibilityCell() { setButtonType(ButtonType::Switch); }

void OVMixerVisibilityCell::setTransparent(bool t) {
    m_transparent = t;
    // A transparent cell takes no click either.
    setEnabled(!t);
    markNeedsDisplay();
}

void OVMixerVisibilityCell::drawWithFrame(const Rect& frame, View& controlView) {
    if (!m_transparent) ButtonCell::drawWithFrame(frame, controlView);
}

// A field added to this cell must be copied here by hand. m_transparent is assigned directly
// because setTransparent would also change the enabled state.
std::shared_ptr<Cell> OVMixerVisibilityCell::copy() const {
    auto c = std::make_shared<OVMixerVisibilityCell>();
    copyCellStateTo(*c);
    c->setButtonType(buttonType());
    c->m_transparent = m_transparent;
    return c;
}

OVMixerVisibilityViewController::OVMixerVisibilityViewController(const std::shared_ptr<Object>& device)
    : m_device(device) {
    const Value ids = device ? device->valueForKey("mixerIDs") : Value();
    if (ids.isBytes()) m_nNumberOfMixers = uint32_t(ids.asBytes().size() / 4);
}

void OVMixerVisibilityViewController::awakeFromNib() {
    auto d = device();
    if (!d || !mibMixersVisibleMatrix) return;
    const Value ids = d->valueForKey("mixerIDs");
    if (!ids.isBytes() || ids.asBytes().empty()) return;
    // A device with more mixers than the matrix has rows shows the first ones.
    const size_t n = std::min(ids.asBytes().size() / 4, mibMixersVisibleMatrix->numberOfRows());
    const uint64_t mask = d->valueForKey("mixersVisibleMask").unsignedLongLongValue();
    // Walks all matrix rows, not just n, so that unused ones are hidden: three mixers in a 16-row
    // matrix leave rows 3 to 15 transparent. Mask 5 ticks rows 0 and 2.
    for (size_t row = 0; row < mibMixersVisibleMatrix->numberOfRows(); ++row) {
        auto cell = std::dynamic_pointer_cast<OVMixerVisibilityCell>(mibMixersVisibleMatrix->cellAtRow(row, 0));
        if (!cell) continue;
        if (row >= n) {
            cell->setTransparent(true);
            continue;
        }
        cell->setTransparent(false);
        cell->setTarget(shared_from_this());
        cell->setTag(long(row));
        cell->setAction("clickedVisibilityButton:");
        cell->setState(row < 64 && ((mask >> row) & 1u) ? OnState : OffState);
    }
    mibMixersVisibleMatrix->setTarget(shared_from_this());
    mibMixersVisibleMatrix->setAction("clickedVisibilityButton:");
    mibMixersVisibleMatrix->setNeedsDisplay(true);
}

void OVMixerVisibilityViewController::clickedVisibilityButton(Matrix& sender) {
    auto d = device();
    auto cell = sender.selectedCell();
    if (!d || !cell) return;
    // The modulo keeps the shift below the 32 bits of the type.
    const uint32_t bit = uint32_t{1} << (uint64_t(cell->tag()) % 32);
    const uint32_t m = uint32_t(d->valueForKey("mixersVisibleMask").unsignedLongLongValue() & 0xFFFFFFFFu);
    uint32_t written = m;
    if (cell->state() == OnState) {
        // Nothing changes, so nothing is written and observers aren't woken.
        if (m & bit) return;
        written = m | bit;
    } else {
        // With mask 4, unticking row 2 would leave 0 and is refused; with mask 6, unticking row 1
        // leaves 4 and is written.
        if ((m & ~bit) == 0) {
            // The last visible mixer stays visible.
            cell->setState(OnState);
            sender.setNeedsDisplay(true);
            return;
        }
        written = m & ~bit;
    }
    d->setValue("mixersVisibleMask", Value(uint64_t{written}));
}

// The action counts as handled even when the sender is no matrix; other actions go to the base
// class.
bool OVMixerVisibilityViewController::performAction(std::string_view action, Object* sender) {
    if (action != "clickedVisibilityButton:") return OVViewController::performAction(action, sender);
    if (auto* matrix = dynamic_cast<Matrix*>(sender)) clickedVisibilityButton(*matrix);
    return true;
}
