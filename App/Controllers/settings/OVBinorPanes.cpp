/*
 * Connects device properties to pop-ups and boxes in two ways. The touch-key pane builds its menus
 * from option records and remembers a tag for each key; a user's choice goes to the device, a
 * change on the device comes back through an observation, and both end in updatePopUp. The
 * settings pane leaves reading and writing to bindings, with one transformer for each mute box
 * that handles a single byte of a word they share. Both panes hold their device weakly and drop
 * the old connections before making new ones.
 */
#include "App/Controllers/settings/OVBinorPanes.h"

#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/PopUpButton.h"

using namespace zarn::kit;

namespace {

// Index 0 is the left key and 1 the right, here and in the pane's pop-ups, tags and base strings,
// so the orders must agree.
constexpr const char* kIDKeys[2] = {"TouchLeftID", "TouchRightID"};
constexpr const char* kActions[2] = {"itemLeftSelected:", "itemRightSelected:"};

// An option's ID or a chosen function, as the device holds it: unsigned 32 bits.
std::optional<uint32_t> tagOf(const Value& v) {
    if (!v.isNumber()) return std::nullopt;
    // Only the low 32 bits are kept, so 0x100000005 becomes 5.
    return uint32_t(v.unsignedLongLongValue() & 0xFFFFFFFFu);
}

}  // namespace

// One pass over the records, whose order defines the tree: levels 1, 2, 2, 1 give a group of two
// choices and then a plain choice. The returned titles line up with the menu's top-level indexes,
// which OVUpdateOptionsPopUp relies on.
std::vector<std::string> OVBuildTouchOptionsPopUp(PopUpButton& popup, const Value& options,
                                                  const std::shared_ptr<Object>& target, const std::string& action) {
    popup.removeAllItems();
    auto& menu = *popup.menu();
    std::vector<std::string> titles;
    std::shared_ptr<MenuItem> top;   // the latest top-level choice
    auto makeChoice = [&](MenuItem& item, const Dict& option) {
        // A record without a numeric ID gets tag 0. With a 64-bit long, even 0xFFFFFFFF stays
        // positive and cannot be mistaken for a group's -1.
        item.setTag(long(tagOf(option.get("audioObjectID")).value_or(0)));
        item.setTarget(target);
        item.setAction(action);
    };
    std::optional<Dict> topOption;
    for (const Value& record : options.asArray()) {
        if (!record.isDict()) continue;
        const Dict& option = record.asDict();
        const Value level = option.get("level");
        if (!level.isNumber()) continue;
        const std::string name = option.get("name").stringValue();
        if (level.integerValue() == 1) {
            top = std::make_shared<MenuItem>(name);
            makeChoice(*top, option);
            menu.addItem(top);
            titles.push_back(name);
        } else if (level.integerValue() == 2) {
            // A submenu entry needs a top-level choice to hang under; that choice becomes a group.
            if (!top) continue;
            // Done once, at the first level-2 record. The entry gives up its own ID with its tag,
            // so a lookup of that ID no longer lands on the group, and the empty action keeps the
            // group from acting as a choice.
            if (!top->hasSubmenu()) {
                top->setSubmenu(std::make_shared<Menu>(top->title()));
                top->setTag(-1);
                top->setAction("");
            }
            auto item = top->submenu()->addItem(name, action);
            makeChoice(*item, option);
        }
    }
    return titles;
}

