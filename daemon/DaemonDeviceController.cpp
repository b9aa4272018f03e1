// Base behaviour of every answering daemon object: forwarding to an attached replacement object,
// the prefix property, and the defaults of the virtual interface.
#include "daemon/DaemonDeviceController.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageSetProperty.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "daemon/DaemonStatus.h"
#include "daemon/DaemonVersion.h"
#include "daemon/ServerServices.h"

// The parent is kept only when link is set; otherwise the object behaves as if it had none. The
// level is copied once here and does not follow later changes in the parent.
DaemonDeviceController::DaemonDeviceController(DaemonDeviceController* parent, bool link, ServerServices* services)
    : m_Services(services) {
    if (parent && link) {
        m_Parent = parent;
        m_Level = parent->level();
    }
}

DaemonDeviceController::~DaemonDeviceController() { delete m_Object; }

// Takes ownership: the object is deleted when another one is attached or when this controller is
// destroyed. Null detaches and deletes the present one.
void DaemonDeviceController::attachObject(DaemonDeviceController* object) {
    // Attaching the same object again must do nothing, or the delete below would leave m_Object
    // pointing at freed memory.
    if (object == m_Object) return;
    delete m_Object;
    m_Object = object;
}

DaemonDeviceController* DaemonDeviceController::replacement() const {
    return m_Object && m_Object->delegateIsReplacementObject() ? m_Object : nullptr;
}

// An attached object's status is final here, unlike in GetProperty(), where a null answer falls
// back to this object.
UInt32 DaemonDeviceController::SetProperty(OrvaneDriverPlugInMessageSetProperty* msg) {
    if (m_Object) return m_Object->SetProperty(msg);
    return orv::kWho;
}

// The attached object is asked first, and only its null lets this object answer. Null from here in
// turn means nobody answered. The prefix goes out as two bytes, the character and its terminator,
// for example 'A' and 0.
OwnedResponse DaemonDeviceController::GetProperty(OrvaneDriverPlugInMessageGetProperty* msg) {
    if (!msg) return nullptr;
    if (m_Object) {
        if (auto r = m_Object->GetProperty(msg)) return r;
    }
    if (msg->GetSelector() == kBrevantPropertyPrefix) {
        DaemonDeviceController* rep = replacement();
        const char prefix[2] = {rep ? rep->GetPrefix() : GetPrefix(), '\0'};
        return std::make_unique<OrvaneDriverPlugInMessageResponse>(0, msg, 2, prefix);
    }
    return nullptr;
}

OwnedResponse DaemonDeviceController::GetPropertyInfo(OrvaneDriverPlugInMessageGetProperty* msg) {
    if (!msg) return nullptr;
    if (m_Object) {
        if (auto r = m_Object->GetPropertyInfo(msg)) return r;
    }
    if (msg->GetSelector() == kBrevantPropertyPrefix) {
        // The leading 2 is the size of the prefix answer and has to match the two bytes
        // GetProperty() sends.
        const UInt32 info[3] = {2, 1, 1};
        return std::make_unique<OrvaneDriverPlugInMessageResponse>(0, msg, sizeof(info), info);
    }
    // A delegate returns null so that the controller it is attached to can go on to its own
    // answer. An error response here would be taken as the result and end the search. Only a
    // non-delegate reports the unknown selector, with an empty kWho response.
    if (isDelegate()) return nullptr;
    return std::make_unique<OrvaneDriverPlugInMessageResponse>(static_cast<int>(orv::kWho), msg, 0, nullptr);
}

// The attached objects decide only when both sides have one; otherwise the prefixes do. They are
// compared as signed char, so the order is the same on platforms where plain char is unsigned.
bool DaemonDeviceController::operator<(DaemonDeviceController& other) {
    if (m_Object && other.m_Object) return *m_Object < *other.m_Object;
    return static_cast<signed char>(GetPrefix()) < static_cast<signed char>(other.GetPrefix());
}

std::string DaemonTimeString() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm t;
    localtime_r(&ts.tv_sec, &t);
    char buf[64];
    // Fields are not zero-padded and the seconds carry the fraction with six decimals: 9:05:02.25
    // is written as "9:5:2.250000". tm_mon counts from 0 and tm_year from 1900, hence the
    // additions.
    snprintf(buf, sizeof(buf), "%d/%d/%d %d:%d:%f", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900, t.tm_hour, t.tm_min,
             t.tm_sec + ts.tv_nsec / 1e9);
    return buf;
}

