// The flat grey section background of the panel's rows: a light grey fill with an etched edge
// (dark, lightest, light hairlines) at the right and the bottom. Not flipped. Grey levels come
// from small overridable methods, so a subclass changes the look by overriding one of them.
#pragma once

#include <optional>

#include "platform/appkit/graphics/Color.h"
#include "platform/appkit/views/View.h"

class OVSegmentView : public zarn::kit::View {
public:
    explicit OVSegmentView(zarn::kit::Rect frame = {});

    virtual double backgroundColorComponent() const { return 224; }
    virtual double darkGrayComponent() const { return 153; }
    virtual double lightGrayComponent() const { return 228; }
    virtual double lightestGrayComponent() const { return 240; }

    // The row index when the view is a row's section.
    long viewTag() const { return m_viewTag; }
    void setViewTag(long tag) { m_viewTag = tag; }

    bool etchTop() const { return m_etchTop; }
    bool etchBottom() const { return m_etchBottom; }
    bool etchLeft() const { return m_etchLeft; }
    bool etchRight() const { return m_etchRight; }
    void setEtchBottom(bool e) { m_etchBottom = e; }
    void setEtchRight(bool e) { m_etchRight = e; }

    void drawRect(const zarn::kit::Rect& dirtyRect) override;
    // Its fill covers its bounds.
    bool isOpaque() const override { return background().alpha >= 1; }

protected:
    // Made from the component methods on first use (they are virtual, so not in the
    // constructor), then kept.
    zarn::kit::Color background() const;
    zarn::kit::Color dark() const;
    zarn::kit::Color light() const;
    zarn::kit::Color lightest() const;
    // The three hairlines of a horizontal etch at y + 2.5 (dark, ending 2 points short of
    // maxX), y + 1.5 (lightest) and y + 0.5 (light), from x to maxX.
    void drawHorizontalEtch(double x, double maxX, double y) const;

private:
    struct Colors {
        zarn::kit::Color background, dark, light, lightest;
    };
    const Colors& colors() const;

    mutable std::optional<Colors> m_colors;
    long m_viewTag = 0;
    bool m_etchTop = false;
    bool m_etchBottom = true;
    bool m_etchLeft = false;
    bool m_etchRight = true;
};

// The left-column anchor's background: a darker grey, drawn over the frame rectangle taken in
// the view's own coordinates.
class OVAnchorSegmentView : public OVSegmentView {
public:
    using OVSegmentView::OVSegmentView;
    double backgroundColorComponent() const override { return 208; }
    void drawRect(const zarn::kit::Rect& dirtyRect) override;
    // Its fill is the frame's rectangle, which need not cover its bounds.
    bool isOpaque() const override { return false; }
};

// A segment with two more etches across it, at one and two thirds of its height.
class OVSpeakerOutputView : public OVSegmentView {
public:
    using OVSegmentView::OVSegmentView;
    void drawRect(const zarn::kit::Rect& dirtyRect) override;
};
