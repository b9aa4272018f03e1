// The interface builder of the toolbar's monitor controls: the device pop-up (subview 0) and the
// groups the layout places 132 points apart, each 50 points high: talkback, main output, headphones
// 1 and 2 (icon, level knob, mute). As loaded, the view holds the pop-up and three outputs.
#include <memory>

#include "App/Controllers/toolbar/OVPeripheralViewController.h"
#include "platform/appkit/controls/ImageView.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/views/NibRegistry.h"

using namespace zarn::kit;

namespace {

constexpr double kHeight = 50;
constexpr double kTalkbackWidth = 76;

// The outlets of one output's group.
struct Output {
    // References to the controller's own outlets: what output() assigns here is stored in the
    // controller.
    std::shared_ptr<View>& view;
    std::shared_ptr<ImageView>& icon;
    std::shared_ptr<OVRotaryKnobControl>& knob;
    std::shared_ptr<OVMuteButton>& mute;
};

// Builds one group and leaves placing it to the caller. The action names are put together from
// `name`: "MainOutput" gives "selectMainOutputLevel:" and "selectMainOutputMute:", which the
// controller's performAction compares literally, so a changed name has to change there too.
void output(NibContext& ctx, OVPeripheralViewController& o, const char* icon, const std::string& name, const Output& g) {
    g.view = ctx.make<View>(Rect{0, 0, OVPeripheralViewController::kGroupWidth, kHeight});
    g.icon = ctx.make<ImageView>(Rect{2, 13, 24, 24});
    g.icon->setImage(Image::named(std::string(icon) + ".png"));
    g.view->addSubview(g.icon);
    g.knob = ctx.make<OVRotaryKnobControl>(Rect{28, 1, 48, 48});
    // shared_from_this needs the controller to be owned by a shared_ptr already when its view is
    // built.
    g.knob->setTarget(o.shared_from_this());
    g.knob->setAction("select" + name + "Level:");
    g.view->addSubview(g.knob);
    g.mute = ctx.make<OVMuteButton>(Rect{82, 15, 34, 20});
    g.mute->setTarget(o.shared_from_this());
    g.mute->setAction("select" + name + "Mute:");
    g.view->addSubview(g.mute);
}

void buildPeripheralView(OVPeripheralViewController& o, NibContext& ctx) {
    // Four slots of equal width: one for the pop-up and three for the outputs.
    auto v = ctx.make<View>(Rect{0, 0, 4 * OVPeripheralViewController::kGroupWidth, kHeight});
    o.devicePopup = ctx.make<PopUpButton>(Rect{6, 14, 120, 22});
    o.devicePopup->setFont(Font::systemFont(11));
    o.devicePopup->setTarget(o.shared_from_this());
    o.devicePopup->setAction("selectDevice:");
    // Added first so that it is subview 0, the one the controller's layOut leaves in place when it
    // takes the groups out.
    v->addSubview(o.devicePopup);
    // Built but not added to the view: layOut inserts it for a device that has talkbackMicEnable,
    // and reads its width of 76 from this frame to size the box.
    o.deviceSpecificView = ctx.make<View>(Rect{0, 0, kTalkbackWidth, kHeight});
    o.talkbackMicButton = ctx.make<OVTalkbackToggleButton>(Rect{10, 15, 56, 20});
    o.talkbackMicButton->setTarget(o.shared_from_this());
    o.talkbackMicButton->setAction("selectTalkbackMic:");
    o.deviceSpecificView->addSubview(o.talkbackMicButton);
    output(ctx, o, "Speaker_Output", "MainOutput", {o.mainOutView, o.mainOutIcon, o.mainOutputLevel, o.mainOutputMuteButton});
    output(ctx, o, "Headphone_Output", "Headphone1Output",
           {o.headphone1View, o.headphone1OutIcon, o.headphone1OutputLevel, o.headphone1OutputMuteButton});
    output(ctx, o, "Headphone_Output", "Headphone2Output",
           {o.headphone2View, o.headphone2OutIcon, o.headphone2OutputLevel, o.headphone2OutputMuteButton});
    // The first slot belongs to the pop-up, so the three outputs start at 132, 264 and 396.
    double x = OVPeripheralViewController::kGroupWidth;
    for (const auto& g : {o.mainOutView, o.headphone1View, o.headphone2View}) {
        g->setFrameOrigin(Point{x, 0});
        v->addSubview(g);
        x += OVPeripheralViewController::kGroupWidth;
    }
    o.setView(v);
}

}  // namespace

void registerPeripheralNibs() {
    // The cast is to a reference, so loading this nib with an owner of another class throws
    // std::bad_cast instead of passing a null on.
    NibRegistry::add(OVPeripheralViewController::kNibName, [](Object& o, NibContext& ctx) {
        buildPeripheralView(dynamic_cast<OVPeripheralViewController&>(o), ctx);
    });
}
