/*
 * Builds the routing rows and keeps their grids in step with the routes in the device models. Each
 * setDevice calls beginRow, then makes the anchor, the row labels and the column blocks; addColumn
 * already reads the routes, so everything a refresh uses must be set before it. Clicks arrive as
 * notifications, are matched to the row's own grids and become a routeToChannelWithID call on the
 * destination channel. updateRoutingFromModel goes the other way and ticks the cell of each route.
 * Routes are written and read on the left channel of a pair, hence the steps of two.
 */
#include "App/Controllers/routing/OVRoutingTabRowViewController.h"

#include <algorithm>
#include <cstdio>

#include "App/Controllers/routing/OVRoutingPairs.h"
#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioMixerModel.h"
#include "App/Model/OVAudioModelHardware.h"
#include "App/Model/OVUtilities.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "Software/Shared/brevantSharedUtilities.h"
#include "platform/appkit/controls/ImageView.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/cf/CF.h"
#include "platform/foundation/Assert.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

using namespace zarn::kit;
using zarn::model::OVUtilities;
using Channels = OVRoutingTabRowViewController::Channels;
using Pairs = std::vector<OVChannelPair<OVAudioChannelModel>>;

namespace {

// Lies just above the 20 bits that the output row masks out as the element number.
constexpr UInt32 kBit20 = 0x100000;

// A model object gives its ID directly and another object is asked by key; null gives 0, which the
// callers treat as no object.
UInt64 objectIDOf(const std::shared_ptr<Object>& o) {
    if (auto m = std::dynamic_pointer_cast<OVAudioManagedObject>(o)) return m->audioObjectID();
    return o ? o->valueForKey("audioObjectID").unsignedLongLongValue() : 0;
}

UInt64 routingIndexOf(const std::shared_ptr<Object>& o) {
    return o ? o->valueForKey("routingIndex").unsignedLongLongValue() : 0;
}

// The mixer count a device announces: one 32-bit ID per mixer.
unsigned mixerCountOf(OVAudioDeviceModel& device) {
    // Eight bytes mean two mixers. A remainder below four bytes is dropped, and a value that is
    // not bytes counts as no mixers.
    const Value ids = device.valueForKey("mixerIDs");
    return ids.isBytes() ? unsigned(ids.asBytes().size() / 4) : 0;
}

// Pairs each list by itself, so 3 analog and 4 digital channels give 1 + 2 = 3 pairs. A null c is
// skipped.
Pairs pairsOf(const Channels& a, const Channels& b, const Channels* c = nullptr) {
    return OVChannelPairsOfLists<OVAudioChannelModel>({&a, &b, c});
}

// m counts from 0 and the text from 1, so the first of two mixers is "Mixer 1". A single mixer is
// plain "Mixer" unless numberAlways is set.
std::string mixerLabel(unsigned m, unsigned count, bool numberAlways) {
    if (count == 1 && !numberAlways) return "Mixer";
    char text[32];
    std::snprintf(text, sizeof text, "Mixer %lu", static_cast<unsigned long>(m + 1));
    return text;
}

// Needs the block's final width, because the picture is centred in it: in a block 200 wide an
// 80-point picture goes to 60 and the button to 60 + 80 + 8 = 148.
void placeHeaderParts(OVRoutingDeviceColumnViewController& block) {
    auto v = block.view();
    fixTopEdge(*v, true);
    fixLeftEdge(*v, true);
    if (!block.deviceImage) return;
    Rect image = block.deviceImage->frame();
    image.origin.x = (v->frame().width() - image.width()) / 2;
    block.deviceImage->setFrame(image);
    if (block.identificationButton) {
        Rect button = block.identificationButton->frame();
        button.origin.x = image.maxX() + 8;
        block.identificationButton->setFrame(button);
    }
}

}  // namespace

// For these models the input and output rows compare a route by its element and leave the object
// ID out. The names must match exactly.
bool OVRoutingMatchesByElementOnly(const std::string& modelUID) {
    return modelUID == "AppleFWAudioDevice:Marquel" || modelUID == "AppleUSBAudioDevice:Tetrel" ||
           modelUID == "AppleUSBAudioDevice:Tesmor | Tetrel" || modelUID == "OrvaneThunderboltDevice:Marquel2";
}

// ---- row view ----

OVRoutingTabRowView::~OVRoutingTabRowView() {
    // The tracking rectangle has this view as its owner, so it must not outlive it.
    if (m_trackingTag) removeTrackingRect(m_trackingTag);
}

