// The interface builders of the Output tab: the tab's two panes, the row, the sidebars, the analog
// and digital output strips and the speaker section (each 270 points high, as the anchors; not
// flipped, so y runs up from the bottom).
#include <memory>

#include "App/Controllers/output/OVOutputTabViewController.h"
#include "App/Controllers/shared/OVStripNibParts.h"
#include "App/Controllers/shared/OVTabNibParts.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/ImageView.h"

using namespace zarn::kit;

namespace ovnib {
namespace {

// The width with all three button columns: the last starts at 192 and is 24 wide, which leaves 14
// points at the edge. layOut takes 38 points off for each button the main output lacks, so with
// one missing 230 becomes 192 and the cut falls exactly where the sum column begins.
constexpr double kSpeakerWidth = 230;
// Groups stand 92 points apart (kGroupPitch), which leaves 6 between them. Three of them reach 2 *
// 92 + 86 = 270, the full height of the section, so a taller group would run out at the top.
constexpr double kGroupHeight = 86;

void buildAnalogOutput(OVAnalogOutputController& o, NibContext& ctx) {
    auto v = ctx.make<OVSegmentView>(Rect{0, 0, 80, kStripHeight});
    o.channelLabel = label(ctx, *v, "", Rect{2, 250, 76, 14}, 11);
    o.analogRefLevelPopup = popup(ctx, *v, o, Rect{4, 226, 72, 20}, "selectAnalogIOReferenceLevel:");
    o.digitalRefLevelPopup = popup(ctx, *v, o, Rect{4, 204, 72, 20}, "selectDigitalIOReferenceLevel:");
    o.unityGainButton = ctx.make<Button>(Rect{4, 182, 72, 18});
    o.unityGainButton->setButtonType(ButtonType::Switch);
    o.unityGainButton->setTitle("Unity Gain");
    o.unityGainButton->setFont(Font::systemFont(9));
    // The controller must already be held by a shared_ptr when its interface is built, or
    // shared_from_this has nothing to share.
    o.unityGainButton->setTarget(o.shared_from_this());
    o.unityGainButton->setAction("updateUnityGainMode:");
    // Hidden until setBindings finds "unityGainMatch" on the channel, so an output without it
    // shows no switch.
    o.unityGainButton->setHidden(true);
    v->addSubview(o.unityGainButton);
    // The read-outs below the scale's lower end label.
    trimAndMeter(o, ctx, *v, 4);
    o.setView(v);
}

// The outlets of one output's group.
struct Group {
    // References to the controller's own outlets, so an assignment in group() fills the
    // controller's member directly. The struct is built for a single call and not kept.
    std::shared_ptr<View>& view;
    std::shared_ptr<ImageView>& icon;
    std::shared_ptr<OVRotaryKnobControl>& knob;
    std::shared_ptr<PopUpButton>& popup;
    std::shared_ptr<OVStickyButton>& mute;
    std::shared_ptr<OVStickyButton>& dim;
    std::shared_ptr<OVStickyButton>& sum;
};

// One output's group, 230 x 86: icon and knob on the left, the source pop-up below them, the
// mute, dim and sum buttons in columns 38 points apart (the narrowing cuts the right columns).
void group(NibContext& ctx, OVSpeakerOutputViewController& o, const char* icon, const char* name, const Group& g) {
    // Left without a superview here: layOut adds the group only when the device has that output's
    // level, and takes it out again before the next layout.
    g.view = ctx.make<View>(Rect{0, 0, kSpeakerWidth, kGroupHeight});
    g.icon = ctx.make<ImageView>(Rect{6, 50, 24, 24});
    g.icon->setImage(Image::named(std::string(icon) + ".png"));
    g.view->addSubview(g.icon);
    g.knob = ctx.make<OVRotaryKnobControl>(Rect{34, 32, 48, 48});
    g.knob->setTarget(o.shared_from_this());
    // "Headphone1Output" gives "selectHeadphone1OutputLevel:". performAction compares the whole
    // string, so the names passed in must keep this spelling.
    g.knob->setAction(std::string("select") + name + "Level:");
    g.view->addSubview(g.knob);
    // The main output breaks the pattern: "MainOutput" gives "selectSpeakerOutputs:", while
    // "Headphone2Output" gives "selectHeadphone2Outputs:".
    g.popup = popup(ctx, *g.view, o, Rect{6, 6, 104, 20},
                    (std::string("select") + (std::string(name) == "MainOutput" ? "SpeakerOutputs:" : std::string(name) + "s:")).c_str());
    // The action is put together from the output and the switch: "MainOutput" with "Dim" sends
    // "selectMainOutputDim:", which performAction looks up in its table of linked switches.
    auto button = [&](double x, const char* image, const char* title, const char* what) {
        return imageToggle(ctx, *g.view, o, Rect{x, 56, 24, 18}, image, title, 8,
                           (std::string("select") + name + what + ":").c_str());
    };
    g.mute = button(116, "Mute", "M", "Mute");
    g.dim = button(154, "Dim", "DIM", "Dim");
    g.sum = button(192, "Sum", "SUM", "Sum");
}

void buildSpeakerOutput(OVSpeakerOutputViewController& o, NibContext& ctx) {
    auto v = ctx.make<OVSpeakerOutputView>(Rect{0, 0, kSpeakerWidth, kStripHeight});
    group(ctx, o, "Speaker_Output", "MainOutput",
          {o.mainOutputView, o.mainOutputIcon, o.mainOutputLevel, o.speakerOutputsPopup, o.mainOutputMuteButton,
           o.mainOutputDimButton, o.mainOutputSumButton});
    const char* sets[3] = {"A", "B", "C"};
    // Runs parallel to the letters: index i ties title, tag and outlet together, so A carries 1, B
    // carries 2 and C carries 4.
    std::shared_ptr<Button>* outlets[3] = {&o.speakerSetButtonA, &o.speakerSetButtonB, &o.speakerSetButtonC};
    for (int i = 0; i < 3; ++i) {
        // The buttons begin at 116, 142 and 168 and C ends at 192, so all three still fit when the
        // group is narrowed by one column.
        auto b = ctx.make<Button>(Rect{116 + 26.0 * i, 8, 24, 20});
        b->setButtonType(ButtonType::PushOnPushOff);
        b->setTitle(sets[i]);
        b->setFont(Font::boldSystemFont(10));
        // The set's bit in the assignment mask.
        b->setTag(1L << i);
        b->setTarget(o.shared_from_this());
        b->setAction("selectSpeakerSet:");
        // They sit inside the main output's group and move with it when layOut places it, so the
        // group() call that creates mainOutputView has to come first.
        o.mainOutputView->addSubview(b);
        *outlets[i] = b;
    }
    // Both headphones start with the same image; layOut gives headphone 1 another one when the
    // device has a second headphone level.
    group(ctx, o, "Headphone_Output", "Headphone1Output",
          {o.headphone1View, o.headphone1Icon, o.headphone1OutputLevel, o.headphone1OutputsPopup,
           o.headphone1OutputMuteButton, o.headphone1OutputDimButton, o.headphone1OutputSumButton});
    group(ctx, o, "Headphone_Output", "Headphone2Output",
          {o.headphone2View, o.headphone2Icon, o.headphone2OutputLevel, o.headphone2OutputsPopup,
           o.headphone2OutputMuteButton, o.headphone2OutputDimButton, o.headphone2OutputSumButton});
    // The section is handed over without its groups: their outlets are filled, but layOut decides
    // which of them go in.
    o.setView(v);
}

}  // namespace
}  // namespace ovnib

