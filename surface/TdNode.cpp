// TdNode.h.
#include "surface/TdNode.h"

#include "surface/TdCallbackGate.h"
#include "surface/TdControl.h"
#include "surface/TdDispatch.h"
#include "surface/TdFactory.h"
#include "surface/TdGroup.h"
#include "surface/TdLists.h"
#include "surface/TdProcessor.h"

#include <cstdio>

namespace NTandel {

using fwd::StrIn;
using fwd::StrOut;

namespace {
// The node's entry points in the library; each method below names the slot it calls through.
auto& T = dispatch::gTdNodeDispatchTable;
}

// Hands `this` to the library as the client pointer; the same pointer comes back as `client` in
// clientNodeCallOnCallback. If the library gives no handle, the constructor stops: no callback is
// registered and the gate stays shut.
TdNode::TdNode() {
    m_handle = Call<void*>(nullptr, T.TdNodeConstructor, static_cast<void*>(this));
    if (!m_handle) return;
    RegisterOnCallback(clientNodeCallOnCallback);
    // Opened last, when the handle is set and the trampoline registered. An event that arrives
    // before this line finds no open gate for the node and is dropped.
    TdCallbackGate::Open(this);
}

// The order matters: the gate closes first, so that no event enters the object while the library
// node is being destroyed. A derived class has already called DetachCallbacks by then, so closing
// has to work a second time.
TdNode::~TdNode() {
    DetachCallbacks();
    if (m_handle) Forward(T.TdNodeDestructor, m_handle);
    // The TdCommon destructor still runs after this body and must not find the handle of a
    // destroyed node.
    m_handle = nullptr;
}

// Ignores the event and leaves `result` alone, so the trampoline hands back the value the library
// sent.
void TdNode::OnCallback(tEVT, void*, void*, void*, int&) {}

// A derived class has to call this itself because its members are gone, and its OnCallback
// override is out of reach, by the time ~TdNode runs.
void TdNode::DetachCallbacks() { TdCallbackGate::Close(this); }

tERR TdNode::RegisterOnCallback(TdNodeCallbackFn fn) { return Forward(T.TdNodeRegisterOnCallbackV21, m_handle, fn); }
tERR TdNode::SetUserVisibleName(const tTdString& name) { return Forward(T.TdNodeSetUserVisibleName, m_handle, StrIn(name)); }
tERR TdNode::SetSimpleFriendlyName(const tTdString& name) {
    return Forward(T.TdNodeSetSimpleFriendlyName, m_handle, StrIn(name));
}
tERR TdNode::SetPersistenceID(const tTdString& id) { return Forward(T.TdNodeSetPersistenceID, m_handle, StrIn(id)); }
tERR TdNode::SetProjectPersistenceIDString(const tTdString& id) {
    return Forward(T.TdNodeSetProjectPersistenceIDString, m_handle, StrIn(id));
}
tERR TdNode::GetProjectPersistenceIDString(tTdString& id) {
    return Forward(T.TdNodeGetProjectPersistenceIDString, m_handle, StrOut(id));
}

// A null half of the surface ID becomes an empty string before the conversion to wide text:
// {"abc", nullptr} is sent as "abc" and "".
tERR TdNode::SetAppsetForSurface(const tSurfaceID& surface, const tTdString& path) {
    return Forward(T.TdNodeSetAppsetForSurface, m_handle, StrIn(surface.first ? surface.first : ""),
                   StrIn(surface.second ? surface.second : ""), StrIn(path));
}

// Only the handle goes to the library; the node keeps no list of its own, and
// GetContainedProcessors asks the library each time.
tERR TdNode::RegisterProcessor(TdProcessor& p) { return Forward(T.TdNodeRegisterProcessor, m_handle, p.GetHandle()); }
tERR TdNode::UnregisterProcessor(TdProcessor& p) { return Forward(T.TdNodeUnregisterProcessor, m_handle, p.GetHandle()); }
tERR TdNode::UnregisterAllProcessors() { return Forward(T.TdNodeUnregisterAllProcessors, m_handle); }
tERR TdNode::RegisterSurface(TdSurface& s) { return Forward(T.TdNodeRegisterSurface, m_handle, s.GetHandle()); }
tERR TdNode::UnregisterSurface(TdSurface& s) { return Forward(T.TdNodeUnregisterSurface, m_handle, s.GetHandle()); }
tERR TdNode::UnregisterAllSurfaces() { return Forward(T.TdNodeUnregisterAllSurfaces, m_handle); }

// The library fills two parallel lists. `out` is replaced only on kTdOK and keeps its old content
// otherwise. An entry is null where the library recorded no client pointer, so check each one
// before use.
tERR TdNode::GetContainedProcessors(std::vector<TdProcessor*>& out) {
    TdDynVector<void*> clients, handles;
    const tERR status = Forward(T.TdNodeGetContainedProcessors, m_handle, clients.Body(), handles.Body());
    if (status == kTdOK) FillClientList(clients, handles, out);
    return status;
}

tERR TdNode::GetContainedSurfaces(std::vector<TdSurface*>& out) {
    TdDynVector<void*> clients, handles;
    const tERR status = Forward(T.TdNodeGetContainedSurfaces, m_handle, clients.Body(), handles.Body());
    if (status == kTdOK) FillClientList(clients, handles, out);
    return status;
}

// With the entry missing, *out is not touched. Once the entry resolves, *out is written whatever
// the status, possibly with null, so check both the status and the pointer.
tERR TdNode::GetRelationshipManager(TdRelationshipManager** out) {
    tERR err = kTdUnresolved;
    if (!T.TdNodeGetRelationshipManager.Resolve(&err)) return err;
    void* client = nullptr;
    void* handle = nullptr;
    const tERR status = Forward(T.TdNodeGetRelationshipManager, m_handle, &client, &handle);
    // A handle without a client pointer means that no wrapper is recorded yet, so one is built
    // here and returned through `client`.
    if (!client && handle) CreateRelationshipManagerWrapper(handle, client);
    if (out) *out = static_cast<TdRelationshipManager*>(client);
    return status;
}

// No frozen state is kept on this side; NodeIsFrozen asks the library.
tERR TdNode::Freeze() { return Forward(T.TdNodeFreeze, m_handle); }
tERR TdNode::Thaw() { return Forward(T.TdNodeThaw, m_handle); }
tERR TdNode::Refresh() { return Forward(T.TdNodeRefresh, m_handle); }
tERR TdNode::SyncNode() { return Forward(T.TdNodeSyncNode, m_handle); }
tERR TdNode::NodeIsFrozen(bool& frozen) { return Forward(T.TdNodeNodeIsFrozen, m_handle, &frozen); }
tERR TdNode::SurfaceDataHasChanged() { return Forward(T.TdNodeSurfaceDataHasChanged, m_handle); }
tERR TdNode::GetSupportDynamicChangeWhileAssigned(bool& support) {
    return Forward(T.TdNodeGetSupportDynamicChangeWhileAssigned, m_handle, &support);
}
tERR TdNode::SetSupportDynamicChangeWhileAssigned(bool support) {
    return Forward(T.TdNodeSetSupportDynamicChangeWhileAssigned, m_handle, support);
}
tERR TdNode::BatchKnobMapSetRelatedChanges(bool batch) {
    return Forward(T.TdNodeBatchKnobMapSetRelatedChanges, m_handle, batch);
}
tERR TdNode::SetMeterInfo(tMeterType type, float a, float b, float c) {
    return Forward(T.TdNodeSetMeterInfo, m_handle, type, a, b, c);
}
tERR TdNode::GetMeterInfo(tMeterType type, float& a, float& b, float& c) {
    return Forward(T.TdNodeGetMeterInfo, m_handle, type, &a, &b, &c);
}

// A null meter becomes a null handle and is not skipped, so the handles keep the positions of
// `meters`.
tERR TdNode::SetFormatForMultipleMeters(const std::vector<TdCommon*>& meters, unsigned format,
                                        const std::vector<unsigned>& values) {
    const TdDynVector<void*> handles = HandleVector(meters);
    return Forward(T.TdNodeSetFormatForMultipleMeters, m_handle, handles.Body(), format, fwd::VecIn<unsigned>(values));
}

// Both lists go in one call, the shown objects first. They have the same type, so swapping them
// compiles and reverses the effect.
tERR TdNode::ChangeVisibility(const std::vector<TdCommon*>& shown, const std::vector<TdCommon*>& hidden) {
    const TdDynVector<void*> a = HandleVector(shown), b = HandleVector(hidden);
    return Forward(T.TdNodeChangeVisibility, m_handle, a.Body(), b.Body());
}

// Hands out the library's own staging buffers, not copies; BatchedMeterUnlock is the closing call.
// With the entry missing, both vectors stay as they were; otherwise they are refilled whatever the
// status.
tERR TdNode::BatchedMeterLockAndGetStagingBuffers(std::vector<unsigned*>& values, std::vector<unsigned char*>& flags) {
    tERR err = kTdUnresolved;
    if (!T.TdNodeBatchedMeterLockAndGetStagingBuffers.Resolve(&err)) return err;
    TdDynVector<void*> v, f;
    const tERR status = Forward(T.TdNodeBatchedMeterLockAndGetStagingBuffers, m_handle, v.Body(), f.Body());
    values.clear();
    flags.clear();
    // Each list is walked by its own count, so nothing here relies on the two being equally long.
    for (uint32_t i = 0; i < v.Count(); ++i) values.push_back(static_cast<unsigned*>(v.At(i)));
    for (uint32_t i = 0; i < f.Count(); ++i) flags.push_back(static_cast<unsigned char*>(f.At(i)));
    return status;
}

tERR TdNode::BatchedMeterUnlock() { return Forward(T.TdNodeBatchedMeterUnlock, m_handle); }

// Either display may be null; HandleOf then gives a null handle.
tERR TdNode::SetControlsForBatchedTimecodes(TdControlTextDisplay* first, TdControlTextDisplay* second) {
    return Forward(T.TdNodeSetControlsForBatchedTimecodes, m_handle, HandleOf(first), HandleOf(second));
}

tERR TdNode::SendDataToSurfaceNode(void* data, unsigned size, unsigned kind) {
    return Forward(T.TdNodeSendDataToSurfaceNode, m_handle, data, size, kind);
}

// The library sets both the pointer and the size. Nothing is copied or freed here.
tERR TdNode::RequestDataFromSurfaceNode(void*& data, unsigned& size, unsigned kind) {
    return Forward(T.TdNodeRequestDataFromSurfaceNodeV21, m_handle, &data, &size, kind);
}

namespace {

// One knob-map set from the library's answer: the known wrapper, or one built for the handle.
void knobMapSetFrom(void* client, void* handle, TdSharedPtr<TdKnobMapSet>& out) {
    // Three cases: a recorded wrapper is used as it is, a bare handle gets a new wrapper, and with
    // neither `out` becomes null, so no earlier set is left in it.
    if (!client && handle)
        CreateClientWrapper(handle, out);
    else
        out.set(static_cast<TdKnobMapSet*>(client));
}

// Shared by create and get, whose entries take the same arguments and differ only in the slot.
// `out` is untouched if the slot does not resolve; after the call it is set whatever the status.
template <typename Slot>
tERR oneKnobMapSet(Slot& slot, void* self, const tTdString& a, const tTdString& b, TdSharedPtr<TdKnobMapSet>& out) {
    tERR err = kTdUnresolved;
    if (!slot.Resolve(&err)) return err;
    void* client = nullptr;
    void* handle = nullptr;
    const tERR status = Forward(slot, self, StrIn(a), StrIn(b), &client, &handle);
    knobMapSetFrom(client, handle, out);
    return status;
}

// The string lists: string bodies the wrapper takes over.
template <typename Slot, typename... A>
tERR stringList(std::vector<tTdString>& out, Slot& slot, A&&... a) {
    // Checked before anything else so that `out` keeps its content when the entry is missing.
    tERR err = kTdUnresolved;
    if (!slot.Resolve(&err)) return err;
    TdDynVector<void*> bodies;
    const tERR status = Forward(slot, std::forward<A>(a)..., bodies.Body());
    // Built before anyone looks at the status, because the bodies are ours once the call returns;
    // this frees them on failure too.
    const TakenStrings texts(bodies);
    out = texts.Texts();
    return status;
}

}  // namespace

tERR TdNode::CreateKnobMapSet(const tTdString& a, const tTdString& b, TdSharedPtr<TdKnobMapSet>& out) {
    return oneKnobMapSet(T.TdNodeCreateKnobMapSet, m_handle, a, b, out);
}

tERR TdNode::GetKnobMapSet(const tTdString& a, const tTdString& b, TdSharedPtr<TdKnobMapSet>& out) {
    return oneKnobMapSet(T.TdNodeGetKnobMapSet, m_handle, a, b, out);
}

// Follows the rule of knobMapSetFrom for each entry, with the handle list giving the count. `out`
// is cleared only after the entry has resolved.
tERR TdNode::GetKnobMapSets(const tTdString& a, std::vector<TdSharedPtr<TdKnobMapSet>>& out) {
    tERR err = kTdUnresolved;
    if (!T.TdNodeGetKnobMapSets.Resolve(&err)) return err;
    TdDynVector<void*> clients, handles;
    const tERR status = Forward(T.TdNodeGetKnobMapSets, m_handle, StrIn(a), clients.Body(), handles.Body());
    out.clear();
    const uint32_t count = handles.Count();
    for (uint32_t i = 0; i < count; ++i) {
        void* client = clients.At(i);
        void* handle = handles.At(i);
        TdSharedPtr<TdKnobMapSet> one;
        if (!client && handle)
            CreateClientWrapper(handle, one);
        else {
            // The index counts from 0, so the last of three prints 2/3. Where long has 32 bits,
            // the casts cut a 64-bit pointer to its lower half, which affects only this print.
            std::printf("    GetKnobMapSetsHelper():  %lu/%d:  cli: 0x%lX, leg: 0x%lX\n", static_cast<unsigned long>(i),
                        int(count), static_cast<unsigned long>(reinterpret_cast<uintptr_t>(client)),
                        static_cast<unsigned long>(reinterpret_cast<uintptr_t>(handle)));
            one.set(static_cast<TdKnobMapSet*>(client));
        }
        // Null results are added too, so out[i] stays the library's entry i.
        out.push_back(one);
    }
    return status;
}

tERR TdNode::DestroyKnobMapSet(const tTdString& a, const tTdString& b) {
    return Forward(T.TdNodeDestroyKnobMapSet, m_handle, StrIn(a), StrIn(b));
}

tERR TdNode::GetKnobMapSetIDs(const tTdString& a, std::vector<tTdString>& out) {
    return stringList(out, T.TdNodeGetKnobMapSetIDs, m_handle, StrIn(a));
}

tERR TdNode::GetFunctionIDs(std::vector<tTdString>& out) { return stringList(out, T.TdNodeGetFunctionIDs, m_handle); }

// Commands 0 and 1 get a typed object in `data`, which has to be turned into what the library
// understands; `data2` is passed unchanged for every command.
tERR TdNode::TdNodeCommand(unsigned command, unsigned a, unsigned b, unsigned& result, void* data, void* data2) {
    if (command == 0) {
        if (!data) return kTdUnresolved;
        // The temporary StrIn lives until the end of this full expression, so the body that arg()
        // points to is valid during the call. Moving it into an earlier statement without a named
        // object would leave the pointer dangling.
        return Forward(T.TdNodeTdNodeCommandV21, m_handle, command, a, b, &result,
                       const_cast<TdBufferBody*>(StrIn(static_cast<const std::wstring*>(static_cast<tTdString*>(data))).arg()),
                       data2);
    }
    // `data` must hold a pointer that was a TdCommon* when it became void*. The cast back adjusts
    // nothing, so a pointer to a derived class whose TdCommon part lies at another address would
    // be misread.
    if (command == 1) {
        if (!data) return kTdUnresolved;
        return Forward(T.TdNodeTdNodeCommandV21, m_handle, command, a, b, &result,
                       static_cast<TdCommon*>(data)->GetHandle(), data2);
    }
    return Forward(T.TdNodeTdNodeCommandV21, m_handle, command, a, b, &result, data, data2);
}

// ---- Trampoline -----------------------------------------------------------------------------------

namespace {

// The typed data of one record, alive for the call.
struct NodeRecord {
    // One member for each kind that can be decoded; only the one matching the tag is filled.
    // OnCallback receives a pointer to it, so a handler must copy what it wants to keep.
    tTdString text;
    AttributeChangeData attribute;
    tPayloadData payload;
    tSurfaceID surface;
    KnobMapSetChange knobMapSet;
    std::vector<tVisibilityChangeData> visibility;
};

// The tag decides what data1 points to. For a tag not listed, the value travels in the pointer
// itself: a cell holding 5 arrives as the pointer value 5, to be cast back to an integer and never
// dereferenced.
void* decodeFirst(void* record, NodeRecord& r) {
    switch (RecordTag(record)) {
        case kTagNone: return nullptr;
        case kTagString: UnwrapCallbackData(record, r.text, kBorrow); return &r.text;
        case kTagAttributeChange: UnwrapCallbackData(record, r.attribute, kWrapVersion2, kBorrow); return &r.attribute;
        case kTagPayload: UnwrapCallbackData(record, r.payload, kWrapVersion2); return &r.payload;
        case kTagSurfaceID: UnwrapCallbackData(record, r.surface, kWrapVersion2); return &r.surface;
        case kTagKnobMapSetChange: UnwrapCallbackData(record, r.knobMapSet, kBorrow); return &r.knobMapSet;
        case kTagVisibility: UnwrapCallbackData(record, r.visibility, kBorrow); return &r.visibility;
        default: return reinterpret_cast<void*>(uintptr_t(RecordCell(record, 8)));
    }
}

// Only the visibility list is decoded here. Other tags, a string included, give the raw cell
// value, unlike in decodeFirst.
void* decodeSecond(void* record, NodeRecord& r) {
    switch (RecordTag(record)) {
        case kTagNone: return nullptr;
        case kTagVisibility: UnwrapCallbackData(record, r.visibility, kBorrow); return &r.visibility;
        default: return reinterpret_cast<void*>(uintptr_t(RecordCell(record, 8)));
    }
}

}  // namespace

// Runs on the library's thread. The work happens inside the gate, which skips it for a detached
// node.
void clientNodeCallOnCallback(void* client, int32_t event, void* record1, void* record2, void* record3,
                              int32_t* result) {
    if (!client) return;
    TdCallbackGate::Enter(client, [&] {
        // A null `result` is allowed: the handler then starts from 0 and its answer is discarded
        // below.
        int local = result ? *result : 0;
        // Two separate records, so that visibility lists in both arguments do not overwrite each
        // other.
        NodeRecord one, two;
        void* data1 = decodeFirst(record1, one);
        void* data2 = decodeSecond(record2, two);
        void* data3 = RecordTag(record3) == kTagNone ? nullptr : reinterpret_cast<void*>(uintptr_t(RecordCell(record3, 8)));
        // The exact reverse of the constructor's cast of a TdNode* to void*; the virtual call then
        // reaches the derived override.
        static_cast<TdNode*>(client)->OnCallback(event, data1, data2, data3, local);
        if (result) *result = local;
        // Must follow OnCallback: data1 pointed at one.payload, so changes made by the handler are
        // now in it and go back to the library. No other kind is written back.
        if (RecordTag(record1) == kTagPayload) WrapCallbackData(record1, one.payload, kWrapVersion1);
    });
}

}  // namespace NTandel
