/*
 * Connects the controls of the card systems' panes to the keys of a device, so that a choice
 * reaches the model through a binding and the action methods mostly just report the action as
 * handled. The converter type is different: its action writes the key and an observation refreshes
 * the pop-up. The setDevice methods here store the device, prepare rows, titles or cards, and then
 * call clearBindings before setBindings, so nothing stays tied to the previous device. The pane
 * reaches its device through lock(), so each method checks that it still exists. Constructors
 * register the value transformers under shared names before a binding asks for them by name.
 */
#include "App/Controllers/settings/OVSorvithPanes.h"

#include "App/Model/OVAudioManagedObject.h"
#include "App/Model/OVUtilities.h"
#include "platform/appkit/controls/ImageView.h"
#include "platform/appkit/controls/Matrix.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/foundation/Bundle.h"

#include <algorithm>

using namespace zarn::kit;
using zarn::model::OVUtilities;

namespace {

// Four characters packed into 32 bits, the first in the highest byte. It is passed along with the
// IDs when the meter sources are looked up.
constexpr UInt32 kMeterSourceNameSelector = (UInt32('R') << 24) | (UInt32('E') << 16) | (UInt32('M') << 8) | UInt32('2');

// The row tag of each model value 0-15.
constexpr long kTagForValue[16] = {4, 0, 12, 8, 5, 1, 13, 9, 6, 2, 14, 10, 7, 3, 15, 11};
// The model code of each kind (analog in, analog out, digital in, digital out).
constexpr long kCodeForKind[4] = {1, 0, 3, 2};

size_t countOf(Object& device, const char* key) { return device.valueForKey(key).asArray().size(); }

// Keeps the first transformer registered under a name. A later pane's instance is dropped, so all
// panes share the first one and it must not hold anything specific to one pane.
void registerOnce(const char* name, const std::shared_ptr<const ValueTransformer>& t) {
    if (!ValueTransformer::named(name)) ValueTransformer::registerNamed(name, t);
}

}  // namespace

// ---- meter banks ---------------------------------------------------------------------------------------------

std::optional<Value> MeterBankValueTransformer::transform(const Value& value) const {
    // The value is 4 x block + code, and the table turns it into 4 x kind + block. Value 5 is
    // block 1, code 1 (analog in), so it becomes tag 1, the row "Analog In 9-16". The range test
    // keeps the table index within 0-15.
    const int v = value.intValue();
    return Value(long(v >= 0 && v < 16 ? kTagForValue[v] : 0));
}

// Undoes the table by arithmetic: tag 1 has kind 0 and block 1, giving 4 x 1 + 1 = 5. kTagForValue
// and kCodeForKind must be changed together, or a choice would come back as a different row.
std::optional<Value> MeterBankValueTransformer::reverse(const Value& value) const {
    const int t = value.intValue();
    // The sign needs its own test because integer division rounds toward zero: -1 / 4 is 0 and
    // would pass the upper limit, then give a negative remainder.
    if (t < 0 || t / 4 > 3) return Value(0L);
    return Value(long(4 * (t % 4) + kCodeForKind[t / 4]));
}

// The transformer is registered only once, so it carries the channel count of the first pane made.
// That does no harm, as the mapping does not depend on the count.
OVDeviceMetersViewController::OVDeviceMetersViewController(long numChannels) : m_numChannels(numChannels) {
    if (!ValueTransformer::named(MeterBankValueTransformer::kName)) {
        auto t = std::make_shared<MeterBankValueTransformer>();
        t->numChannels = numChannels;
        ValueTransformer::registerNamed(MeterBankValueTransformer::kName, t);
    }
}

// The call is qualified because a destructor does not dispatch to overrides in derived classes; it
// names the version that runs anyway.
OVDeviceMetersViewController::~OVDeviceMetersViewController() { OVDeviceMetersViewController::clearBindings(); }

