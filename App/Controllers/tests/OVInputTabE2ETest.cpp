// The Input tab on the simulated unit end to end: unitsim and hubrunner as processes; in this
// process the audio hardware layer, halgate, clientry, the model and the tab. The strips show what
// the unit holds; a drag on a gain knob, clicks on the buttons and choices in the pop-ups reach the
// unit, and the unit's own front-panel changes reach the strips without being written back. Meters
// follow the unit's meter words through the meter hub.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "App/Controllers/input/OVInputTabViewController.h"
#include "App/Model/MeterHub.h"
#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioSystemModel.h"
#include "App/controls/OVIdentifyButton.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/views/Event.h"
#include "platform/appkit/views/Window.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/MainThread.h"
#include "platform/hal/HalHost.h"
#include "platform/runloop/RunLoop.h"
#include "platform/testkit/NotificationRecorder.h"
#include "platform/testkit/PixelProbe.h"
#include "platform/testkit/TestEnvironment.h"
#include "platform/testkit/ViewTesting.h"
// After the kit's test headers: it opens a namespace those headers would otherwise find first.
#include "platform/system/tests/EnvGuard.h"
#include "tests/support/E2E.h"
// After the test kit: its headers name gtest's namespace, which this one's zarn::testing would hide.
#include "App/Model/tests/PanelUnitFixture.h"

