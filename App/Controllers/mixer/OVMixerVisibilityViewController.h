// The mixer-visibility pane: one check box per hardware mixer of a device, choosing which mixers
// the Mixer tab shows (the device's "mixersVisibleMask", bit i for mixer i). The last visible
// mixer cannot be hidden. The Mixer tab puts it on the first visible mixer row of such a device;
// any other row or pane may make one the same way. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "App/Controllers/shared/OVViewController.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/Matrix.h"

// A check box of the pane. Rows past the device's mixers are transparent: not drawn, not
// clickable.
class OVMixerVisibilityCell : public zarn::kit::ButtonCell {
public:
    OVMixerVisibilityCell();
    bool isTransparent() const { return m_transparent; }
    void setTransparent(bool t);
    void drawWithFrame(const zarn::kit::Rect& frame, zarn::kit::View& controlView) override;
    std::shared_ptr<zarn::kit::Cell> copy() const override;

private:
    bool m_transparent = false;
};

class OVMixerVisibilityViewController : public OVViewController {
public:
    static constexpr const char* kNibName = "OVMixersVisibilityView";
    // The rows of the pane's matrix: the most mixers it can show.
    static constexpr size_t kMatrixRows = 16;

    // The device (not retained) and its mixer count (the length of "mixerIDs" / 4, else 0), kept
    // before the view loads. Make it with OVViewController::create<...>(device).
    explicit OVMixerVisibilityViewController(const std::shared_ptr<zarn::kit::Object>& device);

    // Check boxes for the device's mixers, ticked by its mask; the other rows transparent. The
    // pane reads the device here and at each click only.
    void awakeFromNib() override;
    // The matrix's action: writes the mask with the clicked mixer's bit set or cleared, except
    // that the last visible mixer is ticked again and nothing is written.
    void clickedVisibilityButton(zarn::kit::Matrix& sender);
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

    std::shared_ptr<zarn::kit::Object> device() const { return m_device.lock(); }
    uint32_t numberOfMixers() const { return m_nNumberOfMixers; }

    // Outlet.
    std::shared_ptr<zarn::kit::Matrix> mibMixersVisibleMatrix;

private:
    zarn::kit::WeakRef<zarn::kit::Object> m_device;
    uint32_t m_nNumberOfMixers = 0;
};
