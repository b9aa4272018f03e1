/*
 * Carries property calls on audio objects to the daemon as messages over a local socket, and
 * brings the daemon's change messages back as listener calls on the main queue. The property
 * methods each build a message and pass it to request, which takes its link from GetConnection; a
 * link is opened and registered on first need, and after a failure new attempts pause. StoreAnswer
 * then converts the reply to a read into the caller's form. m_ConnectionMutex guards the current
 * link, the retired ones and the failure state. Retired links are released only after that mutex
 * is unlocked.
 */
#include "framework/DirectDaemonCom.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Software/Messaging/LinkStatus.h"
#include "Software/Messaging/LockUtilities.h"
#include "Software/Messaging/OrvaneDrivePlugInRegistrationMessage.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageSetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInPropertyChangeMessage.h"
#include "framework/FrameworkCatalogue.h"
#include "framework/FrameworkPlatform.h"
#include "framework/OVAudioObject.h"
#include "framework/OVAudioObjectListener.h"
#include "framework/OVAudioSystemObject.h"
#include "framework/OrvanePropertyTransport.h"
#include "framework/link/ClientBiDirLocalSocketConnection.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/runloop/RunLoop.h"

namespace {


// Selectors that wrap or concern another request. HasProperty and GetPropertyDataSize answer them
// here, without asking the daemon.
bool isTransportSelector(UInt32 s) {
    return s == kbREvantPrivateProperty_PropertyTransport || s == kbREvantPrivateProperty_PropertyTransportInfo ||
           s == kbREvantPrivateProperty_NonCAListenerTransport;
}

// Messages carry the direction as a single flag, so every scope other than input, the global one
// included, travels as output.
bool isInputScope(const AudioObjectPropertyAddress& a) { return a.mScope == kAudioObjectPropertyScopeInput; }

UInt32 swap32(UInt32 v) { return __builtin_bswap32(v); }

static_assert(UInt32(kOVAudioErrorUserNotPermitted) == kLinkStatusNotPermitted,
              "the framework returns the link's refusal as it comes");

}  // namespace

// Writes a successful reply into the caller's buffer. A string property arrives as NUL-terminated
// bytes and leaves as a new CFString that the caller must release; "abc" comes as 4 bytes. Other
// data is copied as it is. On an error nothing is written.
OSStatus DirectDaemonCom::StoreAnswer(UInt32 selector, const OrvaneDriverPlugInMessageResponse& answer, void* out,
                                      UInt32 outSize) {
    const UInt32 n = answer.GetDataSize();
    const auto* bytes = static_cast<const char*>(answer.GetData());
    if (brevantUtilIsCFStringProperty(selector)) {
        if (!out || outSize < sizeof(CFStringRef) || n == 0 || !bytes) return kOVAudioErrorBadSize;
        if (::strnlen(bytes, n) == n) return kOVAudioErrorBadSize;  // no NUL inside the reply
        CFStringRef s = CFStringCreateWithCString(nullptr, bytes, CFStringGetSystemEncoding());
        if (!s) return kOVAudioErrorUnspecified;
        std::memcpy(out, &s, sizeof s);
        return 0;
    }
    // An empty reply and one larger than the buffer are both refused. A shorter one is accepted,
    // and the bytes after it keep what they held.
    if (n < 1 || n > outSize || !out || !bytes) return kOVAudioErrorBadSize;
    std::memcpy(out, bytes, n);
    if (answer.IsByteSwapped()) {
        // The decibel value is turned round in place after the copy: 0x0000A0C1 becomes
        // 0xC1A00000, which is -20 as a 32-bit float.
        if (selector == kAudioDevicePropertyVolumeDecibels && n >= 4) {
            UInt32 v;
            std::memcpy(&v, out, 4);
            v = swap32(v);
            std::memcpy(out, &v, 4);
        } else {
            std::printf("Rosetta not allowed for property: %d\n", int(selector));
        }
    }
    return 0;
}

// For the system object. Registration id 0 makes GetConnection register as "daemon". No link is
// opened here; the first request does that.
DirectDaemonCom::DirectDaemonCom(const char* path)
    : m_ObjectID(kAudioObjectSystemObject), m_Path(path), m_RegistrationID(0), m_CallbackCounter(new lockedCounter) {}