namespace {

using namespace std::chrono_literals;
using namespace zarn::kit;
using Devices = std::vector<std::shared_ptr<OVAudioDeviceModel>>;

class InputTabE2E : public zarn::model::testing::PanelUnitFixture {
protected:
    void start(std::vector<std::string> simOptions = {}) {
        startPanelUnit(std::move(simOptions));
        zarn::hal::HalHost::instance().setMainQueuePump([] { return MainThread::isMainThread(); },
                                                        [] { test::processEvents(); });
        zarn::hal::HalHost::instance().startUsbDiscovery();
        OVSetKnobToolTipSink(OVKnobToolTipSink{[](bool) {}, [](const std::string&, Point, View*) {}});
        OVAnalogInputSidebarViewController::setResetConfirmer([] { return false; });
    }
    void TearDown() override {
        feed.reset();
        tab.reset();
        unitModels.clear();
        if (window) window->orderOut();
        window.reset();
        model.reset();
        OVSetKnobToolTipSink({});
        OVAnalogInputSidebarViewController::setResetConfirmer(nullptr);
        zarn::hal::HalHost::instance().stopUsbDiscovery();
        test::pumpUntil([] { return false; }, 50ms);
        zarn::hal::HalHost::instance().setMainQueuePump([] { return zarn::MainQueue::isMainThread(); },
                                                        [] { zarn::RunLoop::main().drain(); });
        Bundle::setMainForTesting(std::nullopt);
        HubrunnerFixture::TearDown();
    }
    std::string sim(const std::vector<std::string>& command) { return runSim(command).out; }
    // Host-to-device requests of the unit's log, as "<bRequest> <wValue> <wIndex> <data>".
    std::vector<std::string> hostRequests(const std::vector<std::string>& unitOption = {}) {
        std::vector<std::string> command = unitOption;
        command.push_back("log");
        return zarn::e2e::unitHostWrites(sim(command));
    }
    bool logHas(const std::string& request) {
        for (const auto& r : hostRequests())
            if (r == request) return true;
        return false;
    }
    // The units' models (made once; later parts of a test get the same ones).
    Devices units(size_t count) {
        if (model) return unitModels;
        auto& host = zarn::hal::HalHost::instance();
        auto open = [&] {
            size_t n = 0;
            for (auto id : host.devices()) n += host.plugInOpen(id) ? 1 : 0;
            return n;
        };
        if (!test::pumpUntil([&] { return open() == count; }, 30s)) return {};
        model = std::make_unique<OVAudioSystemModel>();
        Devices out;
        for (const auto& d : model->allDevices())
            if (d->modelUID() == "AppleUSBAudioDevice:Tesmor | Tetrel") out.push_back(d);
        unitModels = out;
        return out;
    }
    // The tab of these devices in a window (made once).
    void showTab(const Devices& devices) {
        if (tab) return;
        window = std::make_shared<Window>(Rect{0, 0, 1300, 600}, BorderlessWindowMask);
        tab = OVViewController::create<OVInputTabViewController>();
        tab->view()->setFrame(window->contentView()->bounds());
        window->contentView()->addSubview(tab->view());
        auto selection = std::make_shared<std::vector<std::shared_ptr<Object>>>();
        for (const auto& d : devices) selection->push_back(d);
        tab->setTabContext(selection);
        window->makeKeyAndOrderFront();
    }
    std::shared_ptr<OVInputTabRowViewController> row(size_t i) {
        return std::dynamic_pointer_cast<OVInputTabRowViewController>(tab->rows().at(i));
    }
    // The meter feed of the main window, on the process's one meter poll.
    void feedMeters() {
        feed = std::make_unique<zarn::model::MeterHub::Subscription>(zarn::model::MeterHub::shared().subscribe(
            [this] {
                std::vector<zarn::model::MeterGroup> groups;
                for (const auto& r : tab->rows())
                    if (auto input = std::dynamic_pointer_cast<OVInputTabRowViewController>(r))
                        groups.push_back(zarn::model::MeterGroup::inputs(
                            std::dynamic_pointer_cast<OVAudioDeviceModel>(input->getDevice())));
                return groups;
            },
            [this] {
                for (const auto& r : tab->rows()) {
                    auto input = std::dynamic_pointer_cast<OVInputTabRowViewController>(r);
                    auto device = input ? std::dynamic_pointer_cast<OVAudioDeviceModel>(input->getDevice()) : nullptr;
                    if (!device) continue;
                    const auto analog = device->channelsForKey("analogInChannels");
                    const auto digital = device->channelsForKey("digitalInChannels");
                    for (size_t i = 0; i < analog.size(); ++i) {
                        input->setAnalogMeterValue(analog[i]->peakValue(), i);
                        input->setAnalogMeterOver(analog[i]->isOver(), i);
                    }
                    for (size_t k = 0; 2 * k + 1 < digital.size(); ++k) {
                        input->setDigitalMeterValue(digital[2 * k]->peakValue(), digital[2 * k + 1]->peakValue(), k);
                        input->setDigitalMeterOver(digital[2 * k]->isOver(), digital[2 * k + 1]->isOver(), k);
                    }
                }
                tab->updateMeters();
            }));
    }
    void stripsAndGain();
    void buttonsAndPopUps();
    void meters();
    // With ZARN_SHOTS set, the window as drawn goes to that folder under `name` (to look at).
    void shot(const std::string& name) {
        const char* dir = std::getenv("ZARN_SHOTS");
        if (dir && *dir) {
            EXPECT_TRUE(test::renderToImage(*window).writePng(std::string(dir) + "/" + name + ".png"));
        }
    }
    Point centreInWindow(View& v) { return v.convertPointToView(Point{v.bounds().midX(), v.bounds().midY()}, nullptr); }

