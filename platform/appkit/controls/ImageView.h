// A control that shows an image, centred, scaled down to fit when it is larger (proportionally
// unless told otherwise).
#pragma once

#include "platform/appkit/controls/Control.h"

namespace zarn::kit {

enum class ImageScaling { ProportionallyDown, AxesIndependently, None, ProportionallyUpOrDown };

class ImageCell : public Cell {
public:
    ImageScaling imageScaling() const { return m_scaling; }
    void setImageScaling(ImageScaling s);
    // Where the image goes in `frame`.
    Rect imageRectForBounds(const Rect& frame) const;
    void drawInteriorWithFrame(const Rect& frame, View& controlView) override;
    std::shared_ptr<Cell> copy() const override;

private:
    ImageScaling m_scaling = ImageScaling::ProportionallyDown;
};

class ImageView : public Control {
public:
    explicit ImageView(Rect frame = {});
    const Image& image() const { return cell()->image(); }
    void setImage(Image image) { cell()->setImage(std::move(image)); }
    void setImageScaling(ImageScaling s);
    // "value" binds the image by name: a text names a resource image (Image::named), anything
    // else (or a name without an image) shows none. Read-only: the view writes nothing back.
    BindingSlot exposedBinding(std::string_view name) override;

protected:
    std::shared_ptr<Cell> makeCell() const override { return std::make_shared<ImageCell>(); }
};

}  // namespace zarn::kit
