// The sidebar bases of the Input and Output tabs' rows: the analog sidebar (column labels, the
// show/hide-trims and reset-trims buttons) and the digital sidebar (the first two cards' S/PDIF
// choosers). Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "App/Controllers/shared/OVIORowViewController.h"
#include "App/Controllers/shared/OVViewController.h"

namespace zarn::kit {
class Button;
class PopUpButton;
class TextField;
}  // namespace zarn::kit

// The column labels beside a device's analog inputs or outputs, the show/hide-trims button
// (remembered per device and direction) and the reset-trims button. The input and output sidebars
// differ in the channels they scan, their labels, the preference key and the question's texts.
class OVAnalogIOSidebarViewController : public OVViewController {
public:
    void setDevice(const std::shared_ptr<zarn::kit::Object>& device);
    void setDelegate(OVAnalogIOSidebarViewControllerDelegate* d) { m_delegate = d; }
    void selectShowHideTrims(zarn::kit::Object* sender);
    // Asks first; only "Reset All Trims" resets.
    void selectResetTrims();
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

    // The answer of the reset question (tests replace it); true resets.
    static void setResetConfirmer(std::function<bool()> confirmer);

    std::shared_ptr<zarn::kit::Button> showHideTrimsButton, resetTrimsButton;
    std::shared_ptr<zarn::kit::TextField> label1, label2, label3, resetTrimLabel;
    std::string deviceUID;

protected:
    virtual const char* channelListKey() const = 0;
    virtual const char* preferencePrefix() const = 0;
    virtual const char* resetQuestion() const = 0;
    virtual const char* resetExplanation() const = 0;

private:
    OVAnalogIOSidebarViewControllerDelegate* m_delegate = nullptr;
};

// The choosers of the first two cards of a device: which optical pair the S/PDIF input replaces
// (inputs) or which pair the S/PDIF output mirrors (outputs). The bindings carry the choice.
class OVDigitalIOSidebarViewController : public OVViewController {
public:
    void setDevice(const std::shared_ptr<zarn::kit::Object>& device);
    void setBindings() override;
    void clearBindings() override;
    std::shared_ptr<zarn::kit::Object> selectedDevice() const { return m_device.lock(); }
    std::shared_ptr<zarn::kit::Object> card1() const { return m_card1.lock(); }
    std::shared_ptr<zarn::kit::Object> card2() const { return m_card2.lock(); }

protected:
    // The card key whose presence shows a chooser, and the three keys it binds.
    struct Keys {
        const char* presence;
        const char* content;
        const char* contentValues;
        const char* selected;
    };
    virtual Keys keys() const = 0;
    virtual std::shared_ptr<zarn::kit::PopUpButton> popup12() const = 0;
    virtual std::shared_ptr<zarn::kit::PopUpButton> popup34() const = 0;
    virtual std::shared_ptr<zarn::kit::TextField> label12() const = 0;
    virtual std::shared_ptr<zarn::kit::TextField> label34() const = 0;

private:
    zarn::kit::WeakRef<zarn::kit::Object> m_device, m_card1, m_card2;
};
