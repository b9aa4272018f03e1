/*
 * Shows a device's insert names in text fields and sends an edited name back. updateLabels fills
 * the fields from the channels' insert options; setInsertLabel hands the write to the model's
 * queue, and the answer calls updateLabels again, so the fields end up showing what the device
 * reports.
 */
#include "App/Controllers/settings/OVInsertLabelViewController.h"

#include "App/Model/OVAudioModelHardware.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/cf/CF.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

using namespace zarn::kit;

namespace {

// Four characters packed with the first in the highest byte, giving 0x52456976.
constexpr UInt32 kInsertNameSelector = (UInt32('R') << 24) | (UInt32('E') << 16) | (UInt32('i') << 8) | UInt32('v');

bool hasInsert(const Value& channel) {
    return channel.isObject() && !channel.asObject()->valueForKey("insert").isNilOrNull();
}

}  // namespace

void OVInsertLabelViewController::setDevice(const std::shared_ptr<Object>& device) {
    m_device = device;
    updateLabels();
}

void OVInsertLabelViewController::updateLabels() {
    auto device = m_device.lock();
    if (!device) return;
    const Value channels = device->valueForKey("analogInChannels");
    for (const Value& channel : channels.asArray()) {
        // Channels without an insert are passed over; if several have one, the last with a long
        // enough list decides the text.
        if (!hasInsert(channel)) continue;
        const Value options = channel.asObject()->valueForKey("insertOptions");
        // Entry 0 is not shown, so one more entry than there are fields is needed: options[1] goes
        // to insertLabels[0]. A shorter list leaves the fields unchanged.
        if (options.asArray().size() < kInserts + 1) continue;
        for (size_t k = 1; k <= kInserts; ++k)
            if (insertLabels[k - 1]) insertLabels[k - 1]->setStringValue(options.asArray()[k].asDict().get("name").stringValue());
    }
}

void OVInsertLabelViewController::setInsertLabel(TextField& sender) {
    auto device = m_device.lock();
    if (!device) return;
    std::shared_ptr<Object> channel;
    const Value channels = device->valueForKey("analogInChannels");
    // The first channel with an insert supplies the ID that the write is addressed to.
    for (const Value& c : channels.asArray())
        if (hasInsert(c)) {
            channel = c.asObject();
            break;
        }
    if (!channel) return;
    const long position = sender.tag();
    // The field's tag is the one-based insert position; it is checked before being narrowed to
    // UInt32.
    if (position < 1 || position > long(kInserts)) return;
    const UInt32 tag = UInt32(position);
    const AudioObjectPropertyAddress a{kInsertNameSelector, kAudioObjectPropertyScopeGlobal, tag};
    const UInt64 id = channel->valueForKey("channelID").unsignedLongLongValue();
    // The device answers once it holds the name: from the model's writer, so that the window draws
    // and answers meanwhile. The field keeps what was typed until then.
    zarn::CFRef<CFStringRef> name(zarn::cf::MakeString(sender.stringValue()));
    // The closure owns the string, so the reference passed below stays valid until the queued
    // write has run.
    auto write = [id, a, tag, name = std::move(name)] {
        // The insert position in, the new name's reference as the data.
        UInt32 position = tag;
        CFStringRef ref = name.get();
        return zarn::model::hw::setTwoPart(id, a, sizeof position, &position, sizeof ref, &ref);
    };
    // The pane may be gone when the answer comes; the notification or log entry is made
    // regardless, and only the refresh needs the pane.
    std::weak_ptr<Object> self = weak_from_this();
    auto answered = [self, tag](OSStatus status) {
        if (status == 0)
            NotificationCenter::defaultCenter().post("DocumentModified", Value("InsertLabel"));
        else
            Log::format("The insert %u could not be renamed (%d)", unsigned(tag), int(status));
        // What the device calls its inserts now (the old name after a refusal).
        if (auto pane = std::dynamic_pointer_cast<OVInsertLabelViewController>(self.lock())) pane->updateLabels();
    };
    zarn::model::hw::queueSet(id, kInsertNameSelector, std::move(write), std::move(answered));
}

bool OVInsertLabelViewController::performAction(std::string_view action, Object* sender) {
    if (action == "setInsertLabel:") {
        if (auto* field = dynamic_cast<TextField*>(sender)) setInsertLabel(*field);
        return true;
    }
    return OVDevicePaneBase::performAction(action, sender);
}
