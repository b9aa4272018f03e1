// The box.
#include "platform/appkit/controls/Box.h"

#include "platform/appkit/controls/Cell.h"
#include "platform/appkit/graphics/GraphicsContext.h"

#include <algorithm>
#include <cmath>

namespace zarn::kit {

namespace {
// Fits one content view inside a framed box and paints the frame, fill and title around it.
// Changes to the size, the title position, the margins or the content view run through
// placeContent, which gives the content the rectangle worked out by contentRect. The setters for
// looks alone store their value and ask for a redraw. drawRect reads those fields afresh at each
// pass and paints back to front: fill, outline, title.
constexpr double kTitleHeight = 16;
TextAttributes titleAttributes() {
    TextAttributes a;
    a.font = Font::systemFont(Font::smallSystemFontSize());
    a.lineBreak = LineBreak::TruncateTail;
    return a;
}
}  // namespace

Box::Box(Rect frame) : View(frame) {}

void Box::setTitle(std::string t) {
    m_title = std::move(t);
    setNeedsDisplay(true);
}

// The title position decides how much height contentRect leaves, so the content is fitted again as
// well as the box redrawn.
void Box::setTitlePosition(TitlePosition p) {
    m_titlePosition = p;
    placeContent();
    setNeedsDisplay(true);
}

void Box::setBoxType(BoxType t) {
    m_boxType = t;
    setNeedsDisplay(true);
}

void Box::setBorderType(BorderType t) {
    m_borderType = t;
    setNeedsDisplay(true);
}

void Box::setBorderColor(Color c) {
    m_borderColor = c;
    setNeedsDisplay(true);
}

void Box::setFillColor(Color c) {
    m_fillColor = c;
    setNeedsDisplay(true);
}

void Box::setBorderWidth(double w) {
    m_borderWidth = std::max(0.0, w);
    setNeedsDisplay(true);
}

void Box::setCornerRadius(double r) {
    m_cornerRadius = std::max(0.0, r);
    setNeedsDisplay(true);
}

void Box::setContentViewMargins(Size m) {
    m_margins = m;
    placeContent();
}

// Only the height is cut and the origin stays, so the strip comes off the high-y end. A box 60
// high with a title leaves 44 before the margins; a box lower than the strip gives 0, not a
// negative height.
Rect Box::contentRect() const {
    Rect r = bounds();
    if (m_titlePosition == TitlePosition::AtTop) r.size.height = std::max(0.0, r.height() - kTitleHeight);
    return r.insetBy(m_margins.width, m_margins.height);
}

// The old view leaves the box before the new one is stored. Null just empties the box. The closing
// placeContent replaces whatever frame the new view came with.
void Box::setContentView(std::shared_ptr<View> view) {
    if (m_content) m_content->removeFromSuperview();
    m_content = std::move(view);
    if (!m_content) return;
    m_content->setAutoresizingMask(ViewWidthSizable | ViewHeightSizable);
    addSubview(m_content);
    placeContent();
}

void Box::placeContent() {
    if (m_content) m_content->setFrame(contentRect());
}

void Box::setFrame(const Rect& frame) {
    // Compared before View::setFrame, which replaces the old frame. A move without a change of
    // size leaves the content alone.
    const bool sizeChanged = frame.size != this->frame().size;
    View::setFrame(frame);
    if (sizeChanged) placeContent();
}

void Box::drawRect(const Rect&) {
    GraphicsContext* gc = GraphicsContext::current();
    // Without a graphics context nothing is drawn. A separator is one unit thick, and the floor
    // puts it on a whole coordinate: a width of 5 has its middle at 2.5, so the line starts at 2.
    if (!gc || m_boxType == BoxType::Separator) {
        if (gc) {
            gc->setFillColor(m_borderColor);
            // A separator taller than it is wide stands upright (one between buttons in a row).
            if (bounds().height() > bounds().width())
                gc->fillRect(Rect{std::floor(bounds().midX()), 0, 1, bounds().height()});
            else
                gc->fillRect(Rect{0, std::floor(bounds().midY()), bounds().width(), 1});
        }
        return;
    }
    Rect frameRect = bounds();
    // Half the strip comes off here, so the outline's edge runs through the middle of the title
    // strip: 60 high gives 52, while the content stops at 44.
    if (m_titlePosition == TitlePosition::AtTop) frameRect.size.height -= kTitleHeight / 2;
    if (m_boxType == BoxType::Primary) {
        // A primary box has a fixed look; the fill colour, border colour, width and corner radius
        // fields count only for custom boxes.
        gc->setFillColor(Color::gray8(0, 0.05));
        gc->fillPath(roundedRectPath(frameRect.insetBy(0.5, 0.5), 4));
        gc->setStrokeColor(Color::gray8(0, 0.2));
        gc->setLineWidth(1);
        gc->strokePath(roundedRectPath(frameRect.insetBy(0.5, 0.5), 4));
    } else {
        // A stroke lies half on each side of its path, so the path moves in by half the width to
        // keep the border inside the frame: 1.5 for a width of 3.
        const double inset = m_borderType == BorderType::Line ? m_borderWidth / 2 : 0;
        const Rect r = frameRect.insetBy(inset, inset);
        if (m_fillColor.alpha > 0) {
            gc->setFillColor(m_fillColor);
            gc->fillPath(roundedRectPath(r, m_cornerRadius));
        }
        if (m_borderType == BorderType::Line && m_borderWidth > 0) {
            gc->setStrokeColor(m_borderColor);
            gc->setLineWidth(m_borderWidth);
            gc->strokePath(roundedRectPath(r, m_cornerRadius));
        }
    }
    if (m_titlePosition == TitlePosition::AtTop && !m_title.empty()) {
        const TextAttributes a = titleAttributes();
        const Size s = sizeWithAttributes(m_title, a);
        // The top edge is y 0 in a flipped view, and the full height less the text height
        // otherwise.
        const double y = isFlipped() ? 0 : bounds().height() - s.height;
        gc->drawText(m_title, Rect{8, y, std::max(0.0, bounds().width() - 16), s.height}, a);
    }
}

BindingSlot Box::exposedBinding(std::string_view name) {
    if (name == "hidden") {
        BindingSlot slot;
        slot.kind = BindingKind::State;
        // The slot's functions hold a plain pointer to the box, so they may be called only while
        // the box lives.
        slot.apply = [this](const Value& v) { setHidden(v.boolValue()); };
        slot.current = [this] { return Value(isHidden()); };
        return slot;
    }
    return View::exposedBinding(name);
}

}  // namespace zarn::kit