// Enables the first `rows` rows of both banks and makes the rest disabled and transparent. The
// loop stops at each matrix's own height, so `rows` may be larger than the matrix. Only column 0
// is used.
void OVDeviceMetersViewController::setUsableRows(size_t rows) {
    for (const auto& m : {meterBank1Matrix, meterBank2Matrix}) {
        if (!m) continue;
        for (size_t r = 0; r < m->numberOfRows(); ++r) {
            auto cell = m->cellAtRow(r, 0);
            if (!cell) continue;
            cell->setEnabled(r < rows);
            cell->setTransparent(r >= rows);
        }
        m->setNeedsDisplay(true);
    }
    if (LabelsMatrix) LabelsMatrix->setNeedsDisplay(true);
}

// Chooses between two layouts. A device with a "metersShowIDs" value lists its own sources; any
// other gets rows built from its channel counts. With no device the titles are blanked, every row
// is disabled and nothing is bound.
void OVDeviceMetersViewController::setDevice(const std::shared_ptr<Object>& device) {
    m_device = device;
    if (device && !device->valueForKey("metersShowIDs").isNilOrNull()) {
        populateMetersShowBasedOnIDs();
        return;
    }
    const size_t labelRows = LabelsMatrix ? LabelsMatrix->numberOfRows() : 0;
    for (size_t r = 0; r < labelRows; ++r)
        if (auto cell = LabelsMatrix->cellAtRow(r, 0)) cell->setStringValue("");
    // Counts rows across all kinds without gaps, while the tag keeps the fixed 4 x kind + block.
    // With 8 analog inputs and 16 analog outputs, rows 0, 1 and 2 get tags 0, 4 and 5, so a row's
    // position must not be taken for its tag.
    size_t row = 0;
    if (device) {
        // The order of the kinds is part of the tag and must match kCodeForKind and kTagForValue.
        static constexpr const char* kKinds[4][2] = {{"analogInChannels", "Analog In %d-%d"},
                                                     {"analogOutChannels", "Analog Out %d-%d"},
                                                     {"digitalInChannels", "Digital In %d-%d"},
                                                     {"digitalOutChannels", "Digital Out %d-%d"}};
        for (long kind = 0; kind < 4; ++kind) {
            // 20 channels give two rows, 1-8 and 9-16, and the last four channels get none. The
            // limit of four blocks keeps block within 0-3, so that a tag never runs into the next
            // kind's range.
            const size_t channels = countOf(*device, kKinds[kind][0]);
            // Only whole blocks of 8 get a row.
            for (long block = 0; block < 4 && channels >= size_t(8 * (block + 1)); ++block, ++row) {
                for (const auto& m : {meterBank1Matrix, meterBank2Matrix})
                    if (m && row < m->numberOfRows())
                        if (auto cell = m->cellAtRow(row, 0)) cell->setTag(4 * kind + block);
                char title[48];
                std::snprintf(title, sizeof title, kKinds[kind][1], int(8 * block + 1), int(8 * block + 8));
                if (row < labelRows)
                    if (auto cell = LabelsMatrix->cellAtRow(row, 0)) cell->setStringValue(title);
            }
        }
    }
    // `row` is now the number of rows filled. The tags are in place before "selectedTag" is bound
    // again below.
    setUsableRows(row);
    clearBindings();
    if (device) setBindings();
}

