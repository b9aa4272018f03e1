// The frame views of the panel's tabs: a flipped base view, the row view that lays its sections
// side by side and grows to enclose them, and the etched background of tabs built at run time.
#pragma once

#include <optional>

#include "platform/appkit/graphics/Color.h"
#include "platform/appkit/views/View.h"

// A view with y growing downwards.
class OVFlippedView : public zarn::kit::View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
    // The row index when the view is a row.
    long viewTag() const { return m_viewTag; }
    void setViewTag(long tag) { m_viewTag = tag; }

private:
    long m_viewTag = 0;
};

// One row of a tab: sections placed left to right.
class OVTabRowView : public OVFlippedView {
public:
    using OVFlippedView::OVFlippedView;
    // The x at which the next section goes: the widths of the present sections added up.
    double horizontalOffset() const;
    // Places `section` after the present ones, at the top of the row, and sizes the row to end
    // at the section's right edge and to take the section's height.
    void addRowSubview(const std::shared_ptr<zarn::kit::View>& section);
    // Adds a blank 100 x 270 section.
    void addSpacerSubview();
};

// The rows of the meter and settings tabs, and the blank rows.
class OVInputTabRowView : public OVTabRowView {
public:
    using OVTabRowView::OVTabRowView;
};
class OVOutputTabRowView : public OVTabRowView {
public:
    using OVTabRowView::OVTabRowView;
};
class OVMixerTabRowView : public OVTabRowView {
public:
    using OVTabRowView::OVTabRowView;
    // Opaque while its shown opaque sections cover it edge to edge on whole pixels: a meter
    // tick then paints nothing of the tab under the row.
    bool isOpaque() const override;
};
class OVDeviceSettingsTabRowView : public OVTabRowView {
public:
    using OVTabRowView::OVTabRowView;
};
class OVSystemSetupTabRowView : public OVTabRowView {
public:
    using OVTabRowView::OVTabRowView;
};
class OVBlankRowView : public OVTabRowView {
public:
    using OVTabRowView::OVTabRowView;
};
class OVSystemBlankRowView : public OVBlankRowView {
public:
    using OVBlankRowView::OVBlankRowView;
};
class OVDeviceBlankRowView : public OVBlankRowView {
public:
    using OVBlankRowView::OVBlankRowView;
};

// The background of a tab built at run time: the section grey with an etched left column
// 100 points wide.
class OVDynamicTabView : public OVFlippedView {
public:
    using OVFlippedView::OVFlippedView;

    virtual double leftBackgroundColorComponent() const { return 208; }
    virtual double backgroundColorComponent() const { return 224; }
    virtual double darkGrayComponent() const { return 153; }
    virtual double lightGrayComponent() const { return 228; }
    virtual double lightestGrayComponent() const { return 240; }

    void drawRect(const zarn::kit::Rect& dirtyRect) override;

private:
    struct Colors {
        zarn::kit::Color leftBackground, background, dark, light, lightest;
    };
    const Colors& colors() const;
    mutable std::optional<Colors> m_colors;
};

// Autoresizing switches on any view: YES fixes an edge or size (clears its flexible bit), NO
// lets it follow the superview.
void setAutoresizingBit(zarn::kit::View& view, unsigned bit, bool value);
void fixLeftEdge(zarn::kit::View& view, bool fixed);
void fixWidth(zarn::kit::View& view, bool fixed);
void fixRightEdge(zarn::kit::View& view, bool fixed);
void fixTopEdge(zarn::kit::View& view, bool fixed);
void fixHeight(zarn::kit::View& view, bool fixed);
void fixBottomEdge(zarn::kit::View& view, bool fixed);
void clearAllAutoresizing(zarn::kit::View& view);