void OVRoutingTabRowView::viewWillMoveToWindow(Window* newWindow) {
    // On a move between two windows the tag still belongs to the old one, so it is removed while
    // window() returns that window. Setting it to 0 keeps viewDidMoveToWindow from removing it a
    // second time.
    if (newWindow && window() && m_trackingTag) {
        removeTrackingRect(m_trackingTag);
        m_trackingTag = 0;
    }
    OVTabRowView::viewWillMoveToWindow(newWindow);
}

void OVRoutingTabRowView::viewDidMoveToWindow() {
    OVTabRowView::viewDidMoveToWindow();
    if (!window()) return;
    // Worked out only while still empty: the bounds without a strip of kHeaderHeight at the low
    // end of y.
    if (m_gridBounds.width() == 0 && m_gridBounds.height() == 0) {
        const Rect b = bounds();
        m_gridBounds = Rect{b.minX(), b.minY() + kHeaderHeight, b.width(), b.height() - kHeaderHeight};
    }
    if (m_trackingTag) removeTrackingRect(m_trackingTag);
    m_trackingTag = addTrackingRect(m_gridBounds, this, Value(), false);
}

// Carries no object, and the rows observe it from any sender, so each of them drops its
// highlights.
void OVRoutingTabRowView::mouseExited(Event&) { NotificationCenter::defaultCenter().post(kOVHighlightOff); }

// ---- base row ----

OVRoutingTabRowViewController::~OVRoutingTabRowViewController() {
    for (auto& names : m_rowPairNames) names->reset();
}

std::shared_ptr<OVAudioDeviceModel> OVRoutingTabRowViewController::selectedDevice() const {
    return std::dynamic_pointer_cast<OVAudioDeviceModel>(m_device.lock());
}

std::shared_ptr<OVRoutingTabRowView> OVRoutingTabRowViewController::rowView() const {
    return std::dynamic_pointer_cast<OVRoutingTabRowView>(const_cast<OVRoutingTabRowViewController*>(this)->view());
}

// The first step of each setDevice. Cell notices are observed from any sender, so their handlers
// sort out foreign grids with ownLocation. The reset notice is tied to resetSender, so a row
// reacts only to the button of its own system or device; without a sender it is not observed.
void OVRoutingTabRowViewController::beginRow(const std::shared_ptr<OVAudioDeviceModel>& device,
                                             const std::shared_ptr<Object>& resetSender) {
    // A second device: the old notices and bindings go first.
    OVViewController::reset();
    m_device = device;
    observe(kOVCellClicked, Value(), [this](const Notification& n) { onCellClicked(n); });
    observe(kOVCellHighlighted, Value(), [this](const Notification& n) { onCellHighlighted(n); });
    observe(kOVHighlightOff, Value(), [this](const Notification& n) { onCellHighlightOff(n); });
    if (resetSender)
        observe(kOVAnchorSegmentViewResetButtonClicked, Value(resetSender), [this](const Notification&) { onResetButtonClicked(); });
}

void OVRoutingTabRowViewController::makeRowLabels(const std::string& header) {
    // The old labels let go of their names before those are reset, so they do not follow the
    // change.
    if (m_rowLabels && m_rowLabels->rowMatrix)
        for (auto& label : m_rowLabels->rowMatrix->getLabelViews()) label->unbind("label");
    for (auto& names : m_rowPairNames) names->reset();
    m_rowPairNames.clear();
    m_rowLabels = OVViewController::create<OVRoutingGridRowLabelSegmentViewController>();
    // Only stored here. configureWithRows copies it into the header box, so it has to be set
    // before that call.
    m_rowLabels->headerLabel = header;
}

void OVRoutingTabRowViewController::removeColumns() {
    for (auto& block : m_deviceColumns) {
        // Reset comes before removal, so the block's bindings are gone even if something else
        // still holds the block.
        block->reset();
        if (auto v = block->view()) v->removeFromSuperview();
    }
    m_deviceColumns.clear();
}

void OVRoutingTabRowViewController::bindRowLabel(unsigned r, const std::shared_ptr<OVAudioChannelModel>& left,
                                                 const std::shared_ptr<OVAudioChannelModel>& right) {
    auto names = std::make_shared<OVChannelPairNameController>();
    names->bindToLeftChannel(left, right);
    // Kept so that reset and makeRowLabels can detach it later, even when row r has no label to
    // bind.
    m_rowPairNames.push_back(names);
    if (!m_rowLabels->rowMatrix) return;
    const auto& labels = m_rowLabels->rowMatrix->getLabelViews();
    if (r < labels.size()) labels[r]->bind("label", names, "channelPairName");
}

