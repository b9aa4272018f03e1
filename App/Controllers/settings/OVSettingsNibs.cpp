// The interface builders of the Device Settings and System Setup tabs: the tabs' two panes, the
// rows and the panes, the meters pane the Mixer tab shows too among them (each 270 points high, as
// the anchors; sections are not flipped, so y runs up from the bottom).
#include <memory>
#include <string>
#include <vector>

#include "App/Controllers/settings/OVCardSystemPanes.h"
#include "App/Controllers/settings/OVPaneNibParts.h"
#include "App/Controllers/settings/OVSettingsTabViewControllers.h"
#include "App/Controllers/settings/OVSystemClockingViewController.h"
#include "App/Controllers/settings/OVSystemMetersViewController.h"
#include "App/Controllers/settings/OVSystemPanes.h"
#include "App/Controllers/settings/OVTetrelPanes.h"
#include "App/Controllers/shared/OVTabNibParts.h"
#include "App/controls/OVSegmentView.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/views/NibRegistry.h"

using namespace zarn::kit;

namespace ovpane {
namespace {

// Uses the touch keys' codes, so both lists agree on what a code means: outputs(1) gives the three
// Mute items 1 to 3, while 4 and 7 are the first codes of the touch keys' Dim and Sum to Mono
// groups, their Speakers entries. The headphone variants (5, 6, 8, 9), the speaker-set group and
// None are not offered here.
void fillEncoder(PopUpButton& p) {
    fillGroups(p, {}, {{"Mute", outputs(1)}},
               {{"Dim Speakers", 4}, {"Sum Speakers to Mono", 7}, {"Next Speaker Set", 13}, {"Clear Meters", 14}});
}

// The meters pane's hold-mode choosers.
std::shared_ptr<PopUpButton> holdPopup(NibContext& ctx, Object& owner, Rect r, const char* action) {
    // Unlike popup(), this neither tags its items nor adds the control to a parent: a choice is
    // told by its index (0 Off, 1 two seconds, 2 infinite), so the order of the titles matters,
    // and the caller must add the result to its view.
    auto p = ctx.make<PopUpButton>(r);
    p->addItemsWithTitles({"Off", "2 Seconds", "Infinite"});
    p->selectItemAtIndex(0);
    p->setTarget(owner.shared_from_this());
    p->setAction(action);
    return p;
}

}  // namespace
}  // namespace ovpane

void registerModelPaneNibs();   // OVModelPaneNibs.cpp

