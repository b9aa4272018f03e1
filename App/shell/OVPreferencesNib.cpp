/*
 * Builds the preferences window in code: three switch buttons stacked in a flipped view, each
 * sending its action to the target passed in, and a window class that turns two key presses into a
 * close.
 */
#include "App/shell/OVPreferencesNib.h"

#include "App/controls/OVFlippedView.h"
#include "platform/appkit/views/Event.h"

using namespace zarn::kit;

namespace {

// A settings window closes with Escape and Ctrl+W, as such windows do.
class PreferencesWindow : public Window {
public:
    using Window::Window;
    void keyDown(Event& event) override {
        // Other flag bits are masked off so they can't spoil the exact comparisons below; an added
        // Shift still does, and the event then goes on to Window.
        const uint64_t mods = event.modifierFlags() & (CommandKeyMask | ShiftKeyMask | AlternateKeyMask | ControlKeyMask);
        const bool escape = event.characters() == "\x1b" && mods == 0;
        const bool closeKey = event.charactersIgnoringModifiers() == "w" && mods == CommandKeyMask;
        if (!escape && !closeKey) return Window::keyDown(event);
        performClose();
    }
};

}  // namespace

OVPreferencesNib OVPreferencesNib::load(const std::shared_ptr<Object>& target) {
    const Rect frame{0, 0, 440, 124};
    OVPreferencesNib nib;
    nib.window = std::make_shared<PreferencesWindow>(frame, TitledWindowMask | ClosableWindowMask);
    nib.window->setTitle("Preferences");
    auto content = std::make_shared<OVFlippedView>(frame);
    // Shared by the calls of box, which move it 30 down each time: the boxes sit at 20, 50 and 80,
    // and the last ends at 100 of the 124 high content.
    double y = 20;
    auto box = [&](const char* title, const char* action) {
        auto b = std::make_shared<Button>(Rect{20, y, 400, 20});
        b->setButtonType(ButtonType::Switch);
        b->setTitle(title);
        b->setState(1);
        b->setTarget(target);
        b->setAction(action);
        content->addSubview(b);
        y += 30;
        return b;
    };
    nib.openMostRecentConfigurationFilePrefButton =
        box("Open the most recent setup at start", "selectOpenMostRecentConfigurationFile:");
    nib.autoLaunchBrevantPrefButton =
        box("Start consolia when a unit is connected", "selectLaunchBrevant2AutomaticallyWhenConnectingDevice:");
    nib.enablePopUpPrefButton = box("Show the menu-bar agent's pop-ups", "selectDisplayPopups:");
    nib.window->setContentView(content);
    nib.window->center();
    return nib;
}