// Uses a source's object ID directly as the row tag, so setBindings leaves the transformer out for
// such devices. A device that is gone or is not an OVAudioManagedObject yields no sources, hence
// no usable rows.
void OVDeviceMetersViewController::populateMetersShowBasedOnIDs() {
    auto device = m_device.lock();
    auto model = std::dynamic_pointer_cast<OVAudioManagedObject>(device);
    Value::Array sources;
    if (model) sources = model->objectsArrayWithIDs(device->valueForKey("metersShowIDs"), kMeterSourceNameSelector).asArray();
    // No more rows than the matrices have.
    size_t rows = SIZE_MAX;
    for (const auto& m : {meterBank1Matrix, meterBank2Matrix, LabelsMatrix})
        if (m) rows = std::min(rows, m->numberOfRows());
    // SIZE_MAX still standing means that no matrix is connected, and then no row is filled.
    // Otherwise the shortest matrix decides: 12 sources with 8 rows show the first 8.
    const size_t n = std::min(sources.size(), rows == SIZE_MAX ? 0 : rows);
    // Goes through all label rows, not just the first n, so that titles left from an earlier
    // device are blanked.
    if (LabelsMatrix)
        for (size_t r = 0; r < LabelsMatrix->numberOfRows(); ++r)
            if (auto cell = LabelsMatrix->cellAtRow(r, 0))
                cell->setStringValue(r < n ? sources[r].asDict().get("name").stringValue() : std::string());
    for (const auto& m : {meterBank1Matrix, meterBank2Matrix}) {
        if (!m) continue;
        for (size_t r = 0; r < n; ++r)
            if (auto cell = m->cellAtRow(r, 0)) cell->setTag(long(sources[r].asDict().get("audioObjectID").unsignedIntValue()));
    }
    // From here on the steps are those of the fixed layout: usable rows, then old bindings off,
    // then new ones on.
    setUsableRows(n);
    clearBindings();
    if (device) setBindings();
}

// Binds each matrix to its own bank object, not to the device: the first entry of "meterBanks"
// drives the first matrix, the second entry the second.
void OVDeviceMetersViewController::setBindings() {
    auto device = m_device.lock();
    if (!device) return;
    const Value banks = device->valueForKey("meterBanks");
    const auto& list = banks.asArray();
    const bool byID = !device->valueForKey("metersShowIDs").isNilOrNull();
    BindingOptions options;
    // The fixed layout needs the conversion between bank value and row tag. With object IDs the
    // tag is already the value, and the transformer would turn any ID above 15 into 0.
    if (!byID) options.transformerName = MeterBankValueTransformer::kName;
    const std::shared_ptr<Matrix> matrices[2] = {meterBank1Matrix, meterBank2Matrix};
    // Banks beyond the second have no matrix.
    for (size_t i = 0; i < 2 && i < list.size(); ++i)
        if (matrices[i] && list[i].isObject()) matrices[i]->bind("selectedTag", list[i].asObject(), "metersShowInput", options);
}

void OVDeviceMetersViewController::clearBindings() {
    for (const auto& m : {meterBank1Matrix, meterBank2Matrix})
        if (m) m->unbind("selectedTag");
}

bool OVDeviceMetersViewController::performAction(std::string_view action, Object* sender) {
    if (action == "selectMeterBank1:" || action == "selectMeterBank2:") return true;   // the bindings write
    return OVDevicePaneBase::performAction(action, sender);
}

// ---- the interface-mode icon -----------------------------------------------------------------------------------

AudioSystemIconTransformer::AudioSystemIconTransformer() {
    // Read once per transformer. If the resource is missing the list stays empty and every model
    // maps to an empty value.
    if (auto d = Bundle::main().arrayResource("deviceDescriptionsZarn.plist")) deviceDescriptions = *d;
}

// The first description with the model's identifier decides. If it has no image name, the result
// is an empty value and later entries are not tried.
std::optional<Value> AudioSystemIconTransformer::transform(const Value& value) const {
    if (!value.isString()) return Value();
    for (const Value& d : deviceDescriptions)
        if (d.asDict().get("modelUID").stringValue() == value.asString()) {
            const Value& name = d.asDict().get("aimImageName");
            return name.isString() && !name.asString().empty() ? name : Value();
        }
    return Value();
}

OVDeviceAudioSystemViewController::OVDeviceAudioSystemViewController() {
    registerOnce(AudioSystemIconTransformer::kName, std::make_shared<AudioSystemIconTransformer>());
}

OVDeviceAudioSystemViewController::~OVDeviceAudioSystemViewController() {
    OVDeviceAudioSystemViewController::clearBindings();
}