// For one device. The low 32 bits of its id are the number the daemon knows it by, the same number
// FillInDevicesConnected put there.
DirectDaemonCom::DirectDaemonCom(UInt64 objectID, const char* path)
    : m_ObjectID(objectID),
      m_Path(path),
      m_RegistrationID(static_cast<UInt32>(objectID & 0xFFFFFFFFull)),
      m_CallbackCounter(new lockedCounter) {}

DirectDaemonCom::~DirectDaemonCom() {
    std::vector<std::shared_ptr<ClientBiDirLocalSocketConnection>> links;
    {
        std::lock_guard lock(m_ConnectionMutex);
        // Set under the mutex, so that a GetConnection which gets the lock later opens no new
        // link, and a late ShutDownConnection returns without touching the members.
        m_ShuttingDown = true;
        links.swap(m_Retired);
        if (m_Connection) links.push_back(std::move(m_Connection));
    }
    releaseLinks(links);
    delete m_CallbackCounter;  // waits for callbacks still running (none once the connections are gone)
}

// Callers move the links out of the members under the mutex, unlock, and only then call this. The
// list comes back empty.
void DirectDaemonCom::releaseLinks(std::vector<std::shared_ptr<ClientBiDirLocalSocketConnection>>& links) {
    // Outside the connection mutex: the shutdown thread may be waiting for it in
    // ShutDownConnection. A request in flight may keep a link alive after this object is gone:
    // detached, it never calls back.
    for (auto& c : links) c->DetachOwner();
    links.clear();
}

// Drops the links as the destructor does but leaves m_ShuttingDown alone, so a later request may
// open a new one.
void DirectDaemonCom::CloseConnection() {
    std::vector<std::shared_ptr<ClientBiDirLocalSocketConnection>> links;
    {
        std::lock_guard lock(m_ConnectionMutex);
        links.swap(m_Retired);
        if (m_Connection) links.push_back(std::move(m_Connection));
    }
    releaseLinks(links);
}

// GetConnection calls this before it takes the mutex, so links retired earlier are destroyed on
// the thread of the next request and not on their own shutdown thread.
void DirectDaemonCom::destroyRetired() {
    std::vector<std::shared_ptr<ClientBiDirLocalSocketConnection>> retired;
    {
        std::lock_guard lock(m_ConnectionMutex);
        retired.swap(m_Retired);
    }
    releaseLinks(retired);
}

// Returns the open link or makes a new one. The result is null during shutdown, without a path,
// during the pause after a failure, and when connecting fails or the daemon refuses. The mutex
// stays held through connecting and registering, so threads that arrive together wait and share
// one link.
std::shared_ptr<ClientBiDirLocalSocketConnection> DirectDaemonCom::GetConnection() {
    destroyRetired();
    std::lock_guard lock(m_ConnectionMutex);
    if (m_Connection && !m_Connection->IsLinkClosed()) return m_Connection;
    // A link the daemon closed because this user may no longer control the units counts as a
    // refused registration: the next attempt waits.
    if (m_Connection && m_Connection->WasRefused()) {
        // Noted before the pause test below, so this same call already waits instead of
        // reconnecting at once.
        m_HasFailed = true;
        m_Refused = true;
        m_LastFailure = std::chrono::steady_clock::now();
    }
    // A dead link is replaced even when its owner was never told (no thread left to tell it).
    if (m_Connection) m_Retired.push_back(std::move(m_Connection));
    // Comes after the dead link has been moved aside, so that happens even when no new link may be
    // opened.
    if (m_ShuttingDown || !m_Path) return nullptr;
    const auto now = std::chrono::steady_clock::now();
    // m_HasFailed guards m_LastFailure, which has no meaning before the first failure. With a
    // pause of P, an attempt made less than P after the failure returns at once without touching
    // the socket.
    if (m_HasFailed && now - m_LastFailure < (m_Refused ? kRefusedPause : kReconnectPause)) return nullptr;

    std::shared_ptr<ClientBiDirLocalSocketConnection> connection(
        ClientBiDirLocalSocketConnection::CreateNewClientBiDirLocalSocketConnection(this, m_Path));
    if (!connection) {
        m_HasFailed = true;
        // Failing to connect is not a refusal: the ordinary reconnect pause applies, and request
        // returns null instead of a refused status.
        m_Refused = false;
        m_LastFailure = std::chrono::steady_clock::now();
        return nullptr;
    }
    // The message is given a pointer into this string, so the string must live until the
    // registration has been sent.
    const std::string bundle = FrameworkBundleIdentifier();
    OrvaneDrivePlugInRegistrationMessage registration(m_RegistrationID, m_RegistrationID ? "direct" : "daemon",
                                                      bundle.empty() ? nullptr : bundle.c_str());
    // What the daemon answers a direct client is not used; a link it refuses says so below.
    (void)connection->SendRegistrationMessage(&registration);
    if (connection->WasRefused()) {
        // It closes the link; nothing is asked on it. The destructor must not run under the mutex
        // (it waits for the link's shutdown thread, which may be waiting for it): retired.
        m_Retired.push_back(std::move(connection));
        m_HasFailed = true;
        m_Refused = true;
        m_LastFailure = std::chrono::steady_clock::now();
        return nullptr;
    }
    // Cleared only after the refusal check, so a link that connects but is turned away still
    // counts as a failure.
    m_HasFailed = false;
    m_Refused = false;
    m_Connection = connection;
    return connection;
}

