// Every Device Settings and System Setup pane of the other models shown in a window as the panel
// fills them from the scripted devices, one window per model and tab with its panes side by side.
// Under a display server the screen is grabbed and read; headless the window's own drawing is. The
// picture is kept beside the build's tests (model-panes-<model>[-setup].png): each pane's ground
// and edge, its pop-ups with their values and labels drawn with their texts whole, and the few
// pictures the panes show.
#include <gtest/gtest.h>

// The test kit first: it names gtest's namespace before the fixture adds one of its own.
#include "platform/testkit/PixelProbe.h"
#include "platform/testkit/ViewTesting.h"

#include "App/Controllers/settings/OVInsertLabelViewController.h"
#include "App/Controllers/settings/OVSettingsTabViewControllers.h"
#include "App/Controllers/settings/OVSorvithPanes.h"
#include "App/Model/OVUtilities.h"
#include "App/Controllers/tests/ScriptedPanelFixture.h"
#include "platform/appkit/controls/ImageView.h"
#include "platform/appkit/controls/Matrix.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/graphics/Text.h"
#include "platform/appkit/views/Window.h"
// After the kit's test headers: it opens a namespace those headers would otherwise find first.
#include "App/Model/tests/FakeDeviceModels.h"

#include <cstdlib>
#include <map>
#include <optional>

namespace {

using namespace zarn::kit;
using namespace std::chrono_literals;

struct Shown {
    std::string slot;
    std::shared_ptr<OVViewController> pane;
};

class PaneGallery : public zarn::model::testing::ScriptedPanel {
protected:
    void TearDown() override {
        for (const auto& r : rows) r->reset();
        rows.clear();
        if (window) window->orderOut();
        ScriptedPanel::TearDown();
    }

    // The panes the Device Settings rows of the loaded devices choose.
    std::vector<Shown> devicePanes() {
        std::vector<Shown> shown;
        for (const auto& d : model->allDevices()) {
            auto row = OVViewController::create<OVDeviceSettingsTabRowViewController>();
            row->setDevice(d);
            rows.push_back(row);
            for (const char* slot : OVDeviceSettingsTabRowViewController::kSlots)
                if (auto pane = row->pane(slot); pane && pane->view()) shown.push_back({slot, pane});
        }
        return shown;
    }

    // The panes the System Setup rows of the loaded devices' systems choose, one of each slot.
    std::vector<Shown> systemPanes() {
        std::vector<Shown> shown;
        const auto found = model->allDevices();
        const std::vector<std::shared_ptr<Object>> all(found.begin(), found.end());
        const auto systems = zarn::model::OVUtilities::getSystemDevices(all);
        if (!systems) return shown;
        for (const auto& system : *systems) {
            auto row = OVViewController::create<OVSystemSetupTabRowViewController>();
            row->setDevice(system, true);
            rows.push_back(row);
            for (const char* slot : OVSystemSetupTabRowViewController::kSlots) {
                auto pane = row->pane(slot);
                const bool seen = std::any_of(shown.begin(), shown.end(), [&](const Shown& s) { return s.slot == slot; });
                if (pane && pane->view() && !seen) shown.push_back({slot, pane});
            }
        }
        return shown;
    }

    // Shows the panes side by side in one window and reads the picture back; checks each pane.
    void showAndCheck(const std::string& name, const std::vector<Shown>& shown) {
        double width = 0, height = 0;
        for (const auto& s : shown) {
            width += s.pane->view()->frame().width();
            height = std::max(height, s.pane->view()->frame().height());
        }
        ASSERT_LE(width, 1900) << "more than a screen's width";
        window = std::make_shared<Window>(Rect{0, 0, width, height}, BorderlessWindowMask);
        double x = 0;
        for (const auto& s : shown) {
            auto& v = *s.pane->view();
            v.removeFromSuperview();
            window->contentView()->addSubview(s.pane->view());
            v.setFrameOrigin(Point{x, height - v.frame().height()});
            x += v.frame().width();
        }
        window->orderFront();
        const Shown& first = shown.front();
        const Point firstGround{4.5, first.pane->view()->bounds().maxY() - 20.5};
        // Under a display server the window shows once it is mapped and painted.
        ASSERT_TRUE(test::pumpUntil(
            [&] {
                take();
                return probe->near(toPicture(*first.pane->view(), firstGround), test::gray(224), 6);
            },
            10s))
            << "the window never showed";
        std::string path = zarn::e2e::buildDir();
        path.append("/App/Controllers/tests/model-panes-").append(name).append(".png");
        EXPECT_TRUE(probe->save(path)) << path;
        for (const auto& s : shown) {
            SCOPED_TRACE(s.slot);
            checkPane(*s.pane->view());
            drawn.push_back(s.slot);
        }
    }