    std::unique_ptr<OVAudioSystemModel> model;
    Devices unitModels;
    std::shared_ptr<Window> window;
    std::shared_ptr<OVInputTabViewController> tab;
    std::unique_ptr<zarn::model::MeterHub::Subscription> feed;
};

// The ring colour of the knobs, and whether the ring is drawn at a point of the knob.
[[maybe_unused]] bool ringAt(const test::PixelProbe& probe, Point p) {
    const Rgba8 c = probe.at(p);
    return std::abs(int(c.r) - 133) < 40 && std::abs(int(c.g) - 175) < 40 && std::abs(int(c.b) - 251) < 40;
}

#if !defined(INPUT_TAB_TWO_UNITS) && !defined(INPUT_TAB_WINDOWED)
void InputTabE2E::stripsAndGain() {
    const Devices devices = units(1);
    ASSERT_EQ(devices.size(), 1u);
    auto device = devices[0];
    showTab(devices);
    ASSERT_EQ(tab->rows().size(), 1u);
    auto r = row(0);
    ASSERT_NE(r, nullptr);

    // Four analog strips with the unit's names, types, groups and limits; the digital pairs.
    ASSERT_EQ(r->analogInputs().size(), 4u);
    const size_t nD = device->channelsForKey("digitalInChannels").size();
    ASSERT_GT(nD, 0u);
    EXPECT_EQ(r->digitalInputs().size(), (nD + 1) / 2);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto& s = *r->analogInputs()[i];
        EXPECT_EQ(s.channelLabel->stringValue(), "Mic " + std::to_string(i + 1));
        EXPECT_EQ(s.analogRefLevelPopup->itemTitles(), (std::vector<std::string>{"+4 dBu", "-10 dBV", "Mic", "Inst"}));
        EXPECT_EQ(s.analogRefLevelPopup->titleOfSelectedItem(), "Mic");
        EXPECT_TRUE(s.micPreMode);
        EXPECT_FALSE(s.micPreGain->isHidden());
        EXPECT_TRUE(s.levelMeter->isHidden());
        EXPECT_EQ(s.groupPopup->itemTitles(), (std::vector<std::string>{"Off", "1", "2"}));
        EXPECT_EQ(s.groupPopup->titleOfSelectedItem(), "Off");
        EXPECT_EQ(s.softLimitPopup->itemTitles(), (std::vector<std::string>{"Off", "On"}));
        EXPECT_EQ(s.micPreGain->minimumValue().intValue(), 0);
        EXPECT_EQ(s.micPreGain->maximumValue().intValue(), 75);
        EXPECT_EQ(s.micPreGain->intValue(), 0);
        EXPECT_EQ(s.phantomPowerButton->state(), 0);
    }
    EXPECT_EQ(r->digitalInputs()[0]->channelLabel->stringValue(), "ADAT 1/2");
    EXPECT_EQ(r->anchorDevice()->deviceLabel->stringValue(), device->valueForKey("name").stringValue());

    shot("input-tab");
    // A drag up on input 1's gain knob: one request per value on the way, the document edited.
    auto& knob = *r->analogInputs()[0]->micPreGain;
    const std::vector<std::string> before = hostRequests();
    sim({"log", "clear"});
    test::NotificationRecorder modified("DocumentModified");
    test::EventScript ev(*window);
    const Point c = centreInWindow(knob);
    ev.mouseDown(c);
    for (int dy = 1; dy <= 20; ++dy) ev.mouseDrag(Point{c.x, c.y + dy});
    ev.mouseUp(Point{c.x, c.y + 20});
    EXPECT_EQ(knob.intValue(), 20);
    EXPECT_EQ(device->channelsForKey("analogInChannels")[0]->valueForKey("micGain").intValue(), 20);
    EXPECT_GE(modified.count("DocumentModified"), 1u);
    std::vector<std::string> want;
    for (int v = 1; v <= 20; ++v) {
        char line[32];
        std::snprintf(line, sizeof line, "52 0000 0000 %02x", v);
        want.push_back(line);
    }
    ASSERT_TRUE(test::pumpUntil([&] { return hostRequests().size() >= want.size(); }, 10s));
    test::pumpUntil([] { return false; }, 200ms);
    EXPECT_EQ(hostRequests(), want);
    EXPECT_EQ(r->analogInputs()[0]->micPreGainValue->intValue(), 20);
    // The ring runs past the left of the knob (a sixth of the travel) but not to its top (half).
    {
        const test::PixelProbe probe = test::probeView(knob);
        EXPECT_TRUE(ringAt(probe, Point{3.5, 25.5}));
        EXPECT_FALSE(ringAt(probe, Point{25.5, 46.5}));
    }

