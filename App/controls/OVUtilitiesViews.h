// The utility class methods that need the drawing kit: fonts with fall-backs, the modifier keys of
// the current event, and scrolling a scroll view's document to its top or bottom.
#pragma once

#include "platform/appkit/graphics/Font.h"

#include <memory>
#include <string_view>

namespace zarn::kit {
class ScrollView;
class View;
}  // namespace zarn::kit

namespace zarn::model {

// Main thread.
class OVUtilitiesViews {
public:
    // The font of that name and size when it exists; else, for a name containing "Bold",
    // "Arial Bold", "Lucida Grande Bold" or the bold system font, and for any other name "Arial",
    // "Lucida Grande" or the system font, the first that exists.
    static kit::Font OVFontWithName(std::string_view name, double size);
    // Bit 19 (Option) and bit 20 (Command) of the current event's modifier flags.
    static bool optionKeyIsDown();
    static bool commandKeyIsDown();
    // Makes `view` the document of `scrollView` and scrolls to its top (bottom), x = 0.
    static void scrollViewToTop(const std::shared_ptr<kit::View>& view, kit::ScrollView& scrollView);
    static void scrollViewToBottom(const std::shared_ptr<kit::View>& view, kit::ScrollView& scrollView);
};

}  // namespace zarn::model