    // The screen under a display server, else the window's drawing.
    void take() {
        if (windowed())
            probe.emplace(test::grabScreen(), false, Point{0, 0});
        else
            probe.emplace(test::probeWindow(*window));
    }
    static bool windowed() {
        const char* w = std::getenv("ZARN_TEST_WINDOWED");
        return w && std::string(w) == "1";
    }
    // A point of a view in the picture's space.
    Point toPicture(const View& view, Point p) const {
        const Point inWindow = view.convertPointToView(p, nullptr);
        return windowed() ? window->convertPointToScreen(inWindow) : inWindow;
    }
    Rgba8 at(const View& view, Point p) const { return probe->at(toPicture(view, p)); }
    // Whether some pixel inside `r` (the view's coordinates) is dark: text or a mark is drawn.
    bool inkIn(const View& view, const Rect& r) const {
        for (double y = r.minY() + 0.5; y < r.maxY(); y += 1)
            for (double x = r.minX() + 0.5; x < r.maxX(); x += 1) {
                const Rgba8 c = at(view, Point{x, y});
                if (std::max({c.r, c.g, c.b}) < 110) return true;
            }
        return false;
    }

    void checkPane(View& pane) {
        const Rect b = pane.bounds();
        // The light ground near the top-left corner and the etched right edge.
        EXPECT_TRUE(probe->near(toPicture(pane, {4.5, b.maxY() - 20.5}), test::gray(224), 6));
        EXPECT_TRUE(probe->near(toPicture(pane, {b.maxX() - 2.5, b.minY() + 100.5}), test::gray(153), 10));
        for (const auto& sub : pane.subviews()) {
            if (sub->isHidden()) continue;
            const Rect f = sub->frame();
            if (auto popup = std::dynamic_pointer_cast<PopUpButton>(sub)) {
                // Drawn on the ground, its chosen title inside it (greyed when disabled).
                EXPECT_FALSE(probe->near(toPicture(pane, {f.midX() + 0.5, f.minY() + 3.5}), test::gray(224), 3))
                    << popup->titleOfSelectedItem();
                // A pop-up one can use shows its value (left of its arrows): one with none would leave
                // the user guessing.
                if (popup->isEnabled()) {
                    EXPECT_TRUE(inkIn(pane, Rect{f.minX() + 6, f.minY() + 4, f.width() - 26, f.height() - 8}))
                        << "a pop-up shows no value: " << popup->titleOfSelectedItem();
                }
            } else if (auto field = std::dynamic_pointer_cast<TextField>(sub); field && !field->stringValue().empty()) {
                // A label's text is drawn and fits its frame (nothing cut off).
                EXPECT_TRUE(inkIn(pane, f)) << field->stringValue();
                TextAttributes attrs;
                attrs.font = field->font();
                EXPECT_LE(sizeWithAttributes(field->stringValue(), attrs).width, f.width() - 2) << field->stringValue();
            }
        }
    }