    // The unit's front panel turns input 1 up by 30: the knob follows, nothing is written back and
    // the document is not edited.
    sim({"log", "clear"});
    modified.clear();
    sim({"gain", "1", "+30"});
    ASSERT_TRUE(test::pumpUntil([&] { return knob.intValue() == 50; }, 10s)) << knob.intValue();
    test::pumpUntil([] { return false; }, 300ms);
    EXPECT_EQ(hostRequests(), std::vector<std::string>{});
    EXPECT_EQ(modified.count("DocumentModified"), 0u);
    EXPECT_EQ(r->analogInputs()[0]->micPreGainValue->intValue(), 50);
    shot("input-tab-gain-50");
    {
        const test::PixelProbe probe = test::probeView(knob);
        EXPECT_TRUE(ringAt(probe, Point{25.5, 46.5}));
    }
    // A typed gain past the range is held to the range, on the unit too.
    auto& strip = *r->analogInputs()[0];
    strip.micPreGainValue->setStringValue("80");
    strip.selectGainLevelValue(strip.micPreGainValue.get());
    EXPECT_EQ(knob.intValue(), 75);
    EXPECT_EQ(strip.micPreGainValue->intValue(), 75);
    EXPECT_TRUE(test::pumpUntil([&] { return logHas("52 0000 0000 4b"); }, 10s));
    (void)before;
}

void InputTabE2E::buttonsAndPopUps() {
    const Devices devices = units(1);
    ASSERT_EQ(devices.size(), 1u);
    showTab(devices);
    auto r = row(0);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->analogInputs().size(), 4u);
    auto strip = [&](size_t i) -> OVAnalogInputController& { return *r->analogInputs().at(i); };
    test::EventScript ev(*window);

    // Clicks and choices of the user: each reaches the unit.
    sim({"log", "clear"});
    ev.click(centreInWindow(*strip(0).phantomPowerButton));
    EXPECT_TRUE(test::pumpUntil([&] { return logHas("21 0000 0000 01"); }, 10s)) << ::testing::PrintToString(hostRequests());
    ev.click(centreInWindow(*strip(1).phaseButton));
    EXPECT_TRUE(test::pumpUntil([&] { return logHas("19 0000 0001 01"); }, 10s)) << ::testing::PrintToString(hostRequests());
    strip(2).groupPopup->selectItemAtIndex(1);
    strip(2).groupPopup->sendAction(strip(2).groupPopup->action(), strip(2).groupPopup->target());
    EXPECT_TRUE(test::pumpUntil([&] { return logHas("68 0000 0002 01"); }, 10s)) << ::testing::PrintToString(hostRequests());

    // Input 3 to the instrument type: the unit gets type 3; the strip keeps the knob layout with
    // the phantom power off and disabled.
    auto choose = [&](OVAnalogInputController& s, const std::string& title) {
        ASSERT_TRUE(s.analogRefLevelPopup->selectItemWithTitle(title));
        s.analogRefLevelPopup->sendAction(s.analogRefLevelPopup->action(), s.analogRefLevelPopup->target());
    };
    choose(strip(2), "Inst");
    EXPECT_TRUE(test::pumpUntil([&] { return logHas("22 0000 0002 03"); }, 10s)) << ::testing::PrintToString(hostRequests());
    EXPECT_TRUE(strip(2).micPreMode);
    EXPECT_EQ(strip(2).phantomPowerButton->state(), 0);
    EXPECT_FALSE(strip(2).phantomPowerButton->isEnabled());
    // Input 3 to line level: the trim layout, the big meter instead of the knob.
    choose(strip(2), "+4 dBu");
    EXPECT_TRUE(test::pumpUntil([&] { return logHas("22 0000 0002 00"); }, 10s)) << ::testing::PrintToString(hostRequests());
    EXPECT_FALSE(strip(2).micPreMode);
    EXPECT_TRUE(strip(2).micPreGain->isHidden());
    EXPECT_FALSE(strip(2).levelMeter->isHidden());
    EXPECT_TRUE(strip(2).phantomPowerButton->isHidden());

    // The unit's front panel: phantom power of input 2, input 4 to instrument then to line. The
    // strips follow and nothing goes back to the unit.
    sim({"log", "clear"});
    sim({"phantom", "2"});
    EXPECT_TRUE(test::pumpUntil([&] { return strip(1).phantomPowerButton->state() == 1; }, 10s));
    sim({"type", "4", "3"});
    EXPECT_TRUE(test::pumpUntil([&] { return strip(3).analogRefLevelPopup->titleOfSelectedItem() == "Inst"; }, 10s));
    EXPECT_FALSE(strip(3).phantomPowerButton->isEnabled());
    sim({"type", "4", "0"});
    EXPECT_TRUE(test::pumpUntil([&] { return strip(3).analogRefLevelPopup->titleOfSelectedItem() == "+4 dBu"; }, 10s));
    EXPECT_FALSE(strip(3).micPreMode);
    EXPECT_TRUE(strip(3).micPreGain->isHidden());
    EXPECT_FALSE(strip(3).levelMeter->isHidden());
    test::pumpUntil([] { return false; }, 300ms);
    EXPECT_EQ(hostRequests(), std::vector<std::string>{});

    // An Option-chosen soft limit goes to every input of the unit.
    sim({"log", "clear"});
    Event::setCurrent(Event(EventType::LeftMouseUp, Point{}, uint64_t(AlternateKeyMask)));
    ASSERT_TRUE(strip(0).softLimitPopup->selectItemWithTitle("On"));
    strip(0).softLimitPopup->sendAction(strip(0).softLimitPopup->action(), strip(0).softLimitPopup->target());
    Event::setCurrent(Event(EventType::LeftMouseUp, Point{}, 0));
    for (const char* request : {"17 0000 0000 01", "17 0000 0001 01", "17 0000 0002 01", "17 0000 0003 01"})
        EXPECT_TRUE(test::pumpUntil([&] { return logHas(request); }, 10s)) << request << ::testing::PrintToString(hostRequests());
    EXPECT_EQ(strip(3).softLimitPopup->titleOfSelectedItem(), "On");

    // The header's identify button lights the unit's identify LED.
    ev.click(centreInWindow(*r->anchorDevice()->identificationButton));
    EXPECT_TRUE(test::pumpUntil([&] { return logHas("38 0000 0000 01"); }, 10s)) << ::testing::PrintToString(hostRequests());
    shot("input-tab-types");
}

