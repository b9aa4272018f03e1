// The sticky button and the insert pop-up.
#include "App/controls/OVStickyButton.h"

#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/foundation/Log.h"

using namespace zarn::kit;

void OVStickyButton::drawRect(const Rect& dirtyRect) {
    const std::string stem = cell()->image().name();
    std::string name;
    // Being disabled is tested before the state, so a disabled button that is on shows
    // "N_Disabled" rather than "N_On", and a disabled mixed one still gets a bitmap.
    if (!isEnabled())
        name = stem + "_Disabled";
    else if (state() == OnState)
        name = stem + "_On";
    else if (state() == OffState)
        name = stem;
    else
        return;
    // An image without a name skips the lookup, which would otherwise ask for a bare suffix.
    const Image bitmap = stem.empty() ? Image() : Image::named(name);
    if (bitmap.isNull()) {
        Button::drawRect(dirtyRect);
        return;
    }
    if (GraphicsContext* gc = GraphicsContext::current()) gc->drawImage(bitmap, bounds(), CompositeOp::Copy, 1.0);
}

bool myPopUpCell::validateMenuItem(MenuItem& item) {
    Log::line("Check\n");
    return PopUpButtonCell::validateMenuItem(item);
}
