// The overlay view and its fade.
#include "agent/PopUpView.h"

#include "App/controls/OVUtilitiesViews.h"
#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/graphics/Image.h"
#include "platform/appkit/graphics/Path.h"
#include "platform/appkit/graphics/Text.h"

#include <algorithm>
#include <cmath>

using namespace zarn::kit;

namespace traymate {

namespace {

constexpr double kWidth = 209, kHeight = 206;
constexpr double kCornerRadius = 21;
constexpr double kImageY = 75;
// Sixteen segments 7 wide at a pitch of 9 leave gaps of 2. The last one starts at 34 + 15 x 9 =
// 169 and ends at 176, so the bar sits almost centred on a plate 209 wide.
constexpr double kSegmentX = 34, kSegmentPitch = 9, kSegmentY = 28, kSegmentW = 7, kSegmentH = 9;

struct NumberPlace {
    Point at;
    bool white;
};
// Indexed by numericIconPosition. drawRect's range check of 0 to 4 must change together with the
// number of rows here.
constexpr NumberPlace kNumberPlaces[] = {
    {{97.5, 68.667}, true}, {{97.5, 103}, false}, {{97.5, 98}, false}, {{59.5, 91}, false}, {{97.5, 48.667}, true}};
constexpr Point kGroupMark{87.5, 48.667};
// A muted output's lit segments: grey between the lit white and the dark unlit ones.
const Color kMutedSegment = Color::white(0.6);

}  // namespace

std::shared_ptr<PopUpView> PopUpView::makeWithWindow(std::shared_ptr<Window>* window) {
    auto view = std::make_shared<PopUpView>(Rect{0, 0, kWidth, kHeight});
    auto overlay = std::make_shared<OverlayWindow>();
    overlay->setContentView(view);
    // The view holds the window weakly because the window already owns the view; a strong
    // reference here would keep both alive forever. The caller's pointer is what keeps the overlay
    // in existence.
    view->m_window = overlay;
    *window = overlay;
    return view;
}

PopUpView::PopUpView(Rect frame) : View(frame) {}

// The fader's callbacks capture this view, so the fader goes before anything they use.
PopUpView::~PopUpView() { m_fader.reset(); }

int PopUpView::litSegments(double level) {
    // This comes before the clamp because a NaN would pass through it, and converting that to int
    // is undefined. Infinity also gives 0, not a full bar.
    if (!std::isfinite(level)) return 0;
    level = std::clamp(level, 0.0, 1.0);
    // Keeps a quiet signal visible: 0.05 x 16 = 0.8 would round down to no segment. From 0.11 the
    // floor decides, so 0.11 gives 1, 0.5 gives 8 and 1.0 gives 16.
    if (level > 0 && level < 0.11) return 1;
    return std::min(kSegments, int(std::floor(kSegments * level)));
}

std::string PopUpView::imageNameFor(const std::string& key) {
    if (key.empty()) return {};
    if (Image::named(key)) return key;
    std::string plain = key;
    // The 6 is the length of "_muted"; only its first occurrence is removed.
    if (const size_t at = plain.find("_muted"); at != std::string::npos) plain.erase(at, 6);
    return Image::named(plain) ? plain : std::string();
}

bool PopUpView::isFading() const { return m_fader && m_fader->isRunning(); }

void PopUpView::displayPopup() {
    if (m_doNotdraw) return;
    if (!m_fader) {
        // Made on the first show, and again after setDoNotdraw has dropped it. The callback looks
        // the window up each time, so a closed window is simply skipped.
        m_fader = std::make_unique<OverlayFader>([this](double alpha) {
            if (auto w = m_window.lock()) w->setAlphaValue(alpha);
        });
        m_fader->setTickHandler([this] { updatePopUpOverlayDisplay(); });
    }
    auto window = m_window.lock();
    // Only a new showing resets the alpha and raises the window; a call during a running one goes
    // straight on to the fader and the redraw.
    if (!m_fader->isRunning()) {
        m_currentlyDisplaying = true;
        if (window) {
            window->setAlphaValue(OverlayFader::kShownAlpha);
            window->orderFront();
        }
    }
    m_fader->display();
    setNeedsDisplay(true);
    if (window) window->display();
}

void PopUpView::updatePopUpOverlayDisplay() {
    if (!m_fader || !m_fader->isRunning()) {
        // The fade is over: nothing more to show until the next change.
        m_currentlyDisplaying = false;
        if (auto window = m_window.lock()) window->orderOut();
        return;
    }
    setNeedsDisplay(true);
}

void PopUpView::setDoNotdraw(bool doNotDraw) {
    m_doNotdraw = doNotDraw;
    if (!doNotDraw) return;
    // Dropping the fader ends its callbacks, so none can change the window's alpha after it is
    // hidden. The window is then ordered out here, since no later tick will do it.
    m_fader.reset();
    m_currentlyDisplaying = false;
    if (auto window = m_window.lock()) window->orderOut();
}

void PopUpView::drawRect(const Rect&) {
    if (!m_currentlyDisplaying || m_doNotdraw) return;
    GraphicsContext* g = GraphicsContext::current();
    if (!g) return;
    const Rect b = bounds();
    Path plate;
    plate.addRoundedRect(b, kCornerRadius);
    g->setFillColor(Color::black().withAlpha(0.16));
    g->fillPath(plate);

    const std::string imageName = imageNameFor(popUpImageKey);
    if (!imageName.empty()) {
        const Image image = Image::named(imageName);
        // Centred across the plate by the image's own width: an image 109 wide starts at x = 50.
        g->drawImageAt(image, Point{(kWidth - image.size().width) / 2, kImageY});
    }

    if (!hideLevelBars) {
        const int lit = litSegments(levelBars);
        for (int i = 0; i < kSegments; ++i) {
            const Rect segment{kSegmentX + kSegmentPitch * i, kSegmentY, kSegmentW, kSegmentH};
            if (i < lit) {
                // Lit segments replace the plate with an opaque colour: a screen without a
                // compositor shows colours without their transparency, where a translucent
                // grey would read as dark (no bar at all).
                g->save();
                g->setCompositeOp(CompositeOp::Copy);
                g->setFillColor(grayOutLevelBars ? kMutedSegment : Color::white(1));
                g->fillRect(segment);
                g->restore();
            } else {
                g->setFillColor(Color::black().withAlpha(0.75));
                g->fillRect(segment);
            }
        }
    }

    TextAttributes text;
    text.font = zarn::model::OVUtilitiesViews::OVFontWithName("Arial Bold", 24);
    text.alignment = TextAlignment::Center;
    // A position outside the table draws no number instead of reading past its end.
    if (iconNumericIndex && numericIconPosition >= 0 && numericIconPosition <= 4) {
        const NumberPlace& place = kNumberPlaces[numericIconPosition];
        text.color = place.white ? Color::white(1) : Color::black();
        g->drawText(*iconNumericIndex, place.at, text);
    }
    if (groupOn) {
        text.color = Color::white(1);
        g->drawText("GP", kGroupMark, text);
    }
}

}  // namespace traymate