void InputTabE2E::meters() {
    const Devices devices = units(1);
    ASSERT_EQ(devices.size(), 1u);
    auto device = devices[0];
    showTab(devices);
    auto r = row(0);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->analogInputs().size(), 4u);
    ASSERT_GE(r->digitalInputs().size(), 1u);
    // Input 1 at line level, so its big meter shows; input 2 keeps the small meter of the knob.
    r->analogInputs()[0]->setAnalogReferenceLevel("+4 dBu");
    ASSERT_FALSE(r->analogInputs()[0]->micPreMode);
    // The unit's inputs have no trim: the meter stands where the hidden trims leave it, 14 points
    // left of its place beside the trims, however often the layouts switched before.
    EXPECT_TRUE(r->analogInputs()[0]->trimHidden);
    EXPECT_TRUE(r->analogInputs()[0]->trimControl->isHidden());
    EXPECT_EQ(r->analogInputs()[0]->levelMeter->frame().origin.x, 34.0);
    feedMeters();

    auto& big = *r->analogInputs()[0]->levelMeter;
    auto& small = *r->analogInputs()[1]->smallLevelMeter;
    auto& adatLeft = *r->digitalInputs()[0]->leftLevelMeter;
    sim({"meter", "0", "8192"});    // input 1: -6 dB
    sim({"meter", "1", "20479"});   // input 2: full scale with its over bit
    sim({"meter", "4", "4096"});    // first digital input: -12 dB
    ASSERT_TRUE(test::pumpUntil([&] {
        return big.soundLevelInDBFS() > -7 && small.over() && adatLeft.soundLevelInDBFS() > -13;
    }, 10s)) << big.soundLevelInDBFS() << " " << small.over() << " " << adatLeft.soundLevelInDBFS();
    EXPECT_NEAR(big.soundLevelInDBFS(), -6.0, 0.1);
    EXPECT_NEAR(adatLeft.soundLevelInDBFS(), -12.0, 0.1);
    EXPECT_EQ(r->digitalInputs()[0]->rightLevelMeter->soundLevelInDBFS(), OVAudioMeterView::kFloorLevel);
    // The LEDs of -6 dB are lit on the big meter, those near the top are not.
    test::pumpUntil([] { return false; }, 300ms);
    {
        const test::PixelProbe probe = test::probeView(big);
        const Rgba8 low = probe.at(6, 10.5), top = probe.at(6, 126.5);
        EXPECT_NE(low, top);
    }
    shot("input-tab-meters");

    // Hold modes as the main window hands them to the row (from the system's hold notices): every
    // strip's visible meter takes them.
    struct Hold {
        bool peak;
        int mode;
        bool holdPeak, holdPeakInfinite, holdOver2Seconds, holdOverInfinite;
    };
    const Hold holds[] = {{true, 2, true, true, true, false},   {true, 1, true, false, true, false},
                          {true, 0, false, false, true, false}, {false, 2, false, false, false, true},
                          {false, 1, false, false, true, false}, {false, 0, false, false, false, false},
                          {true, 7, false, false, false, false}};
    for (const Hold& h : holds) {
        SCOPED_TRACE(::testing::Message() << (h.peak ? "peak " : "over ") << h.mode);
        if (h.peak)
            r->setMeterPeakHold(h.mode);
        else
            r->setMeterOverHold(h.mode);
        for (OVAudioMeterView* m : {&big, static_cast<OVAudioMeterView*>(&small), &adatLeft}) {
            EXPECT_EQ(m->holdPeak(), h.holdPeak);
            if (h.holdPeak) {
                EXPECT_EQ(m->holdPeakInfinite(), h.holdPeakInfinite);
            }
            EXPECT_TRUE(m->holdOver());
            EXPECT_EQ(m->holdOver2Seconds(), h.holdOver2Seconds);
            EXPECT_EQ(m->holdOverInfinite(), h.holdOverInfinite);
        }
    }
    // A layout switch gives the newly visible meter the modes in force.
    r->analogInputs()[1]->setAnalogReferenceLevel("+4 dBu");
    EXPECT_FALSE(r->analogInputs()[1]->micPreMode);
    r->setMeterPeakHold(2);
    r->analogInputs()[1]->setAnalogReferenceLevel("Mic");
    EXPECT_TRUE(small.holdPeakInfinite());

    // Peaks held until cleared stay when the level drops, overs likewise; clearing the meters
    // drops everything.
    r->setMeterOverHold(2);
    sim({"meter", "1", "20479"});
    ASSERT_TRUE(test::pumpUntil([&] { return small.over(); }, 10s));
    sim({"meter", "0", "0"});
    sim({"meter", "1", "0"});
    ASSERT_TRUE(test::pumpUntil([&] { return big.soundLevelInDBFS() == OVAudioMeterView::kFloorLevel; }, 10s));
    test::pumpUntil([] { return false; }, 300ms);
    EXPECT_NEAR(big.peakLevelInDBFS(), -6.0, 0.1);
    EXPECT_TRUE(small.over());
    feed.reset();
    NotificationCenter::defaultCenter().post(kOVClearMetersNotification, Value());
    for (OVAudioMeterView* m : {&big, static_cast<OVAudioMeterView*>(&small), &adatLeft}) {
        EXPECT_EQ(m->soundLevelInDBFS(), OVAudioMeterView::kFloorLevel);
        EXPECT_EQ(m->peakLevelInDBFS(), OVAudioMeterView::kFloorLevel);
        EXPECT_FALSE(m->over());
    }
}

