/*
 * Asks the user whether an audio unit should become the computer's default output and input, and
 * applies the answer. The constructor builds one panel that is reused: an offer fills in the
 * message and the selector, lays the panel out again and keeps the device list. A pressed button
 * comes back through the Actions target to buttonPressed, which reads that list and the selector,
 * sets the defaults and empties the list. The status area item at the end stands apart from this.
 */
#include "agent/DefaultInputOutputController.h"

#include "App/Model/OVAudioModelHardware.h"
#include "App/Model/PersistenceSettingController.h"
#include "agent/AgentViews.h"
#include "agent/Model/AgentModel.h"
#include "platform/appkit/controls/Menu.h"
#include "platform/appshell/Application.h"
#include "platform/foundation/Log.h"

using namespace zarn::kit;
namespace hw = zarn::model::hw;

namespace traymate {

namespace {

// Turns the buttons' action message into a call on the controller. It holds a plain reference, so
// it must not be used after the controller is gone.
class Actions : public Object {
public:
    explicit Actions(DefaultInputOutputController& c) : m_c(c) {}
    bool performAction(std::string_view action, Object* sender) override {
        if (action != "buttonPressed:") return false;
        const auto* view = dynamic_cast<const View*>(sender);
        // A sender that is not a view has no tag and counts as a decline, so the panel closes and
        // the defaults stay as they are.
        m_c.buttonPressed(view ? view->tag() : DefaultInputOutputController::kDecline);
        return true;
    }

private:
    DefaultInputOutputController& m_c;
};

}  // namespace

DefaultInputOutputController::DefaultInputOutputController() : m_actions(std::make_shared<Actions>(*this)) {
    const Rect frame{0, 0, kWidth, 170};
    m_panel = std::make_shared<Panel>(frame, TitledWindowMask | ClosableWindowMask);
    m_panel->setTitle("Sound input and output");
    auto content = std::make_shared<FlippedView>(frame);
    m_message = std::make_shared<WrappingLabel>(Rect{20, 12, kWidth - 40, 44});
    content->addSubview(m_message);
    m_selector = std::make_shared<PopUpButton>(Rect{20, 60, 260, 24});
    // With one unit the choice is made already: the selector stays off until several are offered.
    m_selector->setEnabled(false);
    m_selector->setHidden(true);
    content->addSubview(m_selector);
    m_doNotAskAgain = std::make_shared<Button>(Rect{20, 100, 260, 20});
    m_doNotAskAgain->setButtonType(ButtonType::Switch);
    m_doNotAskAgain->setTitle("Do not ask again");
    m_doNotAskAgain->setState(0);
    content->addSubview(m_doNotAskAgain);
    auto yes = std::make_shared<Button>(Rect{kWidth - 100, 132, 80, 24});
    yes->setTitle("Yes");
    yes->setTag(kAccept);
    auto no = std::make_shared<Button>(Rect{kWidth - 190, 132, 80, 24});
    no->setTitle("No");
    no->setTag(kDecline);
    for (const auto& b : {yes, no}) {
        b->setTarget(m_actions);
        b->setAction("buttonPressed:");
        content->addSubview(b);
    }
    m_panel->setContentView(content);
    // Both buttons are kept because layOut moves them; they must be set before the first layOut
    // call below, which dereferences them.
    m_yes = yes;
    m_no = no;
    layOut(false);
}

// With the selector the box sits at 92, the buttons at 124 and the panel is 162 high; without it
// these are 58, 90 and 128. The buttons are 24 high, so 14 points stay free beneath them either
// way.
void DefaultInputOutputController::layOut(bool withSelector) {
    // The selector's band is there only when it is: with one unit the box follows the message.
    const double box = withSelector ? 92 : 58;
    m_doNotAskAgain->setFrameOrigin(Point{20, box});
    m_yes->setFrameOrigin(Point{kWidth - 100, box + 32});
    m_no->setFrameOrigin(Point{kWidth - 190, box + 32});
    const Size size{kWidth, box + 70};
    m_panel->setContentSize(size);
    m_panel->contentView()->setFrameSize(size);
    // Under the status area's corner of the screen, where the agent lives, rather than over the
    // middle of the screen, where the control panel's window usually is.
    const Rect visible = Window::screenVisibleFrame();
    // Screen y grows upwards and the origin is the panel's lower left corner, hence the height is
    // subtracted too. With a right edge at 1920, x is 1920 - 420 - 20 = 1480.
    m_panel->setFrameOrigin(Point{visible.maxX() - size.width - kScreenMargin, visible.maxY() - size.height - kScreenMargin});
}

DefaultInputOutputController::~DefaultInputOutputController() { m_panel->orderOut(); }

void DefaultInputOutputController::displayDefaultInputOutputPanel(const std::vector<std::shared_ptr<OVAudioDeviceModel>>& devices) {
    // A preference that was never stored does not block the offer; only a stored true does.
    const Value doNotDisplay = zarn::model::PersistenceSettingController::sharedManager().objectForKey(kDoNotDisplayKey);
    if ((!doNotDisplay.isNilOrNull() && doNotDisplay.boolValue()) || devices.empty()) return;
    if (devices.size() == 1) {
        const std::string name = devices.front()->name();
        // The question is built around the name, so a single unit without one is not offered.
        if (name.empty()) return;
        m_message->setStringValue("Would you like to choose " + name + " for computer sound input and output?");
        m_selector->setEnabled(false);
        m_selector->setHidden(true);
        layOut(false);
    } else {
        m_message->setStringValue("Would you like to choose one of the following devices for computer sound input and output?");
        m_selector->removeAllItems();
        for (const auto& d : devices) m_selector->addItemWithTitle(d->name());
        m_selector->selectItemAtIndex(0);
        m_selector->setEnabled(true);
        m_selector->setHidden(false);
        layOut(true);
    }
    // Set only after the early returns, so a call that offers nothing leaves an earlier offer's
    // list in place. The shared pointers keep the offered models alive until the answer.
    m_orvaneDeviceList = devices;
    m_panel->makeKeyAndOrderFront();
    if (Application* app = Application::shared()) app->activateIgnoringOtherApps(true);
}

// The box is stored before the tag is looked at, so "No" with the box ticked also stops later
// offers.
void DefaultInputOutputController::buttonPressed(int tag) {
    (void)zarn::model::PersistenceSettingController::sharedManager().setObject(Value(m_doNotAskAgain->state() == 1),
                                                                              kDoNotDisplayKey);
    if (tag == kAccept && !m_orvaneDeviceList.empty()) {
        // The selector is enabled only when several units were offered, so its state tells whether
        // there is a selection to read.
        long index = m_selector->isEnabled() ? m_selector->indexOfSelectedItem() : 0;
        // No selection, or an index past the list, falls back to the first unit.
        if (index < 0 || size_t(index) >= m_orvaneDeviceList.size()) index = 0;
        const auto& device = m_orvaneDeviceList[size_t(index)];
        const UInt32 id = UInt32(device->audioObjectID());
        // Output and input are set separately: if one fails it is logged and the other is still
        // tried.
        for (UInt32 selector : {kAudioHardwarePropertyDefaultOutputDevice, kAudioHardwarePropertyDefaultInputDevice}) {
            const OSStatus status = hw::caSet(kAudioObjectSystemObject, {selector, kAudioObjectPropertyScopeGlobal, 0}, 0,
                                              nullptr, sizeof id, &id);
            if (status != 0)
                Log::format("%s could not become the default %s (%d)", device->name().c_str(),
                            selector == kAudioHardwarePropertyDefaultOutputDevice ? "output" : "input", int(status));
        }
    }
    // Emptied only after the loop, because device refers to an element of this list.
    m_orvaneDeviceList.clear();
    m_panel->orderOut();
}

OrvaneSystemTrayIcon::OrvaneSystemTrayIcon() {
    m_statusItem.setImageName(zarn::kit::StatusItem::kDefaultImageName);
    m_statusItem.setToolTip("traymate");
    // Image, tooltip and menu are in place before the item is shown.
    m_statusItem.setMenu(std::make_shared<Menu>("traymate"));
    (void)m_statusItem.show();
}

}  // namespace traymate
