// The overlay's drawing: a translucent plate with an icon, a 16-segment level bar, an optional
// number and a "GP" group mark, shown in a borderless status-level window near the bottom of the
// screen, held 2.5 s and faded out over 1 s. A y-up view that uses the overlay's numbers as drawn.
#pragma once

#include "platform/appkit/views/View.h"
#include "platform/appshell/Overlay.h"

#include <memory>
#include <optional>
#include <string>

namespace traymate {

class PopUpView : public zarn::kit::View {
public:
    static constexpr int kSegments = 16;

    // With the window it draws in (the overlay window of 209 x 206), which the caller keeps: the
    // window owns the view, the view only knows the window.
    static std::shared_ptr<PopUpView> makeWithWindow(std::shared_ptr<zarn::kit::Window>* window);
    explicit PopUpView(zarn::kit::Rect frame);
    ~PopUpView() override;

    // Shows the overlay (or, while it shows, keeps it 1.5 s more before the fade). Nothing when
    // drawing is off.
    void displayPopup();
    // Drawing off hides a shown overlay at once and starts none.
    void setDoNotdraw(bool doNotDraw);
    bool doNotdraw() const { return m_doNotdraw; }
    bool currentlyDisplaying() const { return m_currentlyDisplaying; }
    bool isFading() const;
    // One 0.1 s tick of the overlay (the timer calls it).
    void updatePopUpOverlayDisplay();
    void drawRect(const zarn::kit::Rect& dirtyRect) override;

    // The lit segments for a level (clamped to 0..1 first): 1 for a level above 0 and below
    // 0.11, else the whole part of 16 x level.
    static int litSegments(double level);

    // ---- what the controller sets ----
    double levelBars = 0;           // 0..1 (levels outside are clamped; no number hides the bars)
    bool grayOutLevelBars = false;
    bool hideLevelBars = false;
    bool groupOn = false;
    std::string popUpImageKey;
    std::optional<std::string> iconNumericIndex;
    int numericIconPosition = 0;    // 0..4
    std::string textMessage;

    // The window while its owner keeps it.
    zarn::kit::Window* popUpWindow() const { return m_window.lock().get(); }
    // The image drawn for the key: the key's own, else without "_muted", else none.
    static std::string imageNameFor(const std::string& key);

private:
    std::weak_ptr<zarn::kit::Window> m_window;
    std::unique_ptr<zarn::kit::OverlayFader> m_fader;
    bool m_doNotdraw = false;
    bool m_currentlyDisplaying = false;
};

}  // namespace traymate