void OVRoutingTabRowViewController::setRowLabelText(unsigned r, const std::string& text) {
    if (!m_rowLabels->rowMatrix) return;
    const auto& labels = m_rowLabels->rowMatrix->getLabelViews();
    if (r < labels.size()) labels[r]->setLabel(text);
}

// Enlarges the block, puts it in the row and gives it a filled grid. With a grid of 100 by 200, a
// minimum width of 140 and a loaded height of 124, the block becomes max(140, 103) = 140 wide and
// 200 + 2 + 124 = 326 high. block->setDevice must come first, since the header bar and the route
// lookup depend on it.
void OVRoutingTabRowViewController::addColumn(const std::shared_ptr<OVRoutingDeviceColumnViewController>& block,
                                              unsigned rows, unsigned columns, bool constrainToRows, double minimumWidth,
                                              bool placeHeaderBar) {
    const Rect gridFrame = OVRoutingGridMatrix::getFrameForRows(rows, columns);
    auto v = block->view();
    clearAllAutoresizing(*v);
    const Size size{std::max(minimumWidth, gridFrame.width() + 3), gridFrame.height() + 2 + v->frame().height()};
    v->setFrameSize(size);
    // The bar is null for a device without channel pairs, since setDevice makes it only after
    // finding some.
    if (placeHeaderBar && block->headerBar) {
        block->headerBar->setFrame(Rect{0, size.height - 6, size.width, 6});
        v->addSubview(block->headerBar);
    }
    m_deviceColumns.push_back(block);
    rowView()->addRowSubview(v);
    auto grid = std::make_shared<OVRoutingGridMatrix>(Rect{0, 3, gridFrame.width(), gridFrame.height()});
    grid->configureWithRows(rows, columns, constrainToRows);
    block->grid = grid;
    v->addSubview(grid);
    // Walks m_deviceColumns, so the block must be listed and its grid set by now. False asks for
    // no new hardware read.
    updateRoutingFromModel(false);
    placeHeaderParts(*block);
}

bool OVRoutingTabRowViewController::hasGrid(const OVRoutingGridMatrix* grid) const {
    if (!grid) return false;
    return std::any_of(m_deviceColumns.begin(), m_deviceColumns.end(), [grid](auto& b) { return b->grid.get() == grid; });
}

// Cell notices from other rows arrive here too, so only a location whose grid sits in one of this
// row's blocks is returned. The pointer refers to the notification's object and must not be kept
// beyond the handler.
const OVRoutingGridCellLocation* OVRoutingTabRowViewController::ownLocation(const Notification& n) const {
    if (!n.object.isObject()) return nullptr;
    auto* location = dynamic_cast<const OVRoutingGridCellLocation*>(n.object.asObject().get());
    if (!location || !hasGrid(location->matrix().get())) return nullptr;
    return location;
}

// In a location x is the row and y the column. The grid under the mouse is skipped; the others
// highlight the same row.
void OVRoutingTabRowViewController::onCellHighlighted(const Notification& n) {
    const OVRoutingGridCellLocation* location = ownLocation(n);
    if (!location) return;
    for (auto& block : m_deviceColumns)
        if (block->grid && block->grid != location->matrix())
            block->grid->highlightCellsIntersectingRow(unsigned(location->location().x));
}

void OVRoutingTabRowViewController::onCellHighlightOff(const Notification&) {
    for (auto& block : m_deviceColumns)
        if (block->grid) block->grid->unhighlightAllCells();
}

// Cuts notices, bindings and channel links but leaves labels and blocks in place; removeColumns is
// what takes blocks out of the row.
void OVRoutingTabRowViewController::reset() {
    OVViewController::reset();
    if (m_rowLabels && m_rowLabels->rowMatrix)
        for (auto& label : m_rowLabels->rowMatrix->getLabelViews()) label->unbind("label");
    for (auto& names : m_rowPairNames) names->reset();
    for (auto& block : m_deviceColumns) block->reset();
    if (m_anchor) m_anchor->reset();
}