// Reports the outcome of the latest attempt. It stays true throughout the pause, so requests made
// in that time still get the refused status.
bool DirectDaemonCom::IsRefused() const {
    std::lock_guard lock(m_ConnectionMutex);
    return m_Refused;
}

// Sends one message and returns its answer, or null when there was none. A refusal comes back as a
// made-up answer with the not-permitted status, so callers handle it through GetStatus like any
// error from the daemon.
std::unique_ptr<OrvaneDriverPlugInMessageResponse> DirectDaemonCom::request(OrvaneDriverPlugInMessage& message) {
    const auto refusal = [&] {
        return std::make_unique<OrvaneDriverPlugInMessageResponse>(int(kOVAudioErrorUserNotPermitted), &message, 0,
                                                                   nullptr);
    };
    std::shared_ptr<ClientBiDirLocalSocketConnection> connection = GetConnection();
    if (!connection) return IsRefused() ? refusal() : nullptr;
    // Sent without the connection mutex. The local shared pointer keeps the link alive even if
    // CloseConnection runs meanwhile.
    std::unique_ptr<OrvaneDriverPlugInMessageResponse> answer = connection->SendRequest(&message);
    // The daemon closed the link in the middle: this user may no longer control the units.
    if (!answer && connection->WasRefused()) return refusal();
    return answer;
}

// In a message, 0 stands for the object this connection belongs to. Other ids are cut to their low
// half: 0x0000000500000007 is sent as 7.
UInt32 DirectDaemonCom::messageObjectID(UInt64 id) const {
    return id == m_ObjectID ? 0 : static_cast<UInt32>(id & 0xFFFFFFFFull);
}

// Asks only for the size of the daemon's list of 4-byte ids, so 12 bytes mean three devices. Zero
// entries are counted too, so FillInDevicesConnected may deliver fewer. A failed request gives 0,
// just as an empty list does.
int DirectDaemonCom::NumberOfDevicesConnected() {
    OrvaneDriverPlugInGetPropertyInfoMessage info(m_RegistrationID, kbREvantPropertySubDeviceIDList, 0, false, 0);
    auto answer = request(info);
    if (!answer || answer->GetStatus() != 0 || answer->GetDataSize() < sizeof(OrvanePropertyTransportInfo)) return 0;
    OrvanePropertyTransportInfo reply;
    // Copied out rather than read through a cast pointer, since the reply's bytes need not be
    // aligned for the structure.
    std::memcpy(&reply, answer->GetData(), sizeof reply);
    return int(reply.mDataSize / 4);
}

