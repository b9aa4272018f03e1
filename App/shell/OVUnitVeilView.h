// What lies over the main window's unit controls while they cannot act on a unit (its daemon is
// gone, a setup is being recalled into it): a pale wash that takes every click, drag and wheel
// turn, so nothing under it changes, and, when given, a word in its middle saying why, with a bar
// for work that moves on. Hidden the rest of the time. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "App/controls/OVFlippedView.h"

class OVUnitVeilView : public OVFlippedView {
public:
    using OVFlippedView::OVFlippedView;

    // The word in the middle: a heading and a line under it; both empty draw the wash alone.
    void setMessage(std::string heading, std::string detail);
    const std::string& heading() const { return m_heading; }
    const std::string& detail() const { return m_detail; }
    // A bar under the word, filled to `fraction` (0 to 1); nullopt for none.
    void setProgress(std::optional<double> fraction);
    std::optional<double> progress() const { return m_progress; }
    // The box the word and the bar are drawn in, in the view's coordinates (empty without a word).
    zarn::kit::Rect messageRect() const;

    void drawRect(const zarn::kit::Rect& dirtyRect) override;
    // Taken, and dropped: the controls under the veil never see them.
    void mouseDown(zarn::kit::Event&) override {}
    void mouseDragged(zarn::kit::Event&) override {}
    void mouseUp(zarn::kit::Event&) override {}
    void rightMouseDown(zarn::kit::Event&) override {}
    void rightMouseUp(zarn::kit::Event&) override {}
    void otherMouseDown(zarn::kit::Event&) override {}
    void otherMouseUp(zarn::kit::Event&) override {}
    void scrollWheel(zarn::kit::Event&) override {}

private:
    std::string m_heading, m_detail;
    std::optional<double> m_progress;
};