// Tries the channel objectID first and the device second. With both 0 nothing is written and the
// grids are only read again; with deviceObjectID 0 there is no second try.
void OVRoutingTabRowViewController::sendReset(UInt64 objectID, UInt32 scope, UInt64 deviceObjectID) {
    NotificationCenter::defaultCenter().post("DocumentModified", Value("ResetRouting"));
    if (objectID == 0 && deviceObjectID == 0) {
        updateRoutingFromModel(true);
        return;
    }
    // The unit's server answers once the unit holds the routes: from the writer's thread, so that
    // the window draws and answers meanwhile.
    auto write = [objectID, scope, deviceObjectID]() -> OSStatus {
        const AudioObjectPropertyAddress address{kBrevantPropertyResetRouting, scope, 0};
        const UInt32 one = 1;
        // Starts as an error, so that an objectID of 0 goes on to the device below.
        OSStatus status = kAudioHardwareUnknownPropertyError;
        if (objectID != 0) status = zarn::model::hw::set(objectID, address, 0, nullptr, sizeof one, &one);
        // A failure with no device to fall back on also ends here, and its status is what gets
        // logged.
        if (status == 0 || deviceObjectID == 0) return status;
        // A row without channels, or one whose channel refused: the device itself, as a
        // property-list value.
        CFMutableDictionaryRef dict = nullptr;
        // If the property list cannot be made, the first status is returned, which is not 0 at
        // this point.
        if (!writeDataToCFPropertyList(&dict, reinterpret_cast<const UInt8*>(&one), sizeof one)) return status;
        zarn::CFRef<CFMutableDictionaryRef> wrapper(dict);
        // The property's value is the CF reference itself, so the size passed is that of the
        // pointer and not of the data.
        return zarn::model::hw::caSet(AudioObjectID(deviceObjectID), address, 0, nullptr, sizeof dict, &dict);
    };
    // The answer may come after the row is gone. The weak reference does not keep the row alive,
    // and then only a failure is logged.
    std::weak_ptr<Object> self = weak_from_this();
    auto answered = [self](OSStatus status) {
        if (status != 0) Log::format("The routing could not be reset (%d)", int(status));
        // What the unit routes now (as it was after a refusal).
        if (auto row = std::dynamic_pointer_cast<OVRoutingTabRowViewController>(self.lock())) row->updateRoutingFromModel(true);
    };
    zarn::model::hw::queueSet(objectID != 0 ? objectID : deviceObjectID, kBrevantPropertyResetRouting, std::move(write),
                              std::move(answered));
}

// ---- input row ----

void OVInputRoutingTabRowViewController::setDevice(const std::shared_ptr<OVAudioDeviceModel>& device) {
    std::shared_ptr<Object> system = device ? device->systemDevice() : nullptr;
    // A device without a system stands in for it, both as the sender of the reset notice and in
    // the anchor.
    beginRow(device, system ? system : device);
    auto anchor = OVViewController::create<OVAnchorSystemViewController>();
    anchor->setSystemDevice(system ? system : device);
    if (!system || system == device) anchor->showDeviceName(device);
    anchor->showSubLabel(false);
    anchor->showResetButton(true);
    setAnchor(anchor);
    makeRowLabels("Software Inputs");
    // Runs before the early returns, so a row without a device or without peripherals ends up with
    // no columns.
    removeColumns();
    if (!device) return;
    const auto peripherals = OVUtilities::getPeripheralDevicesForRoutingDevice(device);
    if (peripherals.empty()) return;
    const Channels bus = device->channelsForKey("busInChannels");
    // Two bus channels make one row: 7 channels give 3 rows, and the last channel has none.
    const unsigned rows = unsigned(bus.size() / 2);
    // Comes before the loop, because bindRowLabel finds no labels until the row matrix exists.
    rowLabels()->configureWithRows(rows, 1, false);
    for (unsigned r = 0; r < rows; ++r) bindRowLabel(r, bus[2 * r], bus[2 * r + 1]);
    bool first = true;
    for (const auto& p : peripherals) {
        auto peripheral = std::dynamic_pointer_cast<OVAudioDeviceModel>(p);
        if (!peripheral) continue;
        auto block = OVViewController::create<OVInputRoutingDeviceColumnViewController>();
        block->setDevice(peripheral);
        if (first && block->headerLabel) {
            block->headerLabel->setLabel("Hardware Inputs");
            block->headerLabel->setHidden(false);
        }
        first = false;
        const unsigned columns = unsigned(
            pairsOf(peripheral->channelsForKey("analogInChannels"), peripheral->channelsForKey("digitalInChannels")).size());
        // The first true constrains the grid to rows, since a software input takes one source;
        // onCellClicked reads it to clear the same row in the other grids.
        addColumn(block, rows, columns, true, 140, true);
    }
}

