// The interface builders of the Device Settings and System Setup tabs: the tabs' two panes, the
// rows and the panes (each 270 points high, as the anchors; sections are not flipped, so y runs up
// from the bottom).
#include <memory>
#include <string>
#include <vector>

#include "App/Controllers/settings/OVCardSystemPanes.h"
#include "App/Controllers/settings/OVPaneNibParts.h"
#include "App/Controllers/settings/OVSettingsTabViewControllers.h"
#include "App/Controllers/settings/OVSystemClockingViewController.h"
#include "App/Controllers/settings/OVSystemPanes.h"
#include "App/Controllers/settings/OVTetrelPanes.h"
#include "App/controls/OVFlippedView.h"
#include "App/controls/OVSegmentView.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/views/NibRegistry.h"

using namespace zarn::kit;

namespace {

using namespace ovpane;

void fillTouchKey(PopUpButton& p) {
    fillGroups(p, {{"None", 0}},
               {{"Mute", outputs(1)},
                {"Dim", outputs(4)},
                {"Sum to Mono", outputs(7)},
                {"Engage Speaker Set", {{"Speaker Set A", 10}, {"Speaker Set B", 11}, {"Speaker Set C", 12}}}},
               {{"Next Speaker Set", 13}, {"Clear Meters", 14}});
}

void fillEncoder(PopUpButton& p) {
    fillGroups(p, {}, {{"Mute", outputs(1)}},
               {{"Dim Speakers", 4}, {"Sum Speakers to Mono", 7}, {"Next Speaker Set", 13}, {"Clear Meters", 14}});
}

void buildTab(OVSettingsRowTabViewController& owner, NibContext& ctx) {
    const double w = 1000, h = 600, left = 100;
    auto view = ctx.make<OVDynamicTabView>(Rect{0, 0, w, h});
    auto pane = [&](Rect frame, unsigned mask) {
        auto p = ctx.make<OVSynchronizedScrollView>(frame);
        p->setDocumentView(ctx.make<OVFlippedView>(Rect{0, 0, frame.width(), frame.height()}));
        p->setAutoresizingMask(mask);
        view->addSubview(p);
        return p;
    };
    owner.leftAnchorScrollView = pane(Rect{0, 0, left, h}, ViewHeightSizable);
    owner.mainScrollView = pane(Rect{left, 0, w - left, h}, ViewWidthSizable | ViewHeightSizable);
    owner.mainScrollView->setHasHorizontalScroller(true);
    owner.mainScrollView->setHasVerticalScroller(true);
    owner.leftAnchorScrollView->setSynchronizedScrollView(owner.mainScrollView);
    owner.mainScrollView->setSynchronizedScrollView(owner.leftAnchorScrollView);
    owner.setView(view);
}

}  // namespace

void registerModelPaneNibs();   // OVModelPaneNibs.cpp

