// The small pale-yellow floating window that shows a knob's value while it is turned: one shared
// tip for the whole application, placed at the bottom-right corner of the view it describes, and
// a class-wide switch that turns all such tips off and on. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/graphics/Text.h"

namespace zarn::kit {
class View;
class Window;
}  // namespace zarn::kit

// The tip's text: drawn as a text field, then framed in a light grey hairline.
class OVToolTipTextField : public zarn::kit::TextField {
public:
    using TextField::TextField;
    void drawRect(const zarn::kit::Rect& dirtyRect) override;
};

class OVToolTip {
public:
    // Makes the shared tip when there is none (also while tips are hidden), then shows `text`
    // at the bottom-right corner of `view`. `point` does not affect the placement.
    static void setString(const std::string& text, zarn::kit::Point point, zarn::kit::View* view);
    // Turns tips off (true: the shared tip is also released, closing its window) or on. Tips
    // are off until a view turns them on.
    static void setHidden(bool hidden);
    static bool isHidden();
    // Releases the shared tip, closing its window.
    static void releaseSharedToolTip();
    // The shared tip, null when there is none.
    static OVToolTip* sharedToolTip();

    OVToolTip();
    ~OVToolTip();
    OVToolTip(const OVToolTip&) = delete;
    OVToolTip& operator=(const OVToolTip&) = delete;

    // While tips are hidden only the text changes; otherwise the window's top-left corner goes
    // to the view's bottom-right corner (screen coordinates) and its content becomes the text's
    // size plus (10, 4). (The instance side of setString.)
    void updateString(const std::string& text, zarn::kit::Point point, zarn::kit::View* view);

    const std::shared_ptr<zarn::kit::Window>& window() const { return m_window; }
    const std::shared_ptr<OVToolTipTextField>& textField() const { return m_textField; }
    const zarn::kit::TextAttributes& textAttributes() const { return m_textAttributes; }

private:
    std::shared_ptr<zarn::kit::Window> m_window;
    std::shared_ptr<OVToolTipTextField> m_textField;
    zarn::kit::TextAttributes m_textAttributes;
};
