/*
 * Sets up the column blocks and the label column that a routing row is put together from. For a
 * device block, setDevice keeps a weak reference and the device's generation, binds the button,
 * asks the subclass for its channel lists and binds one caption per stereo pair. The subclasses
 * differ only in those lists. Later calls reach the device through selectedDevice, which turns a
 * stale model into null. The label column needs no device: configureWithRows lays it out from the
 * row counts and the header text stored beforehand.
 */
#include "App/Controllers/routing/OVRoutingColumnViewController.h"

#include "App/Controllers/routing/OVRoutingPairs.h"
#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVUtilities.h"
#include "App/controls/OVFlippedView.h"
#include "platform/appkit/controls/ImageView.h"
#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/foundation/NotificationCenter.h"

using namespace zarn::kit;
using Channels = std::vector<std::shared_ptr<OVAudioChannelModel>>;

void OVRoutingDeviceColumnView::drawRect(const Rect& dirtyRect) {
    OVSegmentView::drawRect(dirtyRect);
    GraphicsContext* g = GraphicsContext::current();
    if (!g) return;
    const Rect b = bounds();
    g->setFillColor(topBarColor());
    // In a block of 140 by 124 this is the rectangle 0, 118, 138, 6: the top 6 points, ending 2
    // points short of the right edge.
    g->fillRect(Rect{b.minX(), b.minY() + b.height() - 6, b.width() - 2, 6});
}

// The qualified name says which version runs: inside a destructor a virtual call does not reach a
// subclass override.
OVRoutingDeviceColumnViewController::~OVRoutingDeviceColumnViewController() { OVRoutingDeviceColumnViewController::clearBindings(); }

// Gives null when the model is gone, marked deleted, or of another generation than setDevice saw,
// so callers need only one test.
std::shared_ptr<OVAudioDeviceModel> OVRoutingDeviceColumnViewController::selectedDevice() const {
    auto d = std::dynamic_pointer_cast<OVAudioDeviceModel>(m_device.lock());
    if (d && (d->isDeleted() || d->generation() != m_deviceGeneration)) return nullptr;
    return d;
}

std::vector<Channels> OVRoutingDeviceColumnViewController::columnChannelLists(OVAudioDeviceModel&) const { return {}; }

std::vector<Channels> OVInputRoutingDeviceColumnViewController::columnChannelLists(OVAudioDeviceModel& d) const {
    return {d.channelsForKey("analogInChannels"), d.channelsForKey("digitalInChannels")};
}

// This order fixes the column numbers. The output row's clicks and refreshes go through analog,
// digital and headphone lists in the same order, so a change here has to be made there too.
std::vector<Channels> OVOutputRoutingDeviceColumnViewController::columnChannelLists(OVAudioDeviceModel& d) const {
    return {d.channelsForKey("analogOutChannels"), d.channelsForKey("digitalOutChannels"),
            d.channelsForKey("headphoneOutChannels")};
}

// Leaves the headphones out, as the standalone row does when it counts its columns.
std::vector<Channels> OVStandaloneRoutingDeviceColumnViewController::columnChannelLists(OVAudioDeviceModel& d) const {
    return {d.channelsForKey("analogOutChannels"), d.channelsForKey("digitalOutChannels")};
}

namespace {

// Finds the model's entry in the device descriptions and loads its picture by name: imageName
// "Foo" with imageType "png" gives "Foo_Anchor.png", and without a type no extension is added. An
// unknown model or an entry without a name gives an empty image.
Image anchorImageFor(const std::string& modelUID) {
    const auto descriptions = zarn::model::OVUtilities::getDeviceDescriptions();
    if (!descriptions) return Image();
    for (const Value& entry : *descriptions) {
        if (!entry.isDict() || entry.asDict().get("modelUID") != Value(modelUID)) continue;
        const Value name = entry.asDict().get("imageName");
        const Value type = entry.asDict().get("imageType");
        if (!name.isString()) return Image();
        std::string file = name.asString() + "_Anchor";
        if (type.isString() && !type.asString().empty()) file += "." + type.asString();
        return Image::named(file);
    }
    return Image();
}

}  // namespace