// Widens the daemon's 4-byte ids to the 8-byte ids of the framework and returns how many were
// written. When the request fails the buffer is left untouched.
int DirectDaemonCom::FillInDevicesConnected(UInt64* buffer, UInt32 sizeInBytes) {
    if (!buffer) return 0;
    // A buffer of 24 bytes has room for three ids, so the daemon is asked for 12 bytes. A
    // remainder below 8 bytes is ignored.
    const UInt32 room = sizeInBytes / 8;
    OrvaneDriverPlugInMessageGetProperty get(m_RegistrationID, kbREvantPropertySubDeviceIDList, 0, false, room * 4,
                                             nullptr, 0, 0);
    auto answer = request(get);
    if (!answer || answer->GetStatus() != 0) return 0;
    // The count follows the actual reply but is capped at the room, so a longer answer cannot run
    // past the buffer.
    const UInt32 count = std::min(answer->GetDataSize() / 4, room);
    const auto* ids = static_cast<const unsigned char*>(answer->GetData());
    UInt32 written = 0;
    for (UInt32 i = 0; i < count; ++i) {
        UInt32 v;
        std::memcpy(&v, ids + i * 4, 4);
        if (v == 0) continue;  // no device
        // The high word marks the id as one made here; the low word is the daemon's own number,
        // which the device constructor later takes back out.
        buffer[written++] = (kOVDirectComHighWord << 32) | v;
    }
    // Entries after the last id are cleared. The reply 5, 0, 9 with room for four gives two ids
    // followed by two zeros.
    std::fill(buffer + written, buffer + room, UInt64(0));
    return int(written);
}

void DirectDaemonCom::TriggerPropertyListener(OrvaneDriverPlugInPropertyChangeMessage* message) {
    if (!message || !m_CallbackCounter) return;
    // Counts this callback as running until the function returns; the destructor's delete of the
    // counter waits for that.
    lockedCounterWrapper inProgress(&m_CallbackCounter);
    TriggerPropertyListener(message->GetSelector(), message->IsInput(), int(message->GetChannel()));
}

// Posts the notice and notes it in m_Changes. It returns without waiting for the listeners, which
// run later on the main queue.
void DirectDaemonCom::TriggerPropertyListener(UInt32 selector, bool isInput, int channel) {
    const PropChangeParam param{selector, UInt32(channel), isInput};
    {
        // Raised before the block is posted. Otherwise a fast main queue could lower the count
        // first and make it negative for a moment.
        std::lock_guard lock(m_Pending->lock);
        ++m_Pending->count;
    }
    // The block owns what it needs: it may run after this object is gone.
    const UInt64 id = m_ObjectID;
    std::shared_ptr<Pending> pending = m_Pending;
    zarn::MainQueue::post([id, param, pending] { processPropertyChange(id, param, pending); });
    std::lock_guard lock(m_ChangesMutex);
    // Keeps one entry for each selector, channel and direction, with the latest change last: after
    // A, B, A the list holds B, A.
    m_Changes.remove_if([&](const PropChangeParam& p) {
        return p.selector == param.selector && p.channel == param.channel && p.isInput == param.isInput;
    });
    m_Changes.push_back(param);
}

// Runs on the main queue, with no use of the object that posted it. It rebuilds the address from
// the notice, so any change not flagged as input is reported under the output scope. An object id
// of 0 is delivered as the system object.
void DirectDaemonCom::processPropertyChange(UInt64 objectID, PropChangeParam param, const std::shared_ptr<Pending>& pending) {
    AudioObjectPropertyAddress address{param.selector,
                                       param.isInput ? UInt32(kAudioObjectPropertyScopeInput) : UInt32(kAudioObjectPropertyScopeOutput),
                                       param.channel};
    // The child list is refreshed before the listeners are called, so a listener that reads it
    // finds the new objects.
    if (objectID == kAudioObjectSystemObject && param.selector == kAudioObjectPropertyOwnedObjects)
        // A list that cannot be read now is read again on the next change.
        (void)OVAudioSystemObject::instance()->updateChildren(true);
    // A listener's status is its own; the notice is delivered either way.
    (void)OVAudioObjectListener::Call(objectID == 0 ? UInt64(kAudioObjectSystemObject) : objectID, address);
    // Lowered only once the listeners have returned, so a count of 0 means that posted notices
    // have been handled as well as taken from the queue. The lock is not held during the listener
    // call.
    std::lock_guard lock(pending->lock);
    --pending->count;
}