    std::vector<std::shared_ptr<OVViewController>> rows;
    std::shared_ptr<Window> window;
    std::optional<test::PixelProbe> probe;
    std::vector<std::string> drawn;
};

TEST_F(PaneGallery, EveryPaneOfTheOtherModelsIsDrawn) {
    for (const char* name : {"binor", "marquel", "unaro"}) {
        SCOPED_TRACE(name);
        load(name);
        showAndCheck(name, devicePanes());
        // The System Setup panes in a window of their own: beside the others they need more than
        // a screen's width.
        if (const auto setup = systemPanes(); !setup.empty()) showAndCheck(std::string(name) + "-setup", setup);
        for (const auto& r : rows) r->reset();
        rows.clear();
        window->orderOut();
        model.reset();
        zarn::testing::removeScriptedDevices(devices);
        devices = {};
        settle();
    }

    // The card system: its Device Settings panes, its System Setup pane and insert names (from a
    // device of the model layer's fakes: no scripted device carries channel inserts).
    load("sorvith");
    std::vector<Shown> panes = devicePanes();
    auto setup = OVViewController::create<OVSystemSorvithSetupViewController>();
    setup->setDevice(device("AppleUSBAudioDevice:Sorvith I/O : USB Audio"));
    panes.push_back({"sorvithSetup", setup});
    zarn::model::testing::FakeDevices fakes;
    Value::Array options;
    for (const char* n : {"None", "Comp", "Gate", "EQ", "De-Ess", "Limit", "Delay", "Verb", "Tape"})
        options.push_back(Value(Dict{{"audioObjectID", Value(0u)}, {"name", Value(n)}}));
    auto channel = fakes.make("Channel", {{"insert", Value(1)}, {"insertOptions", Value(options)}});
    auto unit = fakes.make("AppleFWAudioDevice:Marquel", {{"analogInChannels", Value(Value::Array{Value(channel)})}});
    auto inserts = OVViewController::create<OVInsertLabelViewController>();
    inserts->setDevice(unit);
    panes.push_back({"insertLabels", inserts});
    showAndCheck("sorvith", panes);

    // The pictures: the interface-mode icon shows the model's front (its red display) ...
    for (const auto& s : panes) {
        if (auto icon = std::dynamic_pointer_cast<OVDeviceAudioSystemViewController>(s.pane)) {
            const Rect f = icon->audioSystemIcon->frame();
            bool display = false;
            for (double y = f.minY() + 0.5; y < f.maxY() && !display; y += 1)
                for (double x = f.minX() + 0.5; x < f.maxX() && !display; x += 1)
                    display = probe->near(toPicture(*icon->view(), {x, y}), test::rgb(235, 80, 70), 12);
            EXPECT_TRUE(display) << "no interface-mode picture";
        }
        // ... the meter banks' rows their dots (bank 1 shows the second source, bank 2 the
        // first), and rows past the device's sources nothing.
        if (auto meters = std::dynamic_pointer_cast<OVDeviceMetersViewController>(s.pane)) {
            auto dot = [&](Matrix& m, size_t row) {
                const Rect c = m.cellFrameAtRow(row, 0);
                const Point centre = m.convertPointToView(Point{c.minX() + 7.5, std::round(c.midY() - 7) + 6.5},
                                                          meters->view().get());
                return at(*meters->view(), centre);
            };
            EXPECT_LT(dot(*meters->meterBank1Matrix, 1).r, 90);
            EXPECT_GT(dot(*meters->meterBank1Matrix, 0).r, 200);
            EXPECT_LT(dot(*meters->meterBank2Matrix, 0).r, 90);
            EXPECT_TRUE(probe->near(toPicture(*meters->view(), meters->meterBank1Matrix->convertPointToView(
                                                                   Point{7.5, meters->meterBank1Matrix->cellFrameAtRow(5, 0).midY()},
                                                                   meters->view().get())),
                                    test::gray(224), 6));
        }
    }
    EXPECT_EQ(inserts->insertLabels[0]->stringValue(), "Comp");
    setup->setDevice(nullptr);
    inserts->setDevice(nullptr);

    for (const char* slot : {"binor2TouchControls", "binorSettings", "marquelSettings", "marquel2TouchControls",
                             "marquel2TalkbackSettingControls", "marquel2OpticalFormatControls",
                             "marquel2WordClockTerminationControls", "kv31HR", "unaroChannelSelection", "audioSystem",
                             "meters", "opticalFormat", "deviceSpecificTypeController", "vosk192Emulation",
                             "sorvithSetup", "insertLabels", "metersControl"})
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), slot), drawn.end()) << slot;
}

}  // namespace
