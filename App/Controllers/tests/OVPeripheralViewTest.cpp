// The toolbar's monitor controls over a scripted model: the box follows the outputs shown with one
// minimum-size notice per change, the knobs take the device's range, an Option-click on a mute
// sets every mute, the talkback switch writes its value, a device leaving the list takes its
// bindings and the surface's device with it, and a plugged-in surface controller follows the
// chosen device.
#include <gtest/gtest.h>

#include "App/Controllers/toolbar/OVPeripheralViewController.h"
#include "App/Controllers/tests/RoutingModelFixture.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "platform/appkit/controls/Box.h"
#include "platform/appkit/controls/ImageView.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/views/Event.h"
#include "platform/appkit/views/Window.h"
#include "platform/testkit/NotificationRecorder.h"
#include "platform/testkit/ViewTesting.h"

namespace {

using namespace routingtest;
using Devices = std::vector<std::shared_ptr<Object>>;

class RecordingSurface : public OVPeripheralSurfaceController {
public:
    void setDevice(const std::shared_ptr<Object>& device) override { devices.push_back(device); }
    std::vector<std::shared_ptr<Object>> devices;
};

class PeripheralView : public RoutingModel {
protected:
    void SetUp() override {
        RoutingModel::SetUp();
        zarn::model::testing::setKeyTablesForTesting(
            {{"modelUID", "'muid'"},       {"mainOutLevel", "'REl3'"},
             {"mainOutMute", "'REm3'"},    {"headPhone1Level", "'REl1'"}, {"headPhone1Mute", "'REm1'"},
             {"headPhone2Level", "'REl2'"}, {"headPhone2Mute", "'REm2'"}, {"talkbackMicEnable", "'REts'"},
             {"talkbackMicOutput", "'REte'"}});
        OVPeripheralViewController::setSurfaceControllerFactory([this] {
            surface = std::make_shared<RecordingSurface>();
            return surface;
        });
        window = std::make_shared<Window>(Rect{0, 0, 1000, 100}, BorderlessWindowMask);
        box = std::make_shared<Box>(Rect{1000 - 10 - 4 * 132, 20, 4 * 132, 50});
        box->setTitlePosition(TitlePosition::NoTitle);
        box->setBoxType(BoxType::Custom);
        box->setBorderType(BorderType::None);
        box->setContentViewMargins(Size{0, 0});
        window->contentView()->addSubview(box);
        view = OVViewController::create<OVPeripheralViewController>();
        box->setContentView(view->view());
        view->setParentBox(box);
    }
    void TearDown() override {
        Event::setCurrent(Event(EventType::LeftMouseUp, Point{}, 0));
        view.reset();
        window.reset();
        OVPeripheralViewController::setSurfaceControllerFactory(nullptr);
        RoutingModel::TearDown();
    }
    std::shared_ptr<OVAudioDeviceModel> unit(UInt64 id, std::initializer_list<const char*> keys, int level = 20) {
        auto d = device(id);
        d->setPrimitiveValue("name", Value("Unit " + std::to_string(id)));
        for (const char* k : keys) d->setPrimitiveValue(k, Value(std::string(k).find("Level") != std::string::npos ? level : 0));
        return d;
    }
    static std::shared_ptr<const Devices> list(std::initializer_list<std::shared_ptr<OVAudioDeviceModel>> devices) {
        auto out = std::make_shared<Devices>();
        for (const auto& d : devices) out->push_back(d);
        return out;
    }
    Point centre(View& v) { return v.convertPointToView(Point{v.bounds().midX(), v.bounds().midY()}, nullptr); }