// Reached from the link's shutdown thread. Testing and retiring under one lock keeps GetConnection
// from swapping the link in between.
void DirectDaemonCom::ShutDownConnection() {
    std::lock_guard lock(m_ConnectionMutex);
    // A link that is still open is a newer one: the report of an old link came late.
    if (m_ShuttingDown || !m_Connection || !m_Connection->IsLinkClosed()) return;
    // Kept, not destroyed: its destructor joins this very thread. The next request (or this
    // object's destructor) destroys it on another thread.
    m_Retired.push_back(std::move(m_Connection));
}

// Returns a copy, oldest change first, which the caller can walk without the lock.
std::vector<PropChangeParam> DirectDaemonCom::RecentChanges() const {
    std::lock_guard lock(m_ChangesMutex);
    return {m_Changes.begin(), m_Changes.end()};
}

// Counts notices posted but not yet fully handled. The counter is shared with the blocks, so they
// can still lower it after this object is gone.
int DirectDaemonCom::PendingNotices() const {
    std::lock_guard lock(m_Pending->lock);
    return m_Pending->count;
}

// ---- property requests ---------------------------------------------------------------------------

Boolean DirectDaemonCom::HasProperty(UInt64, const AudioObjectPropertyAddress* address) {
    if (!address) return false;
    const UInt32 s = address->mSelector;
    if (isTransportSelector(s)) return true;
    // Properties whose size comes from the daemon count as present only with a link, so this
    // question may open one and wait for it. The others are decided from the catalogue alone.
    if (brevantUtilGetSizeInfoFromDaemon(s) && !GetConnection()) return false;
    return brevantUtilInbREvantAPI(s) && brevantUtilIsImplemented(s);
}

OSStatus DirectDaemonCom::IsPropertySettable(UInt64 id, const AudioObjectPropertyAddress* address,
                                             Boolean* outIsSettable) {
    if (!address) return kOVAudioErrorUnspecified;
    // The answer starts as false and changes only on a complete reply. A failed request therefore
    // reads as not settable, with status 0.
    if (outIsSettable) *outIsSettable = false;
    // Properties whose size is not asked of the daemon are reported as not settable, without a
    // request.
    if (!brevantUtilGetSizeInfoFromDaemon(address->mSelector)) return 0;
    OrvaneDriverPlugInGetPropertyInfoMessage info(m_RegistrationID, address->mSelector, address->mElement,
                                                  isInputScope(*address), messageObjectID(id));
    auto answer = request(info);
    if (answer && answer->GetStatus() == 0 && answer->GetDataSize() >= sizeof(OrvanePropertyTransportInfo)) {
        OrvanePropertyTransportInfo reply;
        std::memcpy(&reply, answer->GetData(), sizeof reply);
        if (outIsSettable) *outIsSettable = reply.mSettable != 0;
    }
    return 0;
}

OSStatus DirectDaemonCom::GetPropertyDataSize(UInt64 id, const AudioObjectPropertyAddress* address, UInt32,
                                              const void*, UInt32* outSize) {
    if (!address) return kOVAudioErrorUnspecified;
    const UInt32 s = address->mSelector;
    if (isTransportSelector(s)) {
        if (outSize) *outSize = sizeof(_OrvanePropertyTransport);
        return 0;
    }
    if (!brevantUtilGetSizeInfoFromDaemon(s)) return kOVAudioErrorUnknownProperty;
    OrvaneDriverPlugInGetPropertyInfoMessage info(m_RegistrationID, s, address->mElement, isInputScope(*address),
                                                  messageObjectID(id));
    auto answer = request(info);
    if (!answer) return kOVAudioErrorUnspecified;
    if (answer->GetStatus() != 0) return OSStatus(answer->GetStatus());
    if (answer->GetDataSize() < sizeof(OrvanePropertyTransportInfo)) return kOVAudioErrorUnspecified;
    OrvanePropertyTransportInfo reply;
    std::memcpy(&reply, answer->GetData(), sizeof reply);
    // The request worked but the daemon does not have this property, which gets a status of its
    // own, apart from that of a failed exchange.
    if (reply.mExists == 0) return kOVAudioErrorUnsupported;
    // The daemon reports the size of its own data. For record and string properties the caller
    // needs the size of the holder instead: a 12-byte name is reported as the size of a
    // CFStringRef, 8 bytes on a 64-bit system.
    UInt32 size = reply.mDataSize;
    if (brevantPropertyUsesBrevantData(s))
        size = sizeof(_bREvantData);
    else if (brevantUtilIsCFStringProperty(s))
        size = sizeof(CFStringRef);
    if (outSize) *outSize = size;
    return 0;
}

