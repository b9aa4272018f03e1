// Sub-device node: stream lists, class, stream configuration and name.
#include "daemon/NonCADeviceObject.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "daemon/DaemonLog.h"
#include "daemon/NonCAStreamObject.h"
#include "platform/base/CoreAudioTypes.h"


// Gives a sub-device node its streams and answers property queries about them. The constructors
// with channel counts build at most one stream per direction; these sit both in this class's own
// lists and, through their parent pointer, among the node's children. init() sets the streams up
// before the node itself. A query goes first to the attached m_Object, then to the cases here, and
// last to NonCoreAudioObject. Clock source calls work the same way, with the children in place of
// the base.
NonCADeviceObject::NonCADeviceObject(DeviceController* root, bool link) : NonCoreAudioObject(root, link) {}
NonCADeviceObject::NonCADeviceObject(NonCoreAudioObject* parent, bool link) : NonCoreAudioObject(parent, link) {}
NonCADeviceObject::NonCADeviceObject(int in, int out, DeviceController* root, bool link) : NonCoreAudioObject(root, link) {
    makeStreams(in, out);
}
NonCADeviceObject::NonCADeviceObject(int in, int out, NonCoreAudioObject* parent, bool link)
    : NonCoreAudioObject(parent, link) {
    makeStreams(in, out);
}

// With in = 8 and out = 0 this makes one input stream of 8 channels from start channel 0, and no
// output stream.
void NonCADeviceObject::makeStreams(int in, int out) {
    if (in != 0) m_InputStreams.push_back(new NonCAStreamObject(in, 0, true, this, 0));
    if (out != 0) m_OutputStreams.push_back(new NonCAStreamObject(out, 0, false, this, 0));
}

NonCADeviceObject::~NonCADeviceObject() {
    // The streams are deleted here, before the base destructor runs: each one's destructor takes
    // it off m_Children, so the base does not find it there and delete it again.
    while (!m_InputStreams.empty()) {
        delete m_InputStreams.front();
        m_InputStreams.pop_front();
    }
    while (!m_OutputStreams.empty()) {
        delete m_OutputStreams.front();
        m_OutputStreams.pop_front();
    }
}

NonCAStreamObject* NonCADeviceObject::StreamForTermType(UInt32 terminalType, bool input) {
    for (auto* s : input ? m_InputStreams : m_OutputStreams) {
        if (s->TerminalType() == terminalType) return s;
    }
    return nullptr;
}

// Only an attached object that is itself a sub-device can report a lock; with anything else, or
// nothing, attached the answer is false.
bool NonCADeviceObject::IsLocked() {
    if (auto* d = dynamic_cast<NonCADeviceObject*>(m_Object)) return d->IsLocked();
    return false;
}

int NonCADeviceObject::numClockSources() {
    if (m_Object) return m_Object->numClockSources();
    int n = 0;
    for (auto* c : m_Children) n += c->numClockSources();
    return n;
}

void NonCADeviceObject::fillInClockSources(UInt32* out) {
    if (m_Object) {
        m_Object->fillInClockSources(out);
        return;
    }
    // Each child writes at the place where the one before stopped: children with 2 and 3 sources
    // fill entries 0-1 and 2-4. `out` needs room for numClockSources() entries.
    for (auto* c : m_Children) {
        const int n = c->numClockSources();
        if (n == 0) continue;
        c->fillInClockSources(out);
        out += n;
    }
}

bool NonCADeviceObject::init() {
    // Every stream is set up even after one fails; the device then says it failed.
    bool streams = true;
    // init() stands left of the && so that a failure already noted cannot short-circuit the call.
    for (auto* s : m_InputStreams) streams = s->init() && streams;
    for (auto* s : m_OutputStreams) streams = s->init() && streams;
    return NonCoreAudioObject::init() && streams;
}

OwnedResponse NonCADeviceObject::GetProperty(OrvaneDriverPlugInMessageGetProperty* msg) {
    if (!msg) return nullptr;
    if (m_Object) {
        if (auto r = m_Object->GetProperty(msg)) return r;
    }
    const UInt32 selector = msg->GetSelector();
    if (selector == kAudioObjectPropertyClass) {
        const UInt32 cls = kbREvantPrivateClass_SubDevice;
        return std::make_unique<OrvaneDriverPlugInMessageResponse>(0, msg, sizeof(cls), &cls);
    }
    if (selector == kAudioDevicePropertyStreamConfiguration) {
        const auto& streams = msg->IsInput() ? m_InputStreams : m_OutputStreams;
        // The layout is an AudioBufferList with 64-bit pointers: count at 0, then 16 bytes per
        // stream from offset 8, of which only the channel count is filled in. One 8-channel stream
        // gives 24 bytes, with 1 at offset 0 and 8 at offset 8.
        std::vector<unsigned char> list(8 + 16 * streams.size(), 0);
        const UInt32 n = static_cast<UInt32>(streams.size());
        memcpy(list.data(), &n, 4);
        size_t at = 8;
        for (auto* s : streams) {
            const UInt32 ch = static_cast<UInt32>(s->channels());
            memcpy(list.data() + at, &ch, 4);
            at += 16;
        }
        return std::make_unique<OrvaneDriverPlugInMessageResponse>(0, msg, static_cast<int>(list.size()), list.data());
    }
    if (selector == kAudioObjectPropertyName) {
        const char* name = PeripheralName();
        if (!name) return nullptr;
        const char prefix = GetPrefix();
        char buffer[256];
        // '?' stands for no prefix. Prefix 'A' and name "Mic" give "A Mic", sent as 6 bytes with
        // the terminator; longer text is cut to 255 characters.
        if (prefix == '?')
            snprintf(buffer, sizeof(buffer), "%s", name);
        else
            snprintf(buffer, sizeof(buffer), "%c %s", prefix, name);
        return std::make_unique<OrvaneDriverPlugInMessageResponse>(0, msg, static_cast<int>(strlen(buffer) + 1), buffer);
    }
    return NonCoreAudioObject::GetProperty(msg);
}

OwnedResponse NonCADeviceObject::GetPropertyInfo(OrvaneDriverPlugInMessageGetProperty* msg) {
    if (!msg) return nullptr;
    if (m_Object) {
        if (auto r = m_Object->GetPropertyInfo(msg)) return r;
    }
    if (msg->GetSelector() == kAudioDevicePropertyStreamConfiguration) {
        const size_t n = (msg->IsInput() ? m_InputStreams : m_OutputStreams).size();
        // One stream gives 8 + 16 = 24, the length GetProperty sends; change both formulas
        // together.
        const UInt32 info[3] = {n ? static_cast<UInt32>(8 + 16 * n) : 0u, 0, 1};
        return std::make_unique<OrvaneDriverPlugInMessageResponse>(0, msg, sizeof(info), info);
    }
    return NonCoreAudioObject::GetPropertyInfo(msg);
}

// Against a sibling device or stream the answer is false, while a stream calls itself less than a
// sibling device; so streams sort ahead of devices and sibling devices count as equal.
bool NonCADeviceObject::operator<(DaemonDeviceController& other) {
    auto* node = dynamic_cast<NonCoreAudioObject*>(&other);
    if (node && node->getParent() == getParent() &&
        (dynamic_cast<NonCADeviceObject*>(&other) || dynamic_cast<NonCAStreamObject*>(&other)))
        return false;
    return NonCoreAudioObject::operator<(other);
}