// Here the row is the destination and the column the source: row 2, column 1 routes bus[4] to the
// left channel of the peripheral's second input pair.
void OVInputRoutingTabRowViewController::onCellClicked(const Notification& n) {
    if (const OVRoutingGridCellLocation* location = ownLocation(n)) {
        const auto row = unsigned(location->location().x);
        const auto column = unsigned(location->location().y);
        auto device = selectedDevice();
        for (auto& block : deviceColumns()) {
            if (block->grid != location->matrix()) {
                // A software input pair has one source across all peripherals of the row.
                if (location->matrix()->constrainedToRows() && block->grid) block->grid->uncheckCellsOnRow(row);
                continue;
            }
            auto peripheral = block->selectedDevice();
            if (!device || !peripheral) continue;
            const Pairs sources =
                pairsOf(peripheral->channelsForKey("analogInChannels"), peripheral->channelsForKey("digitalInChannels"));
            // The grid was sized when the device was set, while the pairs are read anew here, so
            // the two can differ.
            if (column >= sources.size()) {
                Assert::fail("-[OVInputRoutingTabRowViewController onCellClicked:]",
                             "App/Controllers/OVInputRoutingTabRowViewController", 444,
                             "OVInputRoutingTabRowViewController::onCellClicked: ERROR!!! column is out of bounds!!!");
                continue;
            }
            const Channels bus = device->channelsForKey("busInChannels");
            // 2ull makes the product 64 bits wide, so it cannot wrap for a large row.
            if (2ull * row >= bus.size()) continue;
            const auto& source = sources[column].left;
            bus[2 * row]->routeToChannelWithID(objectIDOf(source), routingIndexOf(source));
        }
    }
    // Lies outside the ownLocation test, so a click in another row's grid also makes this row read
    // its routes from the hardware.
    updateRoutingFromModel(true);
}

// Clears each software input's row in each grid, then ticks the first hardware pair that matches
// its route. An input whose source is on another peripheral stays empty in this grid.
void OVInputRoutingTabRowViewController::updateRoutingFromModel(bool fromHardware) {
    auto device = selectedDevice();
    if (!device) return;
    const Channels bus = device->channelsForKey("busInChannels");
    const bool byElement = OVRoutingMatchesByElementOnly(device->modelUID());
    for (auto& block : deviceColumns()) {
        auto peripheral = block->selectedDevice();
        if (!peripheral || !block->grid) continue;
        const Pairs sources =
            pairsOf(peripheral->channelsForKey("analogInChannels"), peripheral->channelsForKey("digitalInChannels"));
        for (unsigned r = 0; 2ull * r + 1 < bus.size(); ++r) {
            const auto& d = bus[2 * r];
            // Only raised here: a plain refresh does not take back a request that is still
            // pending.
            if (fromHardware) d->setRoutingNeedsHWUpdate(true);
            block->grid->uncheckCellsOnRow(r);
            for (unsigned c = 0; c < sources.size(); ++c) {
                // The element first: its read decides the scope of a hardware re-read.
                const UInt64 element = d->routingElement();
                const UInt64 objectID = d->routingObjectID();
                const auto& s = sources[c].left;
                // A click writes the source's routing index, so that is what a route is matched by.
                if (UInt32(element) != UInt32(routingIndexOf(s))) continue;
                // The object ID has to agree as well, so that an equal routing index on another
                // peripheral gives no tick.
                if (!byElement && objectID != s->channelID()) continue;
                block->grid->checkCellAtRow(r, c);
                break;
            }
        }
    }
}

void OVInputRoutingTabRowViewController::onResetButtonClicked() {
    auto device = selectedDevice();
    if (!device) return;
    // The first bus channel carries the request for the whole row, and the device's ID goes along
    // as the second try.
    const Channels bus = device->channelsForKey("busInChannels");
    // Without software inputs the request goes straight to the device itself.
    sendReset(bus.empty() ? 0 : bus[0]->audioObjectID(), kAudioObjectPropertyScopeInput, device->audioObjectID());
}

// ---- output row ----

