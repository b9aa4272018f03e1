// Small pieces the agent's panels are built of.
#pragma once

#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/views/View.h"

namespace traymate {

// A content view laid out from the top.
class FlippedView : public zarn::kit::View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};

// A label of several lines, wrapped at word boundaries from its top: the panels' messages (a
// unit's name, the daemon's text, a list of products) are longer than one line of the panel.
class WrappingLabelCell : public zarn::kit::TextFieldCell {
public:
    void drawInteriorWithFrame(const zarn::kit::Rect& frame, zarn::kit::View&) override {
        zarn::kit::GraphicsContext* gc = zarn::kit::GraphicsContext::current();
        if (!gc) return;
        zarn::kit::TextAttributes attrs = textAttributes();
        attrs.color = isEnabled() ? textColor() : textColor().withAlpha(0.5);
        attrs.lineBreak = zarn::kit::LineBreak::WordWrap;
        gc->drawText(stringValue(), titleRectForBounds(frame), attrs);
    }
    std::shared_ptr<zarn::kit::Cell> copy() const override {
        auto c = std::make_shared<WrappingLabelCell>();
        copyTextFieldStateTo(*c);
        return c;
    }
};

class WrappingLabel : public zarn::kit::TextField {
public:
    explicit WrappingLabel(zarn::kit::Rect frame) : TextField(frame) {
        setEditable(false);
        setBezeled(false);
        setDrawsBackground(false);
    }

protected:
    std::shared_ptr<zarn::kit::Cell> makeCell() const override { return std::make_shared<WrappingLabelCell>(); }
};

}  // namespace traymate