// Binds the icon to the model identifier; the registered transformer turns that into an image
// name.
void OVDeviceAudioSystemViewController::setBindings() {
    auto device = m_device.lock();
    if (!device || !audioSystemIcon) return;
    BindingOptions options;
    options.transformerName = AudioSystemIconTransformer::kName;
    audioSystemIcon->bind("value", device, "modelUID", options);
}

void OVDeviceAudioSystemViewController::clearBindings() {
    if (audioSystemIcon) audioSystemIcon->unbind("value");
}

// ---- optical format per card ---------------------------------------------------------------------------------

std::optional<Value> OpticalFormatIndexTransformer::transform(const Value& value) const {
    // Anything but the numbers 0 and 1 reads "N/A", including a value that is not a number.
    if (!value.isNumber()) return Value("N/A");
    switch (value.integerValue()) {
        case 0: return Value("ADAT/SMUX");
        case 1: return Value("SPDIF");
        default: return Value("N/A");
    }
}

// Every text except "SPDIF" becomes 0, so "N/A" does not survive a round trip: 2 gives "N/A",
// which gives 0.
std::optional<Value> OpticalFormatIndexTransformer::reverse(const Value& value) const {
    return Value(value.stringValue() == "SPDIF" ? 1 : 0);
}

OVDeviceOpticalFormatViewController::OVDeviceOpticalFormatViewController() {
    // Registered for use by name; the pop-ups of this pane bind the format index itself and do not
    // go through it.
    registerOnce(OpticalFormatIndexTransformer::kName, std::make_shared<OpticalFormatIndexTransformer>());
}

OVDeviceOpticalFormatViewController::~OVDeviceOpticalFormatViewController() {
    OVDeviceOpticalFormatViewController::clearBindings();
}

void OVDeviceOpticalFormatViewController::setDevice(const std::shared_ptr<Object>& device) {
    m_device = device;
    // Both references are cleared first, so a device with fewer cards does not keep a card of the
    // previous one.
    sorvithIOCard1.reset();
    sorvithIOCard2.reset();
    std::vector<std::shared_ptr<Object>> cards;
    const Value owned = device ? device->valueForKey("ownedObjects") : Value();
    // Owned objects that are not devices are skipped, so the card numbers count devices only, in
    // the order the owner lists them.
    for (const Value& o : owned.asArray())
        if (o.isObject() && OVUtilities::isDeviceModel(o.asObject())) cards.push_back(o.asObject());
    if (cards.size() > 0) sorvithIOCard1 = cards[0];
    if (cards.size() > 1) sorvithIOCard2 = cards[1];
    clearBindings();
    if (device) setBindings();
}

// Packs the cards that have an optical port into the slots from the left. `i` numbers the card and
// `next` the slot: if only the second card has a port, the first slot shows it under the title
// "Card 2" and the second slot is hidden.
void OVDeviceOpticalFormatViewController::setBindings() {
    struct Slot {
        std::shared_ptr<PopUpButton> popup;
        std::shared_ptr<TextField> label;
    };
    Slot slots[2] = {{card1OpticalFormatPopup, card1OpticalFormatLabel}, {card2OpticalFormatPopup, card2OpticalFormatLabel}};
    auto has = [](const std::shared_ptr<Object>& c, const char* key) { return !c->valueForKey(key).isNilOrNull(); };
    size_t next = 0;
    const std::shared_ptr<Object> cards[2] = {sorvithIOCard1.lock(), sorvithIOCard2.lock()};
    for (size_t i = 0; i < 2; ++i) {
        const auto& card = cards[i];
        if (!card) continue;
        const bool in = has(card, "opticalInFormat"), out = has(card, "opticalOutFormat");
        if (next >= 2) break;
        Slot& s = slots[next];
        if (!in && !out) {
            // A card without an optical port: its slot stays hidden (and is used by the next card).
            if (s.label) s.label->setEnabled(false);
            continue;
        }
        if (s.label) {
            s.label->setStringValue(i == 0 ? "Card 1" : "Card 2");
            // Needed because a card without a port may have disabled this same label just before.
            s.label->setEnabled(true);
            s.label->setHidden(false);
        }
        if (s.popup) {
            s.popup->setHidden(false);
            // With both formats present the input format is the one bound; the output format is
            // used only when there is no input format.
            s.popup->bind("selectedIndex", card, in ? "opticalInFormat" : "opticalOutFormat");
        }
        ++next;
    }
    // Hides whatever was not filled, which is both slots when there is no card with a port.
    for (size_t k = next; k < 2; ++k) {
        if (slots[k].label) slots[k].label->setHidden(true);
        if (slots[k].popup) slots[k].popup->setHidden(true);
    }
}