void OVOutputRoutingTabRowViewController::setDevice(const std::shared_ptr<OVAudioDeviceModel>& device) {
    std::shared_ptr<Object> system = device ? device->systemDevice() : nullptr;
    beginRow(device, system ? system : device);
    auto anchor = OVViewController::create<OVAnchorSystemViewController>();
    anchor->setSystemDevice(system ? system : device);
    if (!system || system == device) anchor->showDeviceName(device);
    anchor->showSubLabel(false);
    anchor->showResetButton(true);
    setAnchor(anchor);
    makeRowLabels("Software Outputs");
    removeColumns();
    // Cleared before the early returns, because updateRoutingFromModel uses both counts to place
    // ticks and must not see those of a former device.
    m_softwareRows = m_mixerRows = 0;
    if (!device) return;
    const auto peripherals = OVUtilities::getPeripheralDevicesForRoutingDevice(device);
    if (peripherals.empty()) return;
    const Channels bus = device->channelsForKey("busOutChannels");
    const unsigned mixers = mixerCountOf(*device);
    unsigned software = 0;
    if (!bus.empty()) {
        // The bus pairs include the mixers: 16 channels and 2 mixers give 8 - 2 = 6 software rows.
        // The comparison keeps the unsigned subtraction from wrapping when there are more mixers
        // than pairs.
        software = unsigned(bus.size() / 2) > mixers ? unsigned(bus.size() / 2) - mixers : 0;
    } else {
        // Without bus channels the hardware decides the row count: peripherals with 5 and 3 output
        // pairs and 1 mixer give 8 - 1 = 7 software rows.
        unsigned pairs = 0;
        for (const auto& p : peripherals)
            if (auto peripheral = std::dynamic_pointer_cast<OVAudioDeviceModel>(p)) {
                const Channels headphones = peripheral->channelsForKey("headphoneOutChannels");
                pairs += unsigned(pairsOf(peripheral->channelsForKey("analogOutChannels"),
                                          peripheral->channelsForKey("digitalOutChannels"), &headphones)
                                      .size());
            }
        software = pairs > mixers ? pairs - mixers : 0;
    }
    // Both counts must be stored before addColumn, whose refresh tells software rows from mixer
    // rows by them.
    m_softwareRows = software;
    m_mixerRows = mixers;
    const unsigned rows = software + mixers;
    rowLabels()->configureWithRows(rows, 1, false);
    // Software rows with channels behind them are named after them; others stay blank.
    for (unsigned r = 0; r < software && 2ull * r + 1 < bus.size(); ++r) bindRowLabel(r, bus[2 * r], bus[2 * r + 1]);
    // Mixer rows follow the software rows, so with 6 of those the first mixer labels row 6.
    for (unsigned m = 0; m < mixers; ++m) setRowLabelText(software + m, mixerLabel(m, mixers, false));
    bool first = true;
    for (const auto& p : peripherals) {
        auto peripheral = std::dynamic_pointer_cast<OVAudioDeviceModel>(p);
        if (!peripheral) continue;
        auto block = OVViewController::create<OVOutputRoutingDeviceColumnViewController>();
        block->setDevice(peripheral);
        if (first && block->headerLabel) {
            block->headerLabel->setLabel("Hardware Outputs");
            block->headerLabel->setHidden(false);
        }
        first = false;
        // Held in a variable because pairsOf takes this list by pointer.
        const Channels headphones = peripheral->channelsForKey("headphoneOutChannels");
        const unsigned columns = unsigned(pairsOf(peripheral->channelsForKey("analogOutChannels"),
                                                  peripheral->channelsForKey("digitalOutChannels"), &headphones)
                                              .size());
        // Not constrained to rows: one software output may feed several hardware outputs, while
        // each column shows one source.
        addColumn(block, rows, columns, false, 140, false);
    }
}

// The reverse of the input row: the column is the destination and the row the source. Row 3,
// column 1 routes the second output pair's left channel to bus[6].
void OVOutputRoutingTabRowViewController::onCellClicked(const Notification& n) {
    const OVRoutingGridCellLocation* location = ownLocation(n);
    if (!location) return;
    auto device = selectedDevice();
    if (!device) return;
    const auto row = unsigned(location->location().x);
    const auto column = unsigned(location->location().y);
    const Channels bus = device->channelsForKey("busOutChannels");
    for (auto& block : deviceColumns()) {
        if (block->grid != location->matrix()) {
            if (location->matrix()->constrainedToRows() && block->grid) block->grid->uncheckCellsOnRow(row);
            continue;
        }
        auto peripheral = block->selectedDevice();
        if (!peripheral) continue;
        const Channels headphones = peripheral->channelsForKey("headphoneOutChannels");
        const Pairs destinations =
            pairsOf(peripheral->channelsForKey("analogOutChannels"), peripheral->channelsForKey("digitalOutChannels"), &headphones);
        if (column >= destinations.size()) {
            Assert::fail("-[OVOutputRoutingTabRowViewController onCellClicked:]",
                         "App/Controllers/OVOutputRoutingTabRowViewController", 318,
                         "OVOutputRoutingTabRowViewController::onCellClicked: ERROR!!! column is out of bounds!!!");
            continue;
        }
        // A row without a channel behind it routes nothing.
        if (2ull * row >= bus.size()) continue;
        // Mixer rows use the same list: with 16 bus channels and 2 mixers, row 6 is the first
        // mixer and reads bus[12].
        const auto& source = bus[2 * row];
        destinations[column].left->routeToChannelWithID(source->audioObjectID(), routingIndexOf(source));
    }
}