#endif

#if defined(INPUT_TAB_WINDOWED)
// Under a display server: a drag on input 1's gain knob with the pointer of the X server, the
// unit's gain following it; the screen as shown is kept beside the test.
TEST_F(InputTabE2E, AKnobDraggedThroughTheDisplayServerTurnsTheUnit) {
    start();
    const Devices devices = units(1);
    ASSERT_EQ(devices.size(), 1u);
    showTab(devices);
    test::processEvents();
    auto r = row(0);
    ASSERT_NE(r, nullptr);
    auto& knob = *r->analogInputs()[0]->micPreGain;
    const Rect screen = Window::screenFrame();
    const Point c = window->convertPointToScreen(centreInWindow(knob));
    const int x = int(c.x), y = int(screen.height() - c.y);
    sim({"log", "clear"});
    std::string script = "xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1";
    for (int dy = 1; dy <= 15; ++dy) script += " mousemove --sync " + std::to_string(x) + " " + std::to_string(y - dy);
    script += " mouseup 1";
    ASSERT_EQ(std::system(script.c_str()), 0);
    ASSERT_TRUE(test::pumpUntil([&] { return knob.intValue() == 15; }, 10s)) << knob.intValue();
    EXPECT_TRUE(test::pumpUntil([&] { return logHas("52 0000 0000 0f"); }, 10s)) << ::testing::PrintToString(hostRequests());
    EXPECT_EQ(r->analogInputs()[0]->channel()->valueForKey("micGain").intValue(), 15);
    test::processEvents();
    const Image shown = test::grabScreen();
    EXPECT_TRUE(shown.writePng(zarn::e2e::buildDir() + "/App/Controllers/input-tab-windowed.png"));
    // The ring of the knob on the screen: lit left of the knob (a fifth of the travel).
    const test::PixelProbe probe(shown, false, Point{0, 0});
    const Point ringLeft = window->convertPointToScreen(knob.convertPointToView(Point{3.5, 25.5}, nullptr));
    EXPECT_TRUE(ringAt(probe, ringLeft));
}
#elif defined(INPUT_TAB_TWO_UNITS)
// A separate process: the audio layer's plug-in is loaded once per process.
TEST_F(InputTabE2E, TwoUnitsGetARowEachDrivingItsOwnUnit) {
    start({"--units", "2"});
    const Devices devices = units(2);
    ASSERT_EQ(devices.size(), 2u);
    showTab(devices);
    ASSERT_EQ(tab->rows().size(), 2u);
    auto first = row(0), second = row(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->getDevice(), second->getDevice());
    // The second row sits below the first, each with its own anchor.
    EXPECT_EQ(second->view()->frame().origin.y, first->anchorDevice()->view()->frame().height());
    EXPECT_EQ(tab->totalHeight(), 2 * first->anchorDevice()->view()->frame().height());

    // Each row's gain reaches its own unit only.
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        auto r = row(i);
        auto channel = r->analogInputs()[0]->channel();
        ASSERT_NE(channel, nullptr);
        r->analogInputs()[0]->micPreGain->setValue(Value(long(10 + i)));
        // On a busy machine the answer may come after the link's time-out; the unit's notice of the
        // change still brings the model there.
        EXPECT_TRUE(test::pumpUntil([&] { return channel->valueForKey("micGain").intValue() == int(10 + i); }, 10s))
            << channel->valueForKey("micGain").intValue();
        auto other = row(1 - i)->analogInputs()[0]->channel();
        EXPECT_NE(other->valueForKey("micGain").intValue(), int(10 + i));
    }
    // The two units each received their own gain, and only that one.
    auto gains = [&](const char* unit) {
        std::vector<std::string> out;
        for (const auto& line : hostRequests({"unit", unit}))
            if (line.rfind("52 ", 0) == 0) out.push_back(line);
        return out;
    };
    EXPECT_TRUE(test::pumpUntil([&] { return gains("1") == std::vector<std::string>{"52 0000 0000 0a"}; }, 10s))
        << ::testing::PrintToString(gains("1"));
    EXPECT_TRUE(test::pumpUntil([&] { return gains("2") == std::vector<std::string>{"52 0000 0000 0b"}; }, 10s))
        << ::testing::PrintToString(gains("2"));
}
#else
// One unit per process (the audio layer's plug-in is loaded once): the checks run on it in turn,
// on one tab.
TEST_F(InputTabE2E, TheTabDrivesTheUnitAndFollowsIt) {
    start();
    {
        SCOPED_TRACE("strips and gain");
        stripsAndGain();
    }
    if (HasFatalFailure()) return;
    {
        SCOPED_TRACE("buttons and pop-ups");
        buttonsAndPopUps();
    }
    if (HasFatalFailure()) return;
    SCOPED_TRACE("meters");
    meters();
}
#endif

}  // namespace