// Unwraps the request in up to two steps before asking: first a transport record, then a two-part
// or translation record. Each step replaces the qualifier, the output pointer and its room, so
// outData may be input as well as output, and the answer lands in the innermost buffer.
OSStatus DirectDaemonCom::GetPropertyData(UInt64 id, const AudioObjectPropertyAddress* address, UInt32,
                                          const void*, UInt32* ioSize, void* outData) {
    if (!address) return kOVAudioErrorBadObject;
    if (!ioSize || !outData) return kOVAudioErrorBadSize;

    // What is asked: the address itself, or the one a sub-object's transport record carries.
    AudioObjectPropertyAddress a = *address;
    UInt32 objectID = messageObjectID(id);
    const void* askQualifier = nullptr;
    UInt32 askQualifierSize = 0;
    void* answerOut = outData;
    UInt32 answerRoom = *ioSize;
    if (a.mSelector == kbREvantPrivateProperty_PropertyTransportInfo ||
        a.mSelector == kbREvantPrivateProperty_PropertyTransport) {
        if (*ioSize < sizeof(_OrvanePropertyTransport)) return kOVAudioErrorBadSize;
        _OrvanePropertyTransport record;
        std::memcpy(&record, outData, sizeof record);
        // This variant asks about the property named in the record and not for its value. The
        // information goes to the record's data pointer, provided its size is exactly that of the
        // information structure.
        if (a.mSelector == kbREvantPrivateProperty_PropertyTransportInfo) {
            const AudioObjectPropertyAddress& r = record.mAddress;
            OrvaneDriverPlugInGetPropertyInfoMessage info(m_RegistrationID, r.mSelector, r.mElement, isInputScope(r),
                                                          record.mSubObjectID);
            auto answer = request(info);
            if (!answer) return kOVAudioErrorUnspecified;
            if (answer->GetStatus() != 0) return OSStatus(answer->GetStatus());
            if (record.mDataSize == sizeof(OrvanePropertyTransportInfo) && record.mData &&
                answer->GetDataSize() >= sizeof(OrvanePropertyTransportInfo))
                std::memcpy(record.mData, answer->GetData(), sizeof(OrvanePropertyTransportInfo));
            return 0;
        }
        // From here on the inner request replaces the outer one, and the code below treats it like
        // a direct call.
        a = record.mAddress;
        objectID = record.mSubObjectID;
        askQualifier = record.mQualifierData;
        // A null qualifier forces its size to 0, so the message never announces bytes that are not
        // there.
        askQualifierSize = record.mQualifierData ? record.mQualifierDataSize : 0;
        answerOut = record.mData;
        answerRoom = record.mDataSize;
    }

    // A two-part or value-translation record names the real input and output: the daemon gets the
    // input as qualifier and the room of the output, and the answer goes into that output (also
    // when the record came inside a transport record).
    const UInt32 s = a.mSelector;
    if (brevantPropertyUsesBrevantData(s)) {
        // The size must match exactly, and is checked before any pointer in the record is read.
        if (answerRoom != sizeof(_bREvantData) || !answerOut) return kOVAudioErrorBadSize;
        const auto* record = static_cast<const _bREvantData*>(answerOut);
        askQualifier = record->mInput;
        askQualifierSize = record->mInput ? record->mInputSize : 0;
        answerOut = record->mData;
        answerRoom = record->mDataSize;
    } else if (brevantUtilUsesAudioValueTranslation(s)) {
        if (answerRoom != sizeof(AudioValueTranslation) || !answerOut) return kOVAudioErrorBadSize;
        const auto* translation = static_cast<const AudioValueTranslation*>(answerOut);
        // With a 4-byte input and a 64-byte output, the daemon gets 4 bytes of qualifier and is
        // told of 64 bytes of room.
        askQualifier = translation->mInputData;
        askQualifierSize = translation->mInputData ? translation->mInputDataSize : 0;
        answerOut = translation->mOutputData;
        answerRoom = translation->mOutputDataSize;
    }
    OrvaneDriverPlugInMessageGetProperty get(m_RegistrationID, s, a.mElement, isInputScope(a), answerRoom, askQualifier,
                                             askQualifierSize, objectID);
    auto answer = request(get);
    if (!answer) return kOVAudioErrorUnspecified;
    if (answer->GetStatus() != 0) return OSStatus(answer->GetStatus());
    // The reply is checked against the innermost room, not against the caller's ioSize.
    return StoreAnswer(s, *answer, answerOut, answerRoom);
}

