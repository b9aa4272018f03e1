// Draws a new bitmap image through a y-up GraphicsContext (origin at the bottom-left), for
// generated artwork and tests.
#pragma once

#include <functional>
#include <memory>

#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/graphics/Image.h"

namespace zarn::kit {

class ImageCanvas {
public:
    // A transparent canvas of the given pixel size (at least 1 x 1).
    ImageCanvas(int pixelWidth, int pixelHeight);
    ~ImageCanvas();
    ImageCanvas(const ImageCanvas&) = delete;
    ImageCanvas& operator=(const ImageCanvas&) = delete;

    // Runs fn with a context over the canvas; GraphicsContext::current() is that context during
    // the call. `antialias` false draws hard pixel edges (LED art).
    void draw(const std::function<void(GraphicsContext&)>& fn, bool antialias = true);

    // A copy of the pixels drawn so far, as an image of the canvas's size.
    Image image() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace zarn::kit
