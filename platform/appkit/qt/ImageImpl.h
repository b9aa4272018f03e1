// What an Image holds (private to the kit's Qt half and the testkit).
#pragma once

#include <QImage>

#include <string>

#include "platform/appkit/graphics/Image.h"

namespace zarn::kit {

struct Image::Impl {
    QImage pixels;  // premultiplied ARGB32
    Size size;      // drawing size in points
    std::string name;
};

namespace qt {
// Wraps decoded pixels as an image of their pixel size.
Image imageFromQImage(const QImage& pixels, std::string name = {});
}  // namespace qt

}  // namespace zarn::kit