// Selects first and then retitles every top-level item. Titles are rebuilt from the base strings
// because a group may still show the " > " suffix of an earlier choice.
void OVUpdateOptionsPopUp(PopUpButton& popup, uint32_t tag, const std::vector<std::string>& baseStrings) {
    const auto& menu = popup.menu();
    if (!menu) return;
    std::shared_ptr<MenuItem> marked;
    // The top level is searched before any submenu, so a tag present in both places selects the
    // top-level item.
    const long top = menu->indexOfItemWithTag(long(tag));
    if (top >= 0) {
        popup.selectItemAtIndex(top);
    } else {
        long group = -1;
        // Stops at the first group whose submenu holds the tag.
        for (size_t i = 0; i < menu->numberOfItems() && group < 0; ++i) {
            const auto item = menu->itemAtIndex(i);
            if (!item || !item->hasSubmenu() || item->submenu()->indexOfItemWithTag(long(tag)) < 0) continue;
            group = long(i);
        }
        if (group < 0) return;   // found nowhere: the pop-up is left as it is
        const auto& sub = *menu->itemAtIndex(size_t(group))->submenu();
        const long found = sub.indexOfItemWithTag(long(tag));
        // Every item of the submenu is set, not just the new one, so the previous choice loses its
        // mark.
        for (size_t j = 0; j < sub.numberOfItems(); ++j)
            sub.itemAtIndex(j)->setState(long(j) == found ? MenuItem::On : MenuItem::Off);
        marked = sub.itemAtIndex(size_t(found));
        popup.selectItemAtIndex(group);
    }
    const auto selected = popup.selectedItem();
    for (size_t i = 0; i < menu->numberOfItems(); ++i) {
        const auto item = menu->itemAtIndex(i);
        // An item beyond the base strings keeps its present title as its base.
        const std::string base = i < baseStrings.size() ? baseStrings[i] : item->title();
        // Items that are not selected lose their suffix and submenu marks, so moving from one
        // group to another leaves a single marked choice.
        if (item != selected) {
            item->setTitle(base);
            if (item->hasSubmenu())
                for (const auto& s : item->submenu()->items()) s->setState(MenuItem::Off);
        } else if (item->hasSubmenu()) {
            // With the base "Outputs" and the marked item "Phones", the group reads "Outputs >
            // Phones".
            item->setTitle(marked ? base + " > " + marked->title() : base);
        } else {
            item->setTitle(base);
        }
    }
}

// ---- touch keys -------------------------------------------------------------------------------------

OVBinorIITouchAssignmentViewController::~OVBinorIITouchAssignmentViewController() { m_observations.clear(); }

void OVBinorIITouchAssignmentViewController::setDevice(const std::shared_ptr<Object>& device) {
    m_device = device;
    // The old device's observations end first, even if the new device is null or has no left list
    // and the method returns early.
    clearBindings();
    if (!device) return;
    const Value left = device->valueForKey("touchLeftOptions");
    if (!left.isArray()) return;
    // The right key has its own list; a device without one offers the left key's.
    Value right = device->valueForKey("touchRightOptions");
    if (!right.isArray() || right.asArray().empty()) right = left;
    // Requires that a shared_ptr already owns the pane.
    auto self = shared_from_this();
    for (size_t k = 0; k < 2; ++k)
        if (popUp(k)) m_baseStrings[k] = OVBuildTouchOptionsPopUp(*popUp(k), k == 0 ? left : right, self, kActions[k]);
    for (size_t k = 0; k < 2; ++k) {
        // The present value is shown directly, and the observation below covers later changes. A
        // value that is no number clears the tag, and updatePopUp then does nothing.
        m_currentTags[k] = tagOf(device->valueForKey(kIDKeys[k]));
        updatePopUp(k);
        // A choice made elsewhere (the unit's own keys, another client) moves the pop-up.
        std::weak_ptr<Object> weak = self;
        // The pane owns this observation, so the callback holds it weakly; a strong reference
        // would keep the pane alive through its own member.
        m_observations.push_back(device->observe(kIDKeys[k], {}, [weak, k](const Change& c) {
            auto pane = std::dynamic_pointer_cast<OVBinorIITouchAssignmentViewController>(weak.lock());
            if (!pane) return;
            if (const auto tag = tagOf(c.newValue)) {
                pane->m_currentTags[k] = tag;
                pane->updatePopUp(k);
            }
        }));
    }
}

void OVBinorIITouchAssignmentViewController::clearBindings() { m_observations.clear(); }

void OVBinorIITouchAssignmentViewController::updatePopUp(size_t key) {
    if (key > 1 || !popUp(key) || !m_currentTags[key]) return;
    OVUpdateOptionsPopUp(*popUp(key), *m_currentTags[key], m_baseStrings[key]);
}

// Without a live device nothing is written, but the tag is still kept and shown.
void OVBinorIITouchAssignmentViewController::itemSelected(size_t key, uint32_t tag) {
    if (key > 1) return;
    if (auto device = m_device.lock()) device->setValue(kIDKeys[key], Value(uint64_t(tag)));
    m_currentTags[key] = tag;
    updatePopUp(key);
}