// Gives null until the recall has completed, unless forced, so callers must expect null. Otherwise
// the caller owns the dictionary, which holds only the time and the version keys; AddSettings() is
// not called from here.
CFMutableDictionaryRef DaemonDeviceController::CreateSettingsDictionary(storeRequestDescription*, bool force) {
    if (!RecallCompleted() && !force) return nullptr;
    CFMutableDictionaryRef d =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    zarn::cf::SetString(d, "TIME", DaemonTimeString());
    SetDaemonVersionKeys(d);
    return d;
}

void DaemonDeviceController::AddSettings(CFMutableDictionaryRef dict) {
    if (m_Object) m_Object->AddSettings(dict);
}
void DaemonDeviceController::SetSettingsFromDictionary(CFDictionaryRef) {}
void DaemonDeviceController::notifyRecallSettingsCompleted() {}
bool DaemonDeviceController::SetRecallFromFileSuccess(bool success) {
    if (m_Object) return m_Object->SetRecallFromFileSuccess(success);
    return success;
}
bool DaemonDeviceController::CanApplySettingsToHardwareOnInit() { return true; }
bool DaemonDeviceController::CanSetRevealTreeOnInit() { return true; }
// With nothing attached the request is only remembered in m_ApplyPending, which also makes
// RecallCompleted() true. An attached object is told false whatever the argument was.
void DaemonDeviceController::ApplySettingsToHardware(bool) {
    if (m_Object)
        m_Object->ApplySettingsToHardware(false);
    else
        m_ApplyPending = true;
}
void DaemonDeviceController::ResetToDefaults(void*) {}
bool DaemonDeviceController::reportOwnedObjectsChange(bool upward) { return upward; }
int DaemonDeviceController::numClockSources() { return m_Object ? m_Object->numClockSources() : 0; }
UInt32 DaemonDeviceController::getClockSourceIDFor(int index) {
    return m_Object ? m_Object->getClockSourceIDFor(index) : 0;
}
void DaemonDeviceController::fillInClockSources(UInt32* out) {
    if (m_Object) m_Object->fillInClockSources(out);
}
bool DaemonDeviceController::init() { return m_Object ? m_Object->init() : true; }
void DaemonDeviceController::SetObjectID(UInt32) {}
// The order is the attached object, then a parent that is a device, then the object's own name.
// That last pointer belongs to m_PeripheralName and is good only while the string is unchanged.
// Null means no name is known.
const char* DaemonDeviceController::PeripheralName() {
    if (m_Object) return m_Object->PeripheralName();
    if (m_Parent && m_Parent->IsDeviceObject()) return m_Parent->PeripheralName();
    return m_PeripheralName ? m_PeripheralName->c_str() : nullptr;
}
bool DaemonDeviceController::versionMismatch() { return true; }
char DaemonDeviceController::GetPrefix() {
    if (m_Object) return m_Object->GetPrefix();
    // Asks for the parent's default rather than its GetPrefix(), which forwards to its attached
    // object. If that is this object, the call would come straight back here without end.
    if (m_Parent) return m_Parent->DefaultPrefix();
    return '?';
}
char DaemonDeviceController::DefaultPrefix() { return 'A'; }
// The attached object's answer is dropped; the result is always the requested state.
bool DaemonDeviceController::SetTreeHiden(bool hide) {
    if (m_Object) (void)m_Object->SetTreeHiden(hide);
    return hide;
}
const char* DaemonDeviceController::TransportNameForDelegates() { return nullptr; }
void DaemonDeviceController::SleepInGetChangesFromHW() {}
// The caller releases the array. Without an attached object it has exactly one element, an empty
// dictionary standing in for a null dict. The array retains what is appended, so the local
// reference may go.
CFMutableArrayRef DaemonDeviceController::CreateRegistrationArray(CFDictionaryRef dict) {
    if (m_Object) return m_Object->CreateRegistrationArray(dict);
    CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 1, &kCFTypeArrayCallBacks);
    if (dict) {
        CFArrayAppendValue(a, dict);
    } else {
        zarn::CFRef<CFMutableDictionaryRef> empty(CFDictionaryCreateMutable(
            nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
        CFArrayAppendValue(a, empty.get());
    }
    return a;
}
int DaemonDeviceController::NumberOfMonitorDevices() { return 0; }
int DaemonDeviceController::FillInMonitorDevices(UInt32*, int) { return 0; }
bool DaemonDeviceController::HasMonitorDeviceID(UInt32) { return false; }
UInt32 DaemonDeviceController::FindMonitorDeviceWithUID(CFStringRef) { return 0; }
UInt32 DaemonDeviceController::PicknewMonitorDevice() { return 0; }
RoutingController* DaemonDeviceController::NearestRoutingController() { return nullptr; }
bool DaemonDeviceController::RecallCompleted() {
    // A replacement object's answer counts alone. Any other attached object counts only once this
    // controller's own m_ApplyPending is set too; until then the result is false without asking
    // it.
    if (m_Object) return (m_Object->delegateIsReplacementObject() || m_ApplyPending) ? m_Object->RecallCompleted() : false;
    return m_ApplyPending;
}
void DaemonDeviceController::ShutDown() {}
void DaemonDeviceController::SystemSleep() { m_Sleeping = true; }
void DaemonDeviceController::SystemRestart() {}
void DaemonDeviceController::SystemWake() { m_Sleeping = false; }
void DaemonDeviceController::setActive(bool) {}
int DaemonDeviceController::DaemonPID() const { return m_Services ? m_Services->DaemonProcessID() : 0; }
UInt32 DaemonDeviceController::LinkClient(reflectorNode*) { return 0; }
UInt32 DaemonDeviceController::NoAnswerStatus() const { return orv::kWhat; }

// Works on a local copy, default-constructed for a null request, so the service always gets a
// valid pointer. That pointer ends with this call. Without services the result is false.
bool DaemonDeviceController::storeSettings(storeRequestDescription* request) {
    storeRequestDescription copy;
    if (request) copy = *request;
    return m_Services && m_Services->StoreSettingsFile(&copy);
}

// ---- deferred notices ---------------------------------------------------------------------------

namespace {
// The innermost open scope of this thread. Being thread-local, a scope never holds back notices
// raised on another thread.
thread_local DaemonDeviceController::DeferredNotices* t_DeferredNotices = nullptr;
}  // namespace

// Scopes form a stack through m_Previous, so they must be destroyed on the thread that made them
// and in reverse order.
DaemonDeviceController::DeferredNotices::DeferredNotices(DaemonDeviceController* owner)
    : m_Owner(owner), m_Previous(t_DeferredNotices) {
    t_DeferredNotices = this;
}

// The order matters: the held ticket is sent while the scope is still current, then the scope is
// taken off, and only then is the queue flushed. During that flush For() no longer finds this
// scope, so nothing can be deferred to an object that is going away.
DaemonDeviceController::DeferredNotices::~DeferredNotices() {
    send();
    t_DeferredNotices = m_Previous;
    if (m_Owner) m_Owner->flushQueuedNotices();
}

void DaemonDeviceController::DeferredNotices::send() {
    const uint64_t ticket = m_Ticket;
    // Cleared before the call, so a ticket deferred while the notices go out is kept instead of
    // being wiped afterwards. Zero means nothing is held.
    m_Ticket = 0;
    if (ticket && m_Owner) m_Owner->sendNoticesThrough(ticket);
}

// Looks at the innermost scope only. If a scope of another owner was opened inside this owner's,
// the result is null and the outer one is not searched for.
DaemonDeviceController::DeferredNotices* DaemonDeviceController::DeferredNotices::For(
    const DaemonDeviceController* owner) {
    DeferredNotices* scope = t_DeferredNotices;
    return scope && scope->m_Owner == owner ? scope : nullptr;
}

// One number is enough because sending goes through a ticket: deferring 5, 3 and 7 leads to a
// single sendNoticesThrough(7).
void DaemonDeviceController::DeferredNotices::defer(uint64_t ticket) { m_Ticket = std::max(m_Ticket, ticket); }

// The base sends nothing, so on a class that overrides neither this nor flushQueuedNotices() a
// scope ends without effect.
void DaemonDeviceController::sendNoticesThrough(uint64_t) {}
void DaemonDeviceController::flushQueuedNotices() {}
