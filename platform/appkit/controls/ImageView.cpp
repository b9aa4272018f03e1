// The image view.
#include "platform/appkit/controls/ImageView.h"

#include "platform/appkit/graphics/GraphicsContext.h"

#include <algorithm>
#include <cmath>

namespace zarn::kit {

// Draws an image inside a control's frame and lets a binding choose that image by name. The cell
// holds the scaling mode and works out the target rectangle, which drawing then uses under a clip;
// the view forwards to its cell. Copying must carry the scaling over separately from the shared
// cell state.
std::shared_ptr<Cell> ImageCell::copy() const {
    auto c = std::make_shared<ImageCell>();
    copyCellStateTo(*c);
    c->m_scaling = m_scaling;
    return c;
}

void ImageCell::setImageScaling(ImageScaling s) {
    m_scaling = s;
    markNeedsDisplay();
}

Rect ImageCell::imageRectForBounds(const Rect& frame) const {
    if (image().isNull()) return Rect{};
    Size s = image().size();
    // Written as negated comparisons so that a NaN size is refused too, before the divisions
    // below.
    if (!(s.width > 0) || !(s.height > 0)) return Rect{};
    switch (m_scaling) {
    case ImageScaling::AxesIndependently:
        return frame;
    case ImageScaling::None:
        break;
    case ImageScaling::ProportionallyDown:
    case ImageScaling::ProportionallyUpOrDown: {
        double k = std::min(frame.width() / s.width, frame.height() / s.height);
        // The cap stops enlargement: a 20x20 image in a 100x100 frame keeps factor 1 instead of 5.
        if (m_scaling == ImageScaling::ProportionallyDown) k = std::min(k, 1.0);
        s = Size{s.width * k, s.height * k};
        break;
    }
    }
    return Rect{std::round(frame.midX() - s.width / 2), std::round(frame.midY() - s.height / 2), s.width, s.height};
}

void ImageCell::drawInteriorWithFrame(const Rect& frame, View&) {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc || image().isNull()) return;
    gc->save();
    // An unscaled image may be larger than the frame, so the overflow is cut off here.
    gc->clipToRect(frame);
    gc->drawImage(image(), imageRectForBounds(frame), CompositeOp::SourceOver, isEnabled() ? 1.0 : 0.5);
    gc->restore();
}

ImageView::ImageView(Rect frame) : Control(frame) {}

void ImageView::setImageScaling(ImageScaling s) {
    // The cell can be replaced through setCell; one that is not an ImageCell ignores the scaling.
    if (auto* c = dynamic_cast<ImageCell*>(cell())) c->setImageScaling(s);
}

BindingSlot ImageView::exposedBinding(std::string_view name) {
    if (name != "value") return Control::exposedBinding(name);
    BindingSlot slot;
    slot.kind = BindingKind::State;
    slot.apply = [this](const Value& v) {
        setImage(v.isString() && !v.asString().empty() ? Image::named(v.asString()) : Image());
        setNeedsDisplay(true);
    };
    slot.current = [this] { return image().isNull() ? Value() : Value(image().name()); };
    return slot;
}

}  // namespace zarn::kit
