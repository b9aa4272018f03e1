// The drawing tests' orientation marker.
#pragma once

#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/graphics/Image.h"
#include "platform/appkit/graphics/ImageCanvas.h"

namespace zarn::kit::test {

// A 4 x 3 image: bottom-left pixel red, top-right blue (as seen upright), rest transparent.
inline Image markerImage() {
    ImageCanvas canvas(4, 3);
    canvas.draw([](GraphicsContext& g) {
        g.setFillColor(Color::rgb8(255, 0, 0));
        g.fillRect({0, 0, 1, 1});
        g.setFillColor(Color::rgb8(0, 0, 255));
        g.fillRect({3, 2, 1, 1});
    });
    return canvas.image();
}

}  // namespace zarn::kit::test