// Files one builder per nib name. A builder gets its owner as a plain Object and casts it by
// reference, so an owner of the wrong class throws std::bad_cast instead of being half filled. The
// pane builders fill the owner's outlets before they hand over the finished view with setView.
void registerSettingsNibs() {
    using namespace ovpane;
    using ovnib::addViewNib;
    using ovnib::buildRowTab;
    registerModelPaneNibs();
    // Both tabs cast to their common base class, since buildRowTab needs nothing of the particular
    // tab; which rows appear is decided later, by each tab's buildRows.
    NibRegistry::add(OVDeviceSettingsTabViewController::kNibName, [](Object& o, NibContext& ctx) {
        buildRowTab(dynamic_cast<OVSettingsRowTabViewController&>(o), ctx);
    });
    NibRegistry::add(OVSystemSetupTabViewController::kNibName, [](Object& o, NibContext& ctx) {
        buildRowTab(dynamic_cast<OVSettingsRowTabViewController&>(o), ctx);
    });
    addViewNib<OVDeviceSettingsTabRowView>(OVDeviceSettingsTabRowViewController::kNibName);
    addViewNib<OVSystemSetupTabRowView>(OVSystemSetupTabRowViewController::kNibName);

    NibRegistry::add(OVDevicePeripheralPrefixViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVDevicePeripheralPrefixViewController&>(o);
        auto v = titledPane(ctx, 140, "Channel Prefix", 236, 120);
        owner.peripheralPrefixPopup = popup(ctx, *v, owner, Rect{12, 206, 64, 22}, "selectPeripheral:");
        // The letters carry no tags, so a prefix is known by its title or by its index from 'A':
        // 'C' sits at index 2.
        for (char c = 'A'; c <= 'Z'; ++c) owner.peripheralPrefixPopup->addItemWithTitle(std::string(1, c));
        owner.setView(v);
    });
    NibRegistry::add(OVTetrelTouchAssignmentViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVTetrelTouchAssignmentViewController&>(o);
        auto v = titledPane(ctx, 290, "Touch Pads", 236);
        // The pop-ups start at x 32, so a width of 246 ends them at 278, 12 points short of the
        // pane's 290. Their rows sit at y 204, 172, 140 and 108.
        touchKeyPopups(ctx, *v, owner, 246);
        owner.setView(v);
    });
    NibRegistry::add(OVTetrelEncoderAssignmentViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVTetrelEncoderAssignmentViewController&>(o);
        auto v = titledPane(ctx, 260, "Encoder Push", 236);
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
        auto v = titledPane(ctx, 160, "Home Screen", 236);
        owner.lockHomeScreenButton =
            checkBox(ctx, *v, owner, Rect{12, 206, 136, 18}, "Lock Home Screen", "selectLockHomeScreen:");
        owner.setView(v);
    });
    NibRegistry::add(OVSystemClockingViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVSystemClockingViewController&>(o);
        // Two columns: clocking on the left, loop sync on the right (gone when narrowed).
        auto v = titledPane(ctx, 360, "Clocking", 240, 156);
        // The caption lands 26 points above the pop-up's origin, at y 214 to 228, which keeps it
        // under the title at 240. The menu is left empty here, and the caption is kept in the
        // owner so that it can be hidden together with the pop-up.
        owner.clockSourcePopup = captionedPopup(
            ctx, *v, owner, "Clock Source", Rect{12, 188, 156, 22}, "selectClockSource:", {},
            &owner.clockSourceLabel);
        owner.sampleRatePopup =
            captionedPopup(ctx, *v, owner, "Sample Rate", Rect{12, 134, 156, 22}, "selectSampleRate:");
        // The right column starts at 192, 24 points after the left one ends (12 + 156 = 168), and
        // ends at 348, 12 short of the pane's width. The title is held to 156 points so that it
        // stays in the left column.
        owner.loopSyncCheckBox = checkBox(ctx, *v, owner, Rect{192, 190, 156, 18}, "Loop Sync", "selectLoopSync:");
        owner.loopSyncMasterPopup = captionedPopup(
            ctx, *v, owner, "Loop Sync Master", Rect{192, 134, 156, 22}, "selectLoopSyncMaster:", {},
            &owner.loopSyncMasterLabel);
        // Starts empty and hidden, and spans both columns: 336 is the pane's 360 less 12 on either
        // side.
        owner.infoLabel = label(ctx, *v, "", Rect{12, 40, 336, 40});
        owner.infoLabel->setHidden(true);
        owner.setView(v);
    });
    NibRegistry::add(OVSystemKeyboardVolumeControlViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVSystemKeyboardVolumeControlViewController&>(o);
        auto v = titledPane(ctx, 200, "Keyboard Volume");
        // Same heights as the two left pop-ups of the clocking pane (188 and 134), so the controls
        // line up when the panes stand side by side.
        owner.peripheralPopup = captionedPopup(
            ctx, *v, owner, "Device", Rect{12, 188, 176, 22}, "selectPeripheral:", {},
            &owner.peripheralLabel);
        owner.audioOutputPopup =
            captionedPopup(ctx, *v, owner, "Output", Rect{12, 134, 176, 22}, "selectAudioOutput:");
        owner.setView(v);
    });
    NibRegistry::add(OVSystemMetersViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVSystemMetersViewController&>(o);
        // Built without titledPane because this pane has no title; its height must stay equal to
        // kPaneHeight.
        auto view = ctx.make<OVSegmentView>(Rect{0, 0, 200, 270});
        // Captions are placed by hand with captionedPopup's spacing: 198 + 26 = 224 here, 142 + 26
        // = 168 below. Both labels are kept in the owner beside their pop-ups.
        owner.meterPeakHoldLabel = label(ctx, *view, "Peak Hold", Rect{12, 224, 176, 14});
        owner.meterPeakHoldPopup = holdPopup(ctx, owner, Rect{12, 198, 176, 22}, "selectMeterPeakHold:");
        view->addSubview(owner.meterPeakHoldPopup);
        owner.meterOverHoldLabel = label(ctx, *view, "Over Hold", Rect{12, 168, 176, 14});
        owner.meterOverHoldPopup = holdPopup(ctx, owner, Rect{12, 142, 176, 22}, "selectMeterOverHold:");
        view->addSubview(owner.meterOverHoldPopup);
        owner.setView(view);
    });
}