void registerSettingsNibs() {
    registerModelPaneNibs();
    NibRegistry::add(OVDeviceSettingsTabViewController::kNibName, [](Object& o, NibContext& ctx) {
        buildTab(dynamic_cast<OVSettingsRowTabViewController&>(o), ctx);
    });
    NibRegistry::add(OVSystemSetupTabViewController::kNibName, [](Object& o, NibContext& ctx) {
        buildTab(dynamic_cast<OVSettingsRowTabViewController&>(o), ctx);
    });
    NibRegistry::add(OVDeviceSettingsTabRowViewController::kNibName, [](Object& o, NibContext& ctx) {
        dynamic_cast<OVViewController&>(o).setView(ctx.make<OVDeviceSettingsTabRowView>(Rect{0, 0, 0, 0}));
    });
    NibRegistry::add(OVSystemSetupTabRowViewController::kNibName, [](Object& o, NibContext& ctx) {
        dynamic_cast<OVViewController&>(o).setView(ctx.make<OVSystemSetupTabRowView>(Rect{0, 0, 0, 0}));
    });

    NibRegistry::add(OVDevicePeripheralPrefixViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVDevicePeripheralPrefixViewController&>(o);
        auto v = ctx.make<OVSegmentView>(Rect{0, 0, 140, kPaneHeight});
        label(ctx, *v, "Channel Prefix", Rect{12, 236, 120, 16}, true);
        owner.peripheralPrefixPopup = popup(ctx, *v, owner, Rect{12, 206, 64, 22}, "selectPeripheral:");
        for (char c = 'A'; c <= 'Z'; ++c) owner.peripheralPrefixPopup->addItemWithTitle(std::string(1, c));
        owner.setView(v);
    });
    NibRegistry::add(OVTetrelTouchAssignmentViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVTetrelTouchAssignmentViewController&>(o);
        auto v = ctx.make<OVSegmentView>(Rect{0, 0, 290, kPaneHeight});
        label(ctx, *v, "Touch Pads", Rect{12, 236, 266, 16}, true);
        static constexpr const char* kActions[] = {"popupButtonASelected:", "popupButtonBSelected:",
                                                   "popupButtonCSelected:", "popupButtonDSelected:"};
        for (size_t k = 0; k < OVTetrelTouchAssignmentViewController::kKeys; ++k) {
            const double y = 204 - 32.0 * double(k);
            label(ctx, *v, std::string(1, char('A' + k)), Rect{12, y + 3, 16, 16}, true);
            auto p = popup(ctx, *v, owner, Rect{32, y, 246, 22}, kActions[k]);
            fillTouchKey(*p);
            p->selectItemAtIndex(0);
            owner.popUpButtons[k] = p;
        }
        owner.setView(v);
    });
    NibRegistry::add(OVTetrelEncoderAssignmentViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVTetrelEncoderAssignmentViewController&>(o);
        auto v = ctx.make<OVSegmentView>(Rect{0, 0, 260, kPaneHeight});
        label(ctx, *v, "Encoder Push", Rect{12, 236, 236, 16}, true);
        owner.encoderPushAssignmentButton =
            popup(ctx, *v, owner, Rect{12, 204, 236, 22}, "popupEncoderAssignmentButtonSelected:");
        fillEncoder(*owner.encoderPushAssignmentButton);
        owner.encoderPushAssignmentButton->selectItemAtIndex(0);
        // No lock box of its own: the unit's row shows the home-screen pane beside this one, and
        // one control for one setting is what a person expects.
        owner.setView(v);
    });
    NibRegistry::add(OVDeviceLockHomeViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVDeviceLockHomeViewController&>(o);
        auto v = ctx.make<OVSegmentView>(Rect{0, 0, 160, kPaneHeight});
        label(ctx, *v, "Home Screen", Rect{12, 236, 136, 16}, true);
        owner.lockHomeScreenButton =
            checkBox(ctx, *v, owner, Rect{12, 206, 136, 18}, "Lock Home Screen", "selectLockHomeScreen:");
        owner.setView(v);
    });
    NibRegistry::add(OVSystemClockingViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVSystemClockingViewController&>(o);
        // Two columns: clocking on the left, loop sync on the right (gone when narrowed).
        auto v = ctx.make<OVSegmentView>(Rect{0, 0, 360, kPaneHeight});
        label(ctx, *v, "Clocking", Rect{12, 240, 156, 16}, true);
        owner.clockSourceLabel = label(ctx, *v, "Clock Source", Rect{12, 214, 156, 14});
        owner.clockSourcePopup = popup(ctx, *v, owner, Rect{12, 188, 156, 22}, "selectClockSource:");
        label(ctx, *v, "Sample Rate", Rect{12, 160, 156, 14});
        owner.sampleRatePopup = popup(ctx, *v, owner, Rect{12, 134, 156, 22}, "selectSampleRate:");
        owner.loopSyncCheckBox = checkBox(ctx, *v, owner, Rect{192, 190, 156, 18}, "Loop Sync", "selectLoopSync:");
        owner.loopSyncMasterLabel = label(ctx, *v, "Loop Sync Master", Rect{192, 160, 156, 14});
        owner.loopSyncMasterPopup = popup(ctx, *v, owner, Rect{192, 134, 156, 22}, "selectLoopSyncMaster:");
        owner.infoLabel = label(ctx, *v, "", Rect{12, 40, 336, 40});
        owner.infoLabel->setHidden(true);
        owner.setView(v);
    });
    NibRegistry::add(OVSystemKeyboardVolumeControlViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVSystemKeyboardVolumeControlViewController&>(o);
        auto v = ctx.make<OVSegmentView>(Rect{0, 0, 200, kPaneHeight});
        label(ctx, *v, "Keyboard Volume", Rect{12, 240, 176, 16}, true);
        owner.peripheralLabel = label(ctx, *v, "Device", Rect{12, 214, 176, 14});
        owner.peripheralPopup = popup(ctx, *v, owner, Rect{12, 188, 176, 22}, "selectPeripheral:");
        label(ctx, *v, "Output", Rect{12, 160, 176, 14});
        owner.audioOutputPopup = popup(ctx, *v, owner, Rect{12, 134, 176, 22}, "selectAudioOutput:");
        owner.setView(v);
    });
}