void OVDeviceOpticalFormatViewController::clearBindings() {
    for (const auto& p : {card1OpticalFormatPopup, card2OpticalFormatPopup})
        if (p) p->unbind("selectedIndex");
}

bool OVDeviceOpticalFormatViewController::performAction(std::string_view action, Object* sender) {
    if (action == "selectCard1OpticalFormat:" || action == "selectCard2OpticalFormat:") return true;
    return OVDevicePaneBase::performAction(action, sender);
}

// ---- dither assignment ------------------------------------------------------------------------------------------

OVDeviceKV31HRViewController::~OVDeviceKV31HRViewController() { OVDeviceKV31HRViewController::clearBindings(); }

// A device without an assignment ID gets no bindings at all. The list and its names are bound
// before the selection, which picks one of the list's objects, and clearBindings takes them off in
// the reverse order.
void OVDeviceKV31HRViewController::setBindings() {
    auto device = m_device.lock();
    if (!device || !kv31HRPopup || !deviceHas("KV31HRAssignmentID")) return;
    kv31HRPopup->bind("content", device, "KV31HRAssignments");
    kv31HRPopup->bind("contentValues", device, "KV31HRAssignments.name");
    kv31HRPopup->bind("selectedObject", device, "KV31HRAssignment");
}

void OVDeviceKV31HRViewController::clearBindings() {
    if (!kv31HRPopup) return;
    kv31HRPopup->unbind("selectedObject");
    kv31HRPopup->unbind("contentValues");
    kv31HRPopup->unbind("content");
}

bool OVDeviceKV31HRViewController::performAction(std::string_view action, Object* sender) {
    if (action == "selectKV31HR:") return true;
    return OVDevicePaneBase::performAction(action, sender);
}

bool OVDeviceVosk192EmulationViewController::performAction(std::string_view action, Object* sender) {
    if (action == "selectVosk192Emulation:") return true;
    return OVDevicePaneBase::performAction(action, sender);
}

// ---- converter type ---------------------------------------------------------------------------------------------

OVDeviceSpecificTypeViewController::~OVDeviceSpecificTypeViewController() {
    OVDeviceSpecificTypeViewController::clearBindings();
}

// The position of a title is the stored type: for a DDC16, "DAC16" is 0 and "ADC16" is 1, so the
// titles must not be reordered. They are replaced before setBindings selects by index. For other
// identifiers the pop-up's items stay as they are.
void OVDeviceSpecificTypeViewController::setDevice(const std::shared_ptr<Object>& device) {
    m_device = device;
    if (device && deviceSpecificTypePopUp) {
        const std::string uid = device->valueForKey("deviceUID").stringValue();
        if (uid.find("Sorvith_DDC16") != std::string::npos) {
            deviceSpecificTypePopUp->removeAllItems();
            deviceSpecificTypePopUp->addItemsWithTitles({"DAC16", "ADC16"});
        }
        if (uid.find("Sorvith_Pellanor") != std::string::npos) {
            deviceSpecificTypePopUp->removeAllItems();
            deviceSpecificTypePopUp->addItemsWithTitles({"Pellanor 800", "Pellanor 200"});
        }
    }
    clearBindings();
    if (device) setBindings();
}