// Goes through the destinations instead of the rows: each hardware output pair clears its column,
// then its route is turned into a row number.
void OVOutputRoutingTabRowViewController::updateRoutingFromModel(bool fromHardware) {
    auto device = selectedDevice();
    if (!device) return;
    const bool byElement = OVRoutingMatchesByElementOnly(device->modelUID());
    const unsigned rows = m_softwareRows + m_mixerRows;
    for (auto& block : deviceColumns()) {
        auto peripheral = block->selectedDevice();
        if (!peripheral || !block->grid) continue;
        // The first column of the current list. With 8 analog channels the digital pairs start at
        // column 4. Adding size / 2 keeps the count equal to that of OVChannelPairsOfLists, where
        // an odd last channel has no column.
        unsigned base = 0;
        for (const char* key : {"analogOutChannels", "digitalOutChannels", "headphoneOutChannels"}) {
            const Channels list = peripheral->channelsForKey(key);
            for (size_t j = 0; j + 1 < list.size(); j += 2) {
                const auto& d = list[j];
                const unsigned column = base + unsigned(j / 2);
                // Set before the two route reads below, which are what the request applies to.
                d->setRoutingNeedsHWUpdate(fromHardware);
                // A destination whose route is gone shows none.
                block->grid->uncheckCellsOnColumn(column);
                // The object ID first, so a hardware re-read uses the global scope.
                const UInt64 objectID = d->routingObjectID();
                // An object ID of 0 means no route, except for the models that are matched by
                // element.
                if (!byElement && objectID == 0) continue;
                const UInt64 full = d->routingElement();
                // The low 20 bits are the element number; full is kept for the kBit20 test below.
                const UInt32 element = UInt32(full & 0xFFFFF);
                unsigned row = 0;
                if (brevantSharedUtilitiesIsMasterFaderChannel(int(element))) {
                    // A mixer's element leads to its own row: with 6 software rows, mixer index 1
                    // gives row 7.
                    row = m_softwareRows + brevantSharedUtilitiesGetMixerIndex(int(element));
                    // Drops an index beyond the mixer rows, and also one below zero: 6 software
                    // rows and -1 would give 5, a software row.
                    if (row >= rows || row < m_softwareRows) continue;
                } else {
                    // The object ID was not checked for these models, so this bit has to show that
                    // there is a route.
                    if (byElement && !(full & kBit20)) continue;
                    if (element == 0) continue;  // no source
                    // Elements count from 1, two to a row: 1 and 2 give row 0, 3 and 4 give row 1.
                    // Element 0 has to be gone by now, since 0 - 1 would wrap.
                    row = (element - 1) / 2;
                }
                block->grid->checkCellAtRow(row, column);
            }
            base += unsigned(list.size() / 2);
        }
    }
}

void OVOutputRoutingTabRowViewController::onResetButtonClicked() {
    auto device = selectedDevice();
    if (!device) return;
    // The first routing output channel carries the request, with the device as the second try.
    const Channels out = device->channelsForKey("routingOutChannels");
    sendReset(out.empty() ? 0 : out[0]->audioObjectID(), kAudioObjectPropertyScopeOutput, device->audioObjectID());
}

// ---- standalone row ----

std::vector<std::shared_ptr<Object>> OVStandaloneRoutingTabRowViewController::sourceChannels() const {
    std::vector<std::shared_ptr<Object>> out;
    auto device = selectedDevice();
    if (!device) return out;
    for (const auto& c : device->channelsForKey("routingInChannels")) out.push_back(c);
    for (const auto& m : device->mixers()) {
        auto mixer = std::dynamic_pointer_cast<OVAudioMixerModel>(m);
        auto master = mixer ? mixer->master() : nullptr;
        auto strip = master ? master->multiMixerChannels() : nullptr;
        if (!strip) continue;
        for (const auto& mc : strip->mixerChannels()) out.push_back(mc);
    }
    return out;
}

