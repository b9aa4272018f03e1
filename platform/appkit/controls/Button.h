// Push buttons (momentary or on/off) and check boxes, drawn flat. The value is the state.
#pragma once

#include "platform/appkit/controls/Control.h"

namespace zarn::kit {

enum class ButtonType {
    MomentaryPushIn,  // lit while pressed, no state
    PushOnPushOff,    // toggles its state at each completed click
    Switch,           // a check box: toggles, drawn as a box and a title
    Radio,            // a radio button: a click turns it on, drawn as a circle and a title
};

class ButtonCell : public ActionCell {
public:
    ButtonCell();
    explicit ButtonCell(std::string title);

    ButtonType buttonType() const { return m_type; }
    void setButtonType(ButtonType t);
    // The value is the state (0 off, 1 on, -1 mixed).
    void setObjectValue(const Value& v) override;
    void setState(int s) override;
    // The state a completed click gives.
    int nextState() const;

    bool startTrackingAt(Point p, View& controlView) override;
    void stopTracking(Point last, Point p, View& controlView, bool mouseIsUp) override;
    void drawInteriorWithFrame(const Rect& frame, View& controlView) override;
    std::shared_ptr<Cell> copy() const override;

private:
    ButtonType m_type = ButtonType::MomentaryPushIn;
};

class Button : public Control {
public:
    explicit Button(Rect frame = {});

    ButtonCell* buttonCell() const { return dynamic_cast<ButtonCell*>(cell()); }
    void setButtonType(ButtonType t);
    int state() const { return cell()->state(); }
    void setState(int s) { cell()->setState(s); }
    const std::string& title() const { return cell()->title(); }
    void setTitle(std::string t) { cell()->setTitle(std::move(t)); }
    void performClick() override;

protected:
    std::shared_ptr<Cell> makeCell() const override { return std::make_shared<ButtonCell>(); }
    void applyBoundValue(const Value& v) override { setState(v.intValue()); }
};

}  // namespace zarn::kit