void OVDeviceSpecificTypeViewController::setBindings() {
    auto device = m_device.lock();
    if (!device) return;
    // Shows the present type at once; the observation below takes care of later changes.
    showType();
    // The callback holds the pane weakly because the pane owns the observation, and a strong
    // reference would keep the pane alive through its own member. shared_from_this needs a pane
    // already owned by a shared_ptr, so this must not be called from a constructor.
    std::weak_ptr<Object> weak = shared_from_this();
    m_observations.push_back(device->observe("deviceSpecificType", {}, [weak](const Change&) {
        if (auto self = std::dynamic_pointer_cast<OVDeviceSpecificTypeViewController>(weak.lock())) self->showType();
    }));
}

// Has to run before each new setBindings, which appends to the list; otherwise observations of an
// earlier device would pile up.
void OVDeviceSpecificTypeViewController::clearBindings() { m_observations.clear(); }

void OVDeviceSpecificTypeViewController::showType() {
    auto device = m_device.lock();
    if (!device || !deviceSpecificTypePopUp) return;
    const Value v = device->valueForKey("deviceSpecificType");
    // A value that is not a number leaves the current selection alone.
    if (v.isNumber()) deviceSpecificTypePopUp->selectItemAtIndex(long(v.intValue()));
}

void OVDeviceSpecificTypeViewController::selectDeviceType(PopUpButton& sender) {
    auto device = m_device.lock();
    const long index = sender.indexOfSelectedItem();
    // An index below 0 means that nothing is selected, and then the device keeps its type.
    if (device && index >= 0) device->setValue("deviceSpecificType", Value(int(index)));
}

bool OVDeviceSpecificTypeViewController::performAction(std::string_view action, Object* sender) {
    if (action == "selectDeviceType:") {
        // A null sender or one that is not a pop-up makes the cast null; the action still counts
        // as handled, but nothing is written.
        if (auto* popup = dynamic_cast<PopUpButton*>(sender)) selectDeviceType(*popup);
        return true;
    }
    return OVDevicePaneBase::performAction(action, sender);
}

// ---- the card system's setup ------------------------------------------------------------------------------------

OVSystemSorvithSetupViewController::~OVSystemSorvithSetupViewController() {
    OVSystemSorvithSetupViewController::clearBindings();
}

// The VBus choice is bound for any device, the source choice only for one with a "dataSource".
// Without it the source pop-up and its label are hidden and disabled, and the method ends before
// the source bindings.
void OVSystemSorvithSetupViewController::setBindings() {
    auto device = m_device.lock();
    if (!device) return;
    if (vBusPopup) vBusPopup->bind("selectedTag", device, "sorvithVBusChannels");
    const bool source = deviceHas("dataSource");
    // The casts give pop-up and label one common type for the list; an outlet that is not
    // connected stays null and is skipped.
    for (const auto& c : {std::static_pointer_cast<Control>(sorvithSourcePopup), std::static_pointer_cast<Control>(sorvithSourceLabel)}) {
        if (!c) continue;
        c->setHidden(!source);
        c->setEnabled(source);
    }
    if (!source || !sorvithSourcePopup) return;
    sorvithSourcePopup->bind("content", device, "dataSources");
    sorvithSourcePopup->bind("contentValues", device, "dataSources.name");
    sorvithSourcePopup->bind("selectedObject", device, "dataSource");
}

// Does not ask whether the source was bound, so it also works after the device is gone or has
// changed.
void OVSystemSorvithSetupViewController::clearBindings() {
    if (vBusPopup) vBusPopup->unbind("selectedTag");
    if (!sorvithSourcePopup) return;
    sorvithSourcePopup->unbind("selectedObject");
    sorvithSourcePopup->unbind("contentValues");
    sorvithSourcePopup->unbind("content");
}

bool OVSystemSorvithSetupViewController::performAction(std::string_view action, Object* sender) {
    if (action == "selectVBus:" || action == "selectPerformanceTuning:" || action == "selectSorvithSource:") return true;
    return OVDevicePaneBase::performAction(action, sender);
}