// Ties nib names to builders. A builder gets its owner as a plain Object, and the cast to a
// reference throws std::bad_cast for an owner of another class, so a name and its controller class
// must stay paired.
void registerOutputNibs() {
    using namespace ovnib;
    NibRegistry::add(OVOutputTabViewController::kNibName, [](Object& o, NibContext& ctx) {
        buildRowTab<OVDynamicTabView, OVAnchorSynchronizedScrollView>(dynamic_cast<OVOutputTabViewController&>(o), ctx);
    });
    addViewNib<OVOutputTabRowView>(OVOutputTabRowViewController::kNibName);
    NibRegistry::add(OVAnalogOutputController::kNibName, [](Object& o, NibContext& ctx) {
        buildAnalogOutput(dynamic_cast<OVAnalogOutputController&>(o), ctx);
    });
    // The cast goes to the base class because the builder for digital strips is shared; what makes
    // this one an output is its channelListKey.
    NibRegistry::add(OVDigitalOutputController::kNibName, [](Object& o, NibContext& ctx) {
        buildDigitalIO(dynamic_cast<OVDigitalIOController&>(o), ctx);
    });
    NibRegistry::add(OVAnalogOutputSidebarViewController::kNibName, [](Object& o, NibContext& ctx) {
        buildAnalogSidebar(dynamic_cast<OVAnalogOutputSidebarViewController&>(o), ctx, "Level", nullptr);
    });
    NibRegistry::add(OVDigitalOutputSidebarViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVDigitalOutputSidebarViewController&>(o);
        buildDigitalSidebar(owner, ctx,
                            {"S/PDIF 1-2 Mirrors", "selectSPDIF12Mirrors:", owner.sPDIF12MirrorsLabel, owner.sPDIF12MirrorsPopup},
                            {"S/PDIF 3-4 Mirrors", "selectSPDIF34Mirrors:", owner.sPDIF34MirrorsLabel, owner.sPDIF34MirrorsPopup});
    });
    NibRegistry::add(OVSpeakerOutputViewController::kNibName, [](Object& o, NibContext& ctx) {
        buildSpeakerOutput(dynamic_cast<OVSpeakerOutputViewController&>(o), ctx);
    });
}