void OVRoutingDeviceColumnViewController::setDevice(const std::shared_ptr<OVAudioDeviceModel>& device) {
    m_device = device;
    // Kept next to the weak reference because a model object can still be alive when
    // selectedDevice has to reject it.
    m_deviceGeneration = device ? device->generation() : 0;
    if (!device) return;
    if (deviceImage) deviceImage->setImage(anchorImageFor(device->modelUID()));
    // Removes the button's old bindings first, so a second call does not leave it tied to the
    // former device.
    clearBindings();
    setBindings();

    const auto lists = columnChannelLists(*device);
    // These pointers refer into lists, which lives until the end of the call. A kind with fewer
    // lists leaves the rest null, and the pairing skips them.
    const Channels* l0 = lists.size() > 0 ? &lists[0] : nullptr;
    const Channels* l1 = lists.size() > 1 ? &lists[1] : nullptr;
    const Channels* l2 = lists.size() > 2 ? &lists[2] : nullptr;
    const auto pairs = OVChannelPairsOfLists<OVAudioChannelModel>({l0, l1, l2});
    if (pairs.empty()) return;

    const Rect f = view()->frame();
    headerBar = std::make_shared<OVRoutingBox>(Rect{0, f.height() - 6, f.width(), 6});
    if (!columnLabels) return;
    columnLabels->configureWithColumns(unsigned(pairs.size()));
    for (auto& names : channelPairNames) names->reset();
    channelPairNames.clear();
    // The binding options name the transformer only by its string, so it has to be registered
    // before the first bind.
    OVChannelPairNameFormatTransformer::registerIfNeeded();
    BindingOptions options;
    options.transformerName = OVChannelPairNameFormatTransformer::kName;
    const auto& labels = columnLabels->getLabelViews();
    for (size_t k = 0; k < pairs.size(); ++k) {
        auto names = std::make_shared<OVChannelPairNameController>();
        names->bindToLeftChannel(pairs[k].left, pairs[k].right);
        channelPairNames.push_back(names);
        // A pair beyond the last label still has its controller, so channelPairNames holds one
        // entry per pair.
        if (k < labels.size()) labels[k]->bind("label", names, "channelPairNameWithoutPrefix", options);
    }
}

void OVRoutingDeviceColumnViewController::setBindings() {
    auto device = selectedDevice();
    if (!device || !identificationButton) return;
    // A device without an identify value gets a disabled button, but its prefix is bound in both
    // cases.
    if (!device->valueForKey("identify").isNilOrNull()) {
        identificationButton->setEnabled(true);
        identificationButton->bind("buttonState", device, "identify");
    } else {
        identificationButton->setEnabled(false);
    }
    identificationButton->bind("devicePrefix", device, "prefix");
}

void OVRoutingDeviceColumnViewController::clearBindings() {
    if (!identificationButton) return;
    identificationButton->unbind("buttonState");
    identificationButton->unbind("devicePrefix");
}

void OVRoutingDeviceColumnViewController::reset() {
    OVRoutingColumnViewController::reset();
    // The captions are unbound first, so resetting the pair names does not pass through to them.
    if (columnLabels)
        for (auto& label : columnLabels->getLabelViews()) label->unbind("label");
    for (auto& names : channelPairNames) names->reset();
}

bool OVRoutingDeviceColumnViewController::performAction(std::string_view action, Object*) {
    if (action != "selectIdentification:") return false;
    selectIdentification();
    return true;
}

void OVRoutingDeviceColumnViewController::selectIdentification() {
    auto device = selectedDevice();
    if (!device) return;
    device->setValue("identify", Value(!device->valueForKey("identify").boolValue()));
    NotificationCenter::defaultCenter().post(kOVIdentifyClicked, Value(device));
}

// ---- row-label column ----

void OVRoutingGridRowLabelSegmentViewController::configureWithRows(unsigned n, unsigned startingNumber,
                                                                   unsigned hideNumbersForLastRows, bool isStandalone) {
    auto v = view();
    if (!v) return;
    // Capped at n, because n - k below is unsigned and would wrap.
    const unsigned k = std::min(n, hideNumbersForLastRows);
    const Rect F = OVRoutingGridRowLabelMatrix::getFrameForRows(n);
    const Rect F2 = OVRoutingGridRowLabelMatrix::getFrameForRows(n - k);
    const Rect V = v->frame();
    clearAllAutoresizing(*v);
    // Adds to the height the view has now, so the result is right only for a view still at its
    // loaded height: 124 with 100 points of rows gives 226. makeRowLabels creates a new controller
    // for each device.
    v->setFrameSize(Size{V.width(), F.height() + 2 + V.height()});
    const Rect B{1, 2, V.width() - 6, F.height() + 8};
    // The dark part stops short of the unnumbered rows at the end. With 200 points for all rows
    // and 150 for the numbered ones, B is 208 high and dark is 208 - 52 = 156.
    const double dark = k > 0 ? B.height() - (F.height() - F2.height() + 2) : B.height();
    if (backgroundBox) backgroundBox->removeFromSuperview();
    backgroundBox = std::make_shared<OVRoutingBox>(B, dark);
    v->addSubview(backgroundBox);
    if (isStandalone)
        rowMatrix = std::make_shared<OVRoutingGridStandaloneRowLabelMatrix>(Rect{3, -7, B.width(), B.height()});
    else
        rowMatrix = std::make_shared<OVRoutingGridRowLabelMatrix>(Rect{3, -7, B.width(), B.height()});
    rowMatrix->configureWithRows(n, startingNumber, k);
    backgroundBox->addSubview(rowMatrix);
    if (headerBox) headerBox->removeFromSuperview();
    headerBox = std::make_shared<OVRoutingRowLabelBox>(Rect{1, B.height() + 1, 92, 21});
    headerBox->setLabel(headerLabel);
    // The background ends at B.height() + 2 and the header starts at B.height() + 1, so it goes
    // above the background to cover the shared point.
    v->addSubview(headerBox, View::Place::Above, backgroundBox.get());
    fixTopEdge(*v, true);
    fixLeftEdge(*v, true);
    v->setNeedsDisplay(true);
}