// Reduces each form of value to one or two byte blocks and returns the daemon's status. A
// transport record is opened first, so a string or record inside it is encoded like one set
// directly.
OSStatus DirectDaemonCom::SetPropertyData(UInt64 id, const AudioObjectPropertyAddress* address, UInt32, const void*,
                                          UInt32 dataSize, const void* data) {
    if (!address) return kOVAudioErrorUnspecified;
    AudioObjectPropertyAddress a = *address;
    UInt32 objectID = messageObjectID(id);
    if (a.mSelector == kbREvantPrivateProperty_PropertyTransport) {
        // A sub-object's set: its value is encoded below as any other value of its selector.
        if (dataSize < sizeof(_OrvanePropertyTransport) || !data) return kOVAudioErrorBadSize;
        _OrvanePropertyTransport record;
        std::memcpy(&record, data, sizeof record);
        a = record.mAddress;
        objectID = record.mSubObjectID;
        data = record.mData;
        dataSize = record.mData ? record.mDataSize : 0;
    }

    const UInt32 s = a.mSelector;
    const void* input = data;
    UInt32 inputSize = dataSize;
    const void* second = nullptr;
    UInt32 secondSize = 0;
    // Declared out here because input points into it until the request has been sent.
    std::string text;
    if (brevantUtilUsesAudioValueTranslation(s)) {
        if (dataSize != sizeof(AudioValueTranslation) || !data) return kOVAudioErrorBadSize;
        const auto* translation = static_cast<const AudioValueTranslation*>(data);
        input = translation->mInputData;
        inputSize = translation->mInputData ? translation->mInputDataSize : 0;
        second = translation->mOutputData;
        secondSize = translation->mOutputData ? translation->mOutputDataSize : 0;
    } else if (brevantUtilIsCFStringProperty(s)) {
        if (dataSize != sizeof(CFStringRef) || !data) return kOVAudioErrorBadSize;
        CFStringRef string;
        std::memcpy(&string, data, sizeof string);
        // The maximum size leaves out the terminator, hence the added 1. A result of kCFNotFound,
        // which is -1, gives 0 and is raised to 1, so the buffer is never empty.
        const CFIndex room = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), CFStringGetSystemEncoding()) + 1;
        text.assign(size_t(std::max<CFIndex>(room, 1)), '\0');
        if (!CFStringGetCString(string, text.data(), CFIndex(text.size()), CFStringGetSystemEncoding()))
            return kOVAudioErrorBadSize;
        input = text.c_str();
        // Sends the real length with its NUL, not the worst-case buffer: "Mic" goes out as 4
        // bytes.
        inputSize = UInt32(std::strlen(text.c_str()) + 1);
    } else if (brevantPropertyUsesBrevantData(s)) {
        if (dataSize != sizeof(_bREvantData) || !data) return kOVAudioErrorBadSize;
        const auto* record = static_cast<const _bREvantData*>(data);
        input = record->mInput;
        inputSize = record->mInput ? record->mInputSize : 0;
        // In a set both halves travel to the daemon, whereas a read sends only the input half and
        // uses the other as its output.
        second = record->mData;
        secondSize = record->mData ? record->mDataSize : 0;
    }
    // The message holds two blocks, and the second stays null with size 0 for plain values and
    // strings.
    OrvaneDriverPlugInMessageSetProperty set(m_RegistrationID, objectID, s, a.mElement, isInputScope(a), inputSize,
                                             const_cast<void*>(input), secondSize, const_cast<void*>(second));
    auto answer = request(set);
    if (!answer) return kOVAudioErrorUnspecified;
    return OSStatus(answer->GetStatus());
}