bool OVBinorIITouchAssignmentViewController::performAction(std::string_view action, Object* sender) {
    for (size_t k = 0; k < 2; ++k) {
        if (action != kActions[k]) continue;
        // A choice in a submenu is sent with the pop-up as the sender, naming itself as the
        // chosen item; a top-level choice is the pop-up's selected item.
        std::shared_ptr<MenuItem> item;
        if (auto* popup = dynamic_cast<PopUpButton*>(sender))
            item = popup->chosenSubmenuItem() ? popup->chosenSubmenuItem() : popup->selectedItem();
        // Groups are turned away, and the range check makes the narrowing to 32 bits lossless.
        if (item && !item->hasSubmenu() && item->tag() >= 0 && item->tag() <= long(UINT32_MAX))
            itemSelected(k, uint32_t(item->tag()));
        // The action counts as handled even if no usable item was found.
        return true;
    }
    return OVViewController::performAction(action, sender);
}

// ---- settings -----------------------------------------------------------------------------------------

std::optional<Value> BinorMuteStateControlTransformerBase::transform(const Value& value) const {
    // A value that is no number shows the box as off and leaves the shared word alone.
    if (!value.isNumber()) return Value(false);
    *m_word = uint32_t(value.unsignedLongLongValue() & 0xFFFFFFFFu);
    // Any nonzero byte counts as on: with the word 0x00010100, bytes 1 and 2 read as on, bytes 0
    // and 3 as off.
    return Value(((*m_word >> m_shift) & 0xFFu) != 0);
}

// On stores 1 in this byte and off stores 0; the other bytes pass through. Switching byte 0 on in
// 0x00010100 gives 0x00010101. The shared word is updated too, so a click on another box builds on
// this one.
std::optional<Value> BinorMuteStateControlTransformerBase::reverse(const Value& value) const {
    const uint32_t mask = 0xFFu << m_shift;
    *m_word = (*m_word & ~mask) | (value.boolValue() ? (1u << m_shift) : 0u);
    return Value(uint64_t(*m_word));
}

// Transformer b shifts by 8 times b, that is 0, 8, 16 and 24, and all of them share one word.
OVDeviceBinorSettingsViewController::OVDeviceBinorSettingsViewController() {
    for (unsigned b = 0; b < 4; ++b)
        m_muteTransformers[b] = std::make_shared<const BinorMuteStateControlTransformerBase>(b, m_muteWord);
}

OVDeviceBinorSettingsViewController::~OVDeviceBinorSettingsViewController() {
    // The qualified name states that this class's own version runs, as virtual calls in a
    // destructor do not reach further derived classes.
    OVDeviceBinorSettingsViewController::clearBindings();
}

void OVDeviceBinorSettingsViewController::setDevice(const std::shared_ptr<Object>& device) {
    clearBindings();
    // Must be stored before setBindings, which reads the device from here.
    m_device = device;
    if (device) setBindings();
}

void OVDeviceBinorSettingsViewController::setBindings() {
    auto device = m_device.lock();
    if (!device) return;
    auto has = [&](const char* key) { return !device->valueForKey(key).isNilOrNull(); };
    // Points at the outlets themselves, so no shared pointers are copied. In each mode, the
    // selected item's tag is the value exchanged with the device.
    const std::pair<const std::shared_ptr<PopUpButton>*, const char*> modes[] = {
        {&meterDisplayMode, "metersFollowSelection"}, {&overHoldMode, "oversHoldMode"}, {&micGainMode, "limitedGainRange"}};
    for (const auto& [popup, key] : modes) {
        // A control whose key the device lacks is disabled and stays unbound.
        if (*popup) (*popup)->setEnabled(has(key));
        if (*popup && has(key)) (*popup)->bind("selectedTag", device, key);
    }
    const bool mute = has("muteStateControl");
    const auto boxes = muteBoxes();
    for (size_t b = 0; b < boxes.size(); ++b) {
        if (!boxes[b]) continue;
        boxes[b]->setEnabled(mute);
        if (!mute) continue;
        BindingOptions options;
        // Box and byte are matched by index alone, so the order in muteBoxes decides which byte a
        // box edits.
        options.transformer = m_muteTransformers[b];
        boxes[b]->bind("value", device, "muteStateControl", options);
    }
}

void OVDeviceBinorSettingsViewController::clearBindings() {
    for (const auto& popup : {meterDisplayMode, overHoldMode, micGainMode})
        if (popup) popup->unbind("selectedTag");
    for (const auto& box : muteBoxes())
        if (box) box->unbind("value");
}

bool OVDeviceBinorSettingsViewController::performAction(std::string_view action, Object* sender) {
    // The bindings write every choice.
    if (action == "selectMeterDisplayMode:" || action == "selectOverHoldMode:" || action == "selectMicGainMode:" ||
        action == "selectMuteState:")
        return true;
    return OVViewController::performAction(action, sender);
}
