// The panel's square push buttons share this cell: a rounded rectangle filled with two vertical
// gradients (upper and lower half) that differ for off, on and disabled, outlined in grey. Each
// kind supplies its on colours (twelve component methods, 0-255), its press behaviour and perhaps
// a label. An Option-click is reported to the delegate.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/controls/Control.h"
#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/graphics/Path.h"

class OVGradientButtonCell;

class OVGradientButtonCellDelegate {
public:
    virtual ~OVGradientButtonCellDelegate() = default;
    virtual void onButtonCellOptionClicked(OVGradientButtonCell& cell) = 0;
};

class OVGradientButtonCell : public zarn::kit::ActionCell {
public:
    OVGradientButtonCell();

    bool on() const { return m_on; }
    void setOn(bool on);

    // Held weakly: a delegate that is gone is not told.
    std::shared_ptr<OVGradientButtonCellDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<OVGradientButtonCellDelegate>& d) { m_delegate = d; }

    virtual double cornerRadius() const { return 4.0; }

    // On-state colours, one component each (0-255). The base answers 255 (white).
    virtual double onTopFillColorStartRedComponent() const { return 255; }
    virtual double onTopFillColorStartGreenComponent() const { return 255; }
    virtual double onTopFillColorStartBlueComponent() const { return 255; }
    virtual double onTopFillColorEndRedComponent() const { return 255; }
    virtual double onTopFillColorEndGreenComponent() const { return 255; }
    virtual double onTopFillColorEndBlueComponent() const { return 255; }
    virtual double onBottomFillColorStartRedComponent() const { return 255; }
    virtual double onBottomFillColorStartGreenComponent() const { return 255; }
    virtual double onBottomFillColorStartBlueComponent() const { return 255; }
    virtual double onBottomFillColorEndRedComponent() const { return 255; }
    virtual double onBottomFillColorEndGreenComponent() const { return 255; }
    virtual double onBottomFillColorEndBlueComponent() const { return 255; }

    zarn::kit::Gradient onTopFillGradient() const;
    zarn::kit::Gradient onBottomFillGradient() const;

    bool startTrackingAt(zarn::kit::Point p, zarn::kit::View& controlView) override;
    // At the up: a mute button toggles through its control (so the value reaches its binding),
    // any other flips its state; then with Option held the delegate hears of it.
    void stopTracking(zarn::kit::Point last, zarn::kit::Point p, zarn::kit::View& controlView, bool mouseIsUp) override;

    void drawInteriorWithFrame(const zarn::kit::Rect& frame, zarn::kit::View& controlView) override;

protected:
    // The label drawn over the button (none in the base) and its font size.
    virtual std::string labelText() const { return {}; }
    virtual double labelSize() const { return 12; }
    void drawLabel(zarn::kit::GraphicsContext& gc, zarn::kit::View& controlView) const;

private:
    std::optional<zarn::kit::Path> m_outlinePath;
    bool m_on = false;
    zarn::kit::Color m_topEdgeColor;
    zarn::kit::Color m_disabledEdgeColor;
    zarn::kit::Gradient m_offTopFillGradient;
    zarn::kit::Gradient m_offBottomFillGradient;
    zarn::kit::Gradient m_disabledTopFillGradient;
    zarn::kit::Gradient m_disabledBottomFillGradient;
    std::weak_ptr<OVGradientButtonCellDelegate> m_delegate;
};
