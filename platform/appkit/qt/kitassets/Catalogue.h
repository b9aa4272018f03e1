// Every image the applications load by name, as a name, a size and a drawing: kitassets writes
// them into the resource folders at build time, so no binary art is kept in the source tree.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/appkit/graphics/GraphicsContext.h"

namespace zarn::kit::assets {

struct Asset {
    std::string name;  // resource name without extension
    bool tiff = false;  // else PNG
    int width = 0;
    int height = 0;
    bool antialias = true;  // LED art is drawn with hard pixel edges
    std::function<void(GraphicsContext&)> draw;  // y-up, origin at the bottom-left

    std::string fileName() const { return name + (tiff ? ".tiff" : ".png"); }
};

void addMeters(std::vector<Asset>& out);
void addControls(std::vector<Asset>& out);
void addPictures(std::vector<Asset>& out);
// The applications' icons in the desktop's icon theme: names are paths "hicolor/<n>x<n>/apps/<id>".
void addApplicationIcons(std::vector<Asset>& out);

inline std::vector<Asset> catalogue() {
    std::vector<Asset> all;
    addMeters(all);
    addControls(all);
    addPictures(all);
    return all;
}

inline std::vector<Asset> applicationIcons() {
    std::vector<Asset> all;
    addApplicationIcons(all);
    return all;
}

}  // namespace zarn::kit::assets