    std::shared_ptr<RecordingSurface> surface;
    std::shared_ptr<Window> window;
    std::shared_ptr<Box> box;
    std::shared_ptr<OVPeripheralViewController> view;
};

TEST_F(PeripheralView, TheBoxFollowsTheOutputsShownWithOneNoticePerChange) {
    const Rect loaded = box->frame();
    auto a = unit(7, {"mainOutLevel", "mainOutMute", "headPhone1Level", "headPhone1Mute"});
    auto b = unit(8, {"mainOutLevel", "mainOutMute", "headPhone1Level"});
    auto c = unit(9, {"mainOutLevel", "mainOutMute", "headPhone1Level", "headPhone2Level", "talkbackMicEnable"});
    test::NotificationRecorder notices(kOVBrevantUpdateWindowMinimumSize);
    long told = -1;
    view->setOutputCountHandler([&](long n) { told = n; });
    view->setDevices(list({a, b, c}));
    EXPECT_EQ(view->devicePopup->itemTitles(), (std::vector<std::string>{"Unit 7", "Unit 8", "Unit 9"}));
    // Two outputs, no talkback: 132 points further right and narrower than loaded; one notice.
    EXPECT_EQ(view->outputCount(), 2);
    EXPECT_EQ(told, 2);
    EXPECT_EQ(notices.count(kOVBrevantUpdateWindowMinimumSize), 1u);
    EXPECT_EQ(box->frame().origin.x, loaded.origin.x + 132);
    EXPECT_EQ(box->frame().width(), loaded.width() - 132);
    EXPECT_EQ(view->mainOutView->superview(), view->view().get());
    EXPECT_EQ(view->headphone2View->superview(), nullptr);
    EXPECT_EQ(view->mainOutputLevel->intValue(), -20);
    EXPECT_EQ(surface->devices.back(), a);

    // Another device with as many outputs and no talkback: no notice, the box stays; headphone 1
    // without a mute is moved right by 10 and its mute hidden.
    view->devicePopup->selectItemAtIndex(1);
    view->devicePopup->sendAction(view->devicePopup->action(), view->devicePopup->target());
    EXPECT_EQ(notices.count(kOVBrevantUpdateWindowMinimumSize), 1u);
    EXPECT_EQ(box->frame(), (Rect{loaded.origin.x + 132, loaded.origin.y, loaded.width() - 132, loaded.height()}));
    EXPECT_TRUE(view->headphone1OutputMuteButton->isHidden());
    EXPECT_EQ(view->headphone1View->frame().origin.x, 264.0 + 10);
    EXPECT_EQ(surface->devices.back(), b);

    // Three outputs and talkback: the box as loaded plus the talkback group on its left.
    view->devicePopup->selectItemAtIndex(2);
    view->devicePopup->sendAction(view->devicePopup->action(), view->devicePopup->target());
    EXPECT_EQ(notices.count(kOVBrevantUpdateWindowMinimumSize), 2u);
    const double talkback = view->deviceSpecificView->frame().width();
    EXPECT_EQ(box->frame().origin.x, loaded.origin.x - talkback);
    EXPECT_EQ(box->frame().width(), loaded.width() + talkback);
    EXPECT_EQ(view->deviceSpecificView->frame().origin.x, 132.0);
    EXPECT_EQ(view->mainOutView->frame().origin.x, 132.0 + talkback);
    EXPECT_FALSE(view->headphone2OutputLevel->isHidden());
    EXPECT_EQ(view->headphone1OutIcon->image().name(), "Headphone_1_Output.png");
    // And back: the box returns exactly where the first layout put it.
    view->devicePopup->selectItemAtIndex(0);
    view->devicePopup->sendAction(view->devicePopup->action(), view->devicePopup->target());
    EXPECT_EQ(box->frame(), (Rect{loaded.origin.x + 132, loaded.origin.y, loaded.width() - 132, loaded.height()}));
    EXPECT_EQ(notices.count(kOVBrevantUpdateWindowMinimumSize), 3u);
}

TEST_F(PeripheralView, KnobsMutesAndTheTalkbackSwitchDriveTheChosenDevice) {
    auto a = unit(7, {"mainOutLevel", "mainOutMute", "headPhone1Level", "headPhone1Mute", "talkbackMicEnable"}, 30);
    a->setPrimitiveValue("talkbackMicOutput", Value(1));
    const std::vector<uint8_t> r = [] {
        std::vector<uint8_t> b(16);
        const double lo = -40.5, hi = 6.9;
        std::memcpy(b.data(), &lo, 8);
        std::memcpy(b.data() + 8, &hi, 8);
        return b;
    }();
    auto b = unit(8, {"mainOutLevel", "mainOutMute"}, 10);
    b->setPrimitiveValue("outputLevelRange", Value::bytes(r.data(), r.size()));
    view->setDevices(list({a, b}));
    window->makeKeyAndOrderFront();
    // No range: -64 .. 0.
    EXPECT_EQ(view->mainOutputLevel->minimumValue().intValue(), -64);
    EXPECT_EQ(view->mainOutputLevel->maximumValue().intValue(), 0);
    EXPECT_EQ(view->headphone1OutputLevel->intValue(), -30);

    // The knob turned: the attenuation written.
    test::EventScript ev(*window);
    const Point k = centre(*view->mainOutputLevel);
    ev.mouseDown(k);
    for (int dy = 1; dy <= 5; ++dy) ev.mouseDrag(Point{k.x, k.y + dy});
    ev.mouseUp(Point{k.x, k.y + 5});
    EXPECT_EQ(a->valueForKey("mainOutLevel").intValue(), 25);

    // The talkback switch latches: on, then off, each written.
    hw.writes.clear();
    ASSERT_FALSE(view->talkbackMicButton->isHidden());
    EXPECT_TRUE(view->talkbackMicButton->isEnabled());
    ev.click(centre(*view->talkbackMicButton));
    EXPECT_EQ(a->valueForKey("talkbackMicEnable").intValue(), 1);
    EXPECT_EQ(view->talkbackMicButton->integerValue(), 1);
    ev.click(centre(*view->talkbackMicButton));
    EXPECT_EQ(a->valueForKey("talkbackMicEnable").intValue(), 0);
    EXPECT_EQ(writesTo(kBrevantPropertyTalkbackMicEnable).size(), 2u);
    a->setValue("talkbackMicOutput", Value(0));
    EXPECT_FALSE(view->talkbackMicButton->isEnabled());

    // Option-click on headphone 1's mute: every mute of the device follows it, each written once.
    hw.writes.clear();
    ev.click(centre(*view->headphone1OutputMuteButton), AlternateKeyMask);
    EXPECT_EQ(a->valueForKey("headPhone1Mute").intValue(), 1);
    EXPECT_EQ(a->valueForKey("mainOutMute").intValue(), 1);
    EXPECT_EQ(writesTo(kbREvantPropertyMainOutMute).size(), 1u);
    EXPECT_TRUE(writesTo(kBrevantPropertyHeadphone2Mute).empty());

    // The second device: its own range (truncated), level and mute.
    view->devicePopup->selectItemAtIndex(1);
    view->devicePopup->sendAction(view->devicePopup->action(), view->devicePopup->target());
    EXPECT_EQ(view->mainOutputLevel->minimumValue().intValue(), -40);
    EXPECT_EQ(view->mainOutputLevel->maximumValue().intValue(), 6);
    EXPECT_EQ(view->mainOutputLevel->intValue(), -10);
    EXPECT_EQ(view->mainOutputMuteButton->integerValue(), 0);
    EXPECT_TRUE(view->talkbackMicButton->infoForBinding("integerValue") == nullptr);
    ev.click(centre(*view->mainOutputMuteButton));
    EXPECT_EQ(b->valueForKey("mainOutMute").intValue(), 1);
    EXPECT_EQ(a->valueForKey("mainOutMute").intValue(), 1);

    // Disabled: the knobs show their maximum and nothing reaches a device.
    hw.writes.clear();
    view->disableControls();
    EXPECT_FALSE(view->mainOutputLevel->isEnabled());
    EXPECT_EQ(view->mainOutputLevel->intValue(), 6);
    EXPECT_FALSE(view->devicePopup->isEnabled());
    EXPECT_TRUE(hw.writes.empty());
    EXPECT_EQ(b->valueForKey("mainOutLevel").intValue(), 10);
    // Devices again: every control of the chosen one is usable again.
    view->setDevices(list({a, b}));
    EXPECT_TRUE(view->devicePopup->isEnabled());
    EXPECT_TRUE(view->mainOutputLevel->isEnabled());
    EXPECT_EQ(view->mainOutputLevel->intValue(), -10);
    view->devicePopup->selectItemAtIndex(0);
    view->devicePopup->sendAction(view->devicePopup->action(), view->devicePopup->target());
    EXPECT_TRUE(view->headphone1OutputLevel->isEnabled());
    EXPECT_TRUE(view->headphone1OutputMuteButton->isEnabled());
}

TEST_F(PeripheralView, AChosenDeviceThatLeavesTakesItsBindingsWithIt) {
    auto a = unit(7, {"mainOutLevel", "mainOutMute"});
    auto b = unit(8, {"headPhone1Level"});
    auto silent = unit(9, {});
    view->setDevices(list({a, b, silent}));
    // A device with neither a main nor a headphone level is not listed.
    EXPECT_EQ(view->devicesCtrler()->objects().size(), 2u);
    ASSERT_NE(view->mainOutputLevel->infoForBinding("value"), nullptr);
    // The chosen device leaves while another stays: the other is chosen and bound.
    view->setDevices(list({b}));
    EXPECT_EQ(view->selectedDevice(), b);
    EXPECT_EQ(view->mainOutputLevel->infoForBinding("value"), nullptr);
    ASSERT_NE(view->headphone1OutputLevel->infoForBinding("value"), nullptr);
    EXPECT_EQ(surface->devices.back(), b);
    // Every device leaves: nothing stays bound to the last one, and the surface lets it go.
    view->setDevices(list({}));
    EXPECT_EQ(view->selectedDevice(), nullptr);
    EXPECT_EQ(view->headphone1OutputLevel->infoForBinding("value"), nullptr);
    EXPECT_EQ(view->devicePopup->infoForBinding("content"), nullptr);
    EXPECT_EQ(surface->devices.back(), nullptr);
    hw.writes.clear();
    b->setValue("headPhone1Level", Value(5));
    EXPECT_EQ(view->headphone1OutputLevel->intValue(), -20);
}

TEST(PeripheralViewWithoutSurface, RunsWithoutASurfaceController) {
    OVPeripheralViewController::setSurfaceControllerFactory(nullptr);
    auto view = OVViewController::create<OVPeripheralViewController>();
    EXPECT_EQ(view->surfaceController(), nullptr);
    view->setDevices(nullptr);
    EXPECT_EQ(view->selectedDevice(), nullptr);
}

}  // namespace
