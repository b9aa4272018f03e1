/*
 * Draws grey boxes from a cached outline, which subclasses shape through their radius, corner and
 * rectangle methods. Routing boxes can limit the outline to a top band, and their labelled form
 * paints a caption over it. Pop-up boxes pass a click on to their menu and copy the chosen title.
 */
#include "App/controls/OVBox.h"

#include "App/controls/OVUtilitiesViews.h"

#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/graphics/Font.h"
#include "platform/appkit/graphics/GraphicsContext.h"

using namespace zarn::kit;

OVBox::OVBox(Rect frame) : View(frame), m_boundsAtCreation(Rect{{0, 0}, frame.size}) {}

void OVBox::pathWithRoundedRect(Path& path, const Rect& rect, double radius) const {
    unsigned corners = 0;
    if (roundTopLeftCorner()) corners |= MinXMaxY;
    if (roundTopRightCorner()) corners |= MaxXMaxY;
    if (roundBottomRightCorner()) corners |= MaxXMinY;
    if (roundBottomLeftCorner()) corners |= MinXMinY;
    path.addRoundedRect(rect, radius, corners);
}

// Built on first use because virtual calls in the OVBox constructor would not reach the subclass
// methods. Later changes to what those methods return have no effect.
const Path& OVBox::path() const {
    if (!m_path) {
        m_path.emplace();
        pathWithRoundedRect(*m_path, pathRect(), cornerRadius());
    }
    return *m_path;
}

void OVBox::drawRect(const Rect&) {
    GraphicsContext* g = GraphicsContext::current();
    if (!g) return;
    g->save();
    g->translate(bounds().minX(), bounds().minY());
    g->setLineWidth(2);
    g->setStrokeColor(grayColor());
    g->setFillColor(grayColor());
    g->fillPath(path());
    g->strokePath(path());
    g->restore();
}

void OVPopupLabelBox::mouseDown(Event&) {
    auto popup = popupMenu();
    if (!popup) return;
    popup->performClick();
    if (auto l = label()) l->setStringValue(popup->titleOfSelectedItem());
}

OVRoutingBox::OVRoutingBox(Rect frame) : OVBox(frame) {}

OVRoutingBox::OVRoutingBox(Rect frame, double darkHeight) : OVBox(frame), m_darkHeight(darkHeight) {}

Rect OVRoutingBox::pathRect() const {
    const Rect b = boundsAtCreation();
    if (!m_darkHeight) return b;
    // With a height of 100 and a dark height of 20, the band runs from 80 to 100.
    return Rect{b.minX(), b.minY() + b.height() - *m_darkHeight, b.width(), *m_darkHeight};
}

void OVRoutingLabelBox::setLabel(std::string label) {
    m_label = std::move(label);
    setNeedsDisplay(true);
}

void OVRoutingLabelBox::drawRect(const Rect& dirtyRect) {
    OVBox::drawRect(dirtyRect);
    GraphicsContext* g = GraphicsContext::current();
    if (!g) return;
    TextAttributes attributes;
    attributes.font = zarn::model::OVUtilitiesViews::OVFontWithName(labelFontName(), 9);
    attributes.color = Color::white(1);
    const double h = bounds().height();
    // At height 20 the base offset is 5.5, so a row caption sits at 2.5 and a column caption at
    // 8.5. The current bounds are used, so the caption moves on a resize while the outline stays.
    g->drawText(m_label, Point{5, (h - 9) / 2 + labelYOffset()}, attributes);
}