void OVStandaloneRoutingTabRowViewController::setDevice(const std::shared_ptr<OVAudioDeviceModel>& device) {
    // No system stands above this row, so the device itself is the sender of the reset notice.
    beginRow(device, device);
    auto anchor = OVViewController::create<OVAnchorDeviceViewController>();
    anchor->setDevice(device);
    anchor->showResetButton(!device || device->modelUID() != "AppleFWAudioDevice:Marquel");
    setAnchor(anchor);
    makeRowLabels("Hardware Inputs");
    removeColumns();
    if (!device) return;
    const Channels analogIn = device->channelsForKey("analogInChannels");
    const Pairs inputs = pairsOf(analogIn, device->channelsForKey("digitalInChannels"));
    const unsigned mixers = mixerCountOf(*device);
    const unsigned columns =
        unsigned(pairsOf(device->channelsForKey("analogOutChannels"), device->channelsForKey("digitalOutChannels")).size());
    const unsigned rows = unsigned(inputs.size()) + mixers;
    rowLabels()->configureWithRows(rows, 1, true);
    for (unsigned i = 0; i < inputs.size(); ++i) bindRowLabel(i, inputs[i].left, inputs[i].right);
    // With 4 input pairs the first mixer is row 4. The last argument makes it "Mixer 1" even when
    // it is the only one.
    for (unsigned m = 0; m < mixers; ++m) setRowLabelText(unsigned(inputs.size()) + m, mixerLabel(m, mixers, true));
    auto block = OVViewController::create<OVStandaloneRoutingDeviceColumnViewController>();
    block->setDevice(device);
    if (block->headerLabel) {
        block->headerLabel->setLabel("Hardware Outputs");
        block->headerLabel->setHidden(false);
    }
    // A minimum width of 0 makes the block as wide as its grid plus 3 points.
    addColumn(block, rows, columns, false, 0, false);
}

void OVStandaloneRoutingTabRowViewController::onCellClicked(const Notification& n) {
    const OVRoutingGridCellLocation* location = ownLocation(n);
    if (!location) return;
    auto device = selectedDevice();
    if (!device) return;
    const auto row = size_t(location->location().x);
    const auto column = size_t(location->location().y);
    // The columns were counted from the analog and digital output lists but are looked up here, so
    // both have to list the channels in the same order.
    const Channels destinations = device->channelsForKey("routingOutChannels");
    const auto sources = sourceChannels();
    // Both lists are read anew for each click, so the cell may lie beyond either of them. Row 2
    // needs sources[4].
    if (2 * column >= destinations.size() || 2 * row >= sources.size()) return;
    const auto& source = sources[2 * row];
    destinations[2 * column]->routeToChannelWithID(objectIDOf(source), routingIndexOf(source));
}

void OVStandaloneRoutingTabRowViewController::updateRoutingFromModel(bool fromHardware) {
    auto device = selectedDevice();
    if (!device || deviceColumns().empty() || !deviceColumns()[0]->grid) return;
    const auto& grid = deviceColumns()[0]->grid;
    const bool marquel = device->modelUID() == "AppleFWAudioDevice:Marquel";
    const Channels destinations = device->channelsForKey("routingOutChannels");
    for (size_t j = 0; j + 1 < destinations.size(); j += 2) {
        const auto& d = destinations[j];
        const unsigned column = unsigned(j / 2);
        d->setRoutingNeedsHWUpdate(fromHardware);
        grid->uncheckCellsOnColumn(column);
        const UInt64 objectID = d->routingObjectID();
        // An object ID of 0 means no route, but on this one model the element alone decides.
        if (objectID == 0 && !marquel) continue;
        const UInt64 element = d->routingElement();
        const auto sources = sourceChannels();
        if (sources.size() < 2) continue;
        long match = -1;
        for (size_t r = 0; 2 * r < sources.size(); ++r) {
            const auto& s = sources[2 * r];
            const UInt64 index = routingIndexOf(s);
            // Either channel of the pair counts: with a routing index of 5 on the left channel,
            // elements 5 and 6 both lead to this row.
            if (element != index && element != index + 1) continue;
            const UInt64 sourceID = objectIDOf(s);
            // The IDs have to be equal, unless the source carries the device's own ID; such a
            // source is matched by its index alone.
            if (!marquel && sourceID != objectID && sourceID != device->audioObjectID()) continue;
            // The loop goes on, so the last matching row is the one ticked; -1 remains when none
            // fits.
            match = long(r);
        }
        if (match >= 0) grid->checkCellAtRow(unsigned(match), column);
    }
}

void OVStandaloneRoutingTabRowViewController::onResetButtonClicked() {
    auto device = selectedDevice();
    if (!device) return;
    // The device ID is passed as 0, so there is no second try when the channel refuses.
    const Channels out = device->channelsForKey("routingOutChannels");
    // Without routing outputs there is nothing to reset.
    sendReset(out.empty() ? 0 : out[0]->audioObjectID(), kAudioObjectPropertyScopeGlobal, 0);
}
