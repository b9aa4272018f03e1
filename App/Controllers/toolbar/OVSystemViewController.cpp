/*
 * Builds the views for the toolbar's system panel and for an empty tab, and keeps four text fields
 * in step with one system object. Both builders are registered during static initialisation; the
 * first fills the controller's outlets and hands over the finished view. From then on the display
 * goes through setSelectedDevices, which drops the old bindings, stores the selection and gives
 * each field either a binding or a fixed text. The two status flags reach the screen by running
 * that same path again with the stored selection.
 */
#include "App/Controllers/toolbar/OVSystemViewController.h"

#include "App/Controllers/shared/OVSampleRateTransformers.h"
#include "App/controls/OVUtilitiesViews.h"
#include "App/controls/OVFlippedView.h"
#include "platform/appkit/views/NibRegistry.h"

using namespace zarn::kit;

namespace {

std::shared_ptr<TextField> field(NibContext& ctx, Rect r, bool bold) {
    auto t = ctx.make<TextField>(r);
    t->setBezeled(false);
    t->setDrawsBackground(false);
    t->setEditable(false);
    t->setFont(bold ? Font::boldSystemFont(12) : Font::systemFont(Font::smallSystemFontSize()));
    t->setAlignment(TextAlignment::Center);
    return t;
}

const bool registered = [] {
    NibRegistry::add("OVSystemView", [](Object& o, NibContext& ctx) {
        // The reference cast throws std::bad_cast if the nib is loaded for another kind of owner.
        auto& owner = dynamic_cast<OVSystemViewController&>(o);
        auto view = ctx.make<OVFlippedView>(Rect{0, 0, 360, 44});
        owner.systemLabel = field(ctx, Rect{0, 4, 360, 16}, true);
        owner.sampleRate = field(ctx, Rect{0, 24, 120, 14}, false);
        owner.clockSource = field(ctx, Rect{120, 24, 120, 14}, false);
        owner.clockStatus = field(ctx, Rect{240, 24, 120, 14}, false);
        for (auto& f : {owner.systemLabel, owner.sampleRate, owner.clockSource, owner.clockStatus})
            view->addSubview(f);
        owner.setView(view);
    });
    NibRegistry::add("OVPlaceholderTabView", [](Object& o, NibContext& ctx) {
        // Cast to the base class, since this builder sets no outlets and so serves any
        // OVViewController.
        auto& owner = dynamic_cast<OVViewController&>(o);
        owner.setView(ctx.make<OVFlippedView>(Rect{0, 0, 760, 480}));
    });
    return true;
}();

}  // namespace

OVSystemViewController::OVSystemViewController() { OVSampleRateValueTransformer::registerOnce(); }

void OVSystemViewController::awakeFromNib() {
    if (!systemLabel) return;
    systemLabel->setStringValue("Sorvith System");
    systemLabel->setFont(zarn::model::OVUtilitiesViews::OVFontWithName("Arial Bold", 12));
    systemLabel->setAlignment(TextAlignment::Center);
}

void OVSystemViewController::clearBindings() {
    // The outlets are null until the nib is loaded, and clearing must work before that.
    for (auto& f : {systemLabel, sampleRate, clockSource, clockStatus})
        if (f) f->unbind("value");
}

void OVSystemViewController::setSelectedDevices(const std::shared_ptr<const Objects>& devices) {
    // Unbind first, so that a binding to the former system cannot overwrite the fixed texts set
    // below.
    clearBindings();
    m_selected = devices;
    // The selection is already stored, but without the label there is nothing to fill; the builder
    // sets all four outlets together, so this one test stands for them all.
    if (!systemLabel) return;
    std::shared_ptr<Object> system;
    if (devices && !devices->empty() && devices->front()) {
        const Value s = devices->front()->valueForKey("systemDevice");
        if (s.isObject()) system = s.asObject();
    }
    if (!system) {
        systemLabel->setStringValue("No Zarn systems found");
        for (auto& f : {sampleRate, clockSource, clockStatus}) f->setStringValue("N/A");
        return;
    }
    if (system->valueForKey("modelUID").stringValue() == "AppleUSBAudioDevice:Sorvith I/O : USB Audio")
        systemLabel->setStringValue("Sorvith I/O : USB Audio");
    else
        systemLabel->bind("value", system, "name");
    BindingOptions rate;
    rate.transformerName = OVSampleRateValueTransformer::kName;
    sampleRate->bind("value", system, "nominalSampleRate", rate);
    if (!system->valueForKey("clockSourceName").isNilOrNull())
        clockSource->bind("value", system, "clockSourceName");
    else
        clockSource->setStringValue("Internal");
    // Order matters: a refusal wins over a stopped daemon, and both hide the system's own status.
    // With both flags set the field shows kUserRefusedStatus.
    if (m_userRefused)
        clockStatus->setStringValue(kUserRefusedStatus);
    else if (m_daemonStopped)
        clockStatus->setStringValue(kDaemonStoppedStatus);
    else if (!system->valueForKey("clockStatusCFString").isNilOrNull())
        clockStatus->bind("value", system, "clockStatusCFString");
    else
        clockStatus->setStringValue("Ready");
}

void OVSystemViewController::setDaemonStopped(bool stopped) {
    if (stopped == m_daemonStopped) return;
    m_daemonStopped = stopped;
    // Passes a copy, so the parameter does not refer to m_selected while the call assigns to it.
    setSelectedDevices(std::shared_ptr<const Objects>(m_selected));
}

void OVSystemViewController::setUserRefused(bool refused) {
    if (refused == m_userRefused) return;
    m_userRefused = refused;
    setSelectedDevices(std::shared_ptr<const Objects>(m_selected));
}
