// TdProcessor.h.
#include "surface/TdProcessor.h"

#include "surface/TdBrowser.h"
#include "surface/TdCallbackGate.h"
#include "surface/TdCallbackRecords.h"
#include "surface/TdDispatch.h"
#include "surface/TdFactory.h"
#include "surface/TdLists.h"
#include "surface/TdNode.h"

namespace NTandel {

using fwd::PtrOut;
using fwd::StrIn;

namespace {
// Forwards processor calls to the library through a table of entry points and carries the
// library's callbacks back into the C++ object. Outgoing methods pass m_handle plus raw pointers,
// strings or handles, and return the status they get. Incoming calls arrive at four free
// functions, which enter the callback gate, use the record's tag to choose a C++ struct, and call
// the matching On... method on the client. The constructor connects the two directions by giving
// the library this object's address, registering the four functions and then opening the gate; the
// destructor closes the gate before the library object goes.
auto& T = dispatch::gTdProcessorDispatchTable;
}

// Passes this as the client pointer, and the trampolines cast their client argument straight back
// to TdProcessor, so the address must be that of the TdProcessor part. If no handle comes back,
// nothing is registered and the gate stays unopened. Otherwise the gate opens last, after all four
// registrations.
TdProcessor::TdProcessor() {
    m_handle = Call<void*>(nullptr, T.TdProcessorConstructor, static_cast<void*>(this));
    if (!m_handle) return;
    RegisterOnConfirmValueCallback(clientProcessorCallOnConfirmValueCallback);
    RegisterOnPrimitiveCallback(clientProcessorCallOnPrimitiveCallback);
    RegisterOnControlCallback(clientProcessorCallOnControlCallback);
    RegisterOnProcessorCallback(clientProcessorCallOnProcessorCallback);
    TdCallbackGate::Open(this);
}

// The order matters: the gate is closed first, while the library object still exists, and only
// then is that object destroyed. A null handle, left by a failed construction, skips the library
// call.
TdProcessor::~TdProcessor() {
    DetachCallbacks();
    if (m_handle) Forward(T.TdProcessorDestructor, m_handle);
    m_handle = nullptr;
}

// When ~TdProcessor calls this, the subclass part of the object is already gone. A subclass whose
// handlers use its own members therefore has to detach in its own destructor, and Close then runs
// a second time from here.
void TdProcessor::DetachCallbacks() { TdCallbackGate::Close(this); }

// The function goes to the library as it is. The gate and the record decoding live inside the
// trampolines, so a different function registered here gets neither of them and sees the raw
// arguments.
tERR TdProcessor::RegisterOnConfirmValueCallback(TdConfirmValueCallbackFn fn) {
    return Forward(T.TdProcessorRegisterOnConfirmValueCallbackV21, m_handle, fn);
}
tERR TdProcessor::RegisterOnPrimitiveCallback(TdPrimitiveCallbackFn fn) {
    return Forward(T.TdProcessorRegisterOnPrimitiveCallbackV21, m_handle, fn);
}
tERR TdProcessor::RegisterOnControlCallback(TdControlCallbackFn fn) {
    return Forward(T.TdProcessorRegisterOnControlCallbackV21, m_handle, fn);
}
tERR TdProcessor::RegisterOnProcessorCallback(TdProcessorCallbackFn fn) {
    return Forward(T.TdProcessorRegisterOnProcessorCallbackV21, m_handle, fn);
}

// The library receives the address of the caller's result variable. Nothing is preset here, so
// after a call that doesn't write it the old content remains; check the status before reading it.
tERR TdProcessor::TdProcessorCommand(unsigned command, unsigned a, unsigned b, unsigned& result, void* data1,
                                     void* data2) {
    return Forward(T.TdProcessorTdProcessorCommandV21, m_handle, command, a, b, &result, data1, data2);
}

tERR TdProcessor::Thaw() { return Forward(T.TdProcessorThaw, m_handle); }
tERR TdProcessor::Refresh() { return Forward(T.TdProcessorRefresh, m_handle); }
tERR TdProcessor::Freeze() { return Forward(T.TdProcessorFreeze, m_handle); }

tERR TdProcessor::GetSurfaceIsVisible(bool& visible) {
    return Forward(T.TdProcessorGetSurfaceIsVisibleV21, m_handle, &visible);
}

tERR TdProcessor::AssignTo(const TdSurfaceBrowser& surface) {
    return Forward(T.TdProcessorAssignToSurfaceBrowser, m_handle, surface.GetHandle());
}

tERR TdProcessor::AssignTo(const tTdString& name) { return Forward(T.TdProcessorAssignToString, m_handle, StrIn(name)); }

// A null parent is allowed: the output then goes to the local variable instead. Both branches of
// the conditional are lvalues of the same type, so PtrOut is bound to the caller's own pointer and
// not to a copy.
tERR TdProcessor::GetParent(TdNode** parent) {
    TdNode* ignored = nullptr;
    return Forward(T.TdProcessorGetParentNode, m_handle, PtrOut<TdNode>(parent ? *parent : ignored));
}

tERR TdProcessor::GetParent(TdProcessor** parent) {
    TdProcessor* ignored = nullptr;
    return Forward(T.TdProcessorGetParentProcessor, m_handle, PtrOut<TdProcessor>(parent ? *parent : ignored));
}

tERR TdProcessor::AddProcessor(TdProcessor& processor) {
    return Forward(T.TdProcessorAddProcessor, m_handle, processor.GetHandle());
}

tERR TdProcessor::AddControl(TdControl& control) { return Forward(T.TdProcessorAddControl, m_handle, control.GetHandle()); }

tERR TdProcessor::RemoveControl(TdControl& control) {
    return Forward(T.TdProcessorRemoveControl, m_handle, control.GetHandle());
}

// Prefers the client object the library already knows for this browser and builds a wrapper from
// kind and handle only when there is none. With neither a client nor a handle, the caller gets
// null.
tERR TdProcessor::GetTdProcessorBrowser(TdProcessorBrowser** browser) {
    void* client = nullptr;
    void* handle = nullptr;
    tBROWSTYPE kind = 0;
    tERR err = kTdUnresolved;
    // Checked up front so that a missing entry returns its error before anything is written,
    // leaving *browser as it was. Past this point *browser is assigned whatever the status, so it
    // can be null.
    if (!T.TdProcessorGetTdProcessorBrowser.Resolve(&err)) return err;
    const tERR status = Forward(T.TdProcessorGetTdProcessorBrowser, m_handle, &client, &handle, &kind);
    if (!client && handle) client = BuildBrowserWrapper(kind, handle);
    // The void pointer is taken as a TdBrowser first and only then cast down. Casting directly to
    // TdProcessorBrowser would give a wrong address if the two types did not start at the same
    // place.
    if (browser) *browser = static_cast<TdProcessorBrowser*>(static_cast<TdBrowser*>(client));
    return status;
}

tERR TdProcessor::SetUserVisibleName(const tTdString& name) {
    return Forward(T.TdProcessorSetUserVisibleName, m_handle, StrIn(name));
}

tERR TdProcessor::SetSimpleFriendlyName(const tTdString& name) {
    return Forward(T.TdProcessorSetSimpleFriendlyName, m_handle, StrIn(name));
}

tERR TdProcessor::SetPersistenceID(const tTdString& id) {
    return Forward(T.TdProcessorSetPersistenceID, m_handle, StrIn(id));
}

tERR TdProcessor::SetLabel(const tTdString& text4, const tTdString& text8, const tTdString& textLong) {
    return Forward(T.TdProcessorSetLabel, m_handle, StrIn(text4), StrIn(text8), StrIn(textLong));
}

// The library fills two lists, client objects and library handles, and FillClientList turns them
// into wrapper pointers. The caller's vector is touched only on kTdOK, so after a failure it still
// holds its earlier content.
tERR TdProcessor::GetContainedProcessors(std::vector<TdProcessor*>& out) {
    TdDynVector<void*> clients, handles;
    const tERR status = Forward(T.TdProcessorGetContainedProcessors, m_handle, clients.Body(), handles.Body());
    if (status == kTdOK) FillClientList(clients, handles, out);
    return status;
}

tERR TdProcessor::GetContainedControls(std::vector<TdControl*>& out) {
    TdDynVector<void*> clients, handles;
    const tERR status = Forward(T.TdProcessorGetContainedControls, m_handle, clients.Body(), handles.Body());
    if (status == kTdOK) FillClientList(clients, handles, out);
    return status;
}

tERR TdProcessor::GetAssignedTo(std::vector<TdSurfaceBrowser>&) { return kTdNotProvided; }

// ---- Trampolines ----------------------------------------------------------------------------------

void clientProcessorCallOnConfirmValueCallback(void* client, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                               void* primitive, uint16_t* value) {
    // Without a client there is nobody to ask, so *value keeps what the library put there.
    if (!client) return;
    TdCallbackGate::Enter(client, [&] {
        // The value travels both ways through a local copy: with *value at 12, a handler that
        // changes its argument to 10 leaves 10 in *value. If the pointer is null, the handler sees
        // 0 and the write-back is skipped.
        unsigned short local = value ? *value : 0;
        static_cast<TdProcessor*>(client)->OnConfirmValueCallback(a, b, c, d, static_cast<TdPrimitiveControl*>(primitive),
                                                                  local);
        if (value) *value = local;
    });
}

void clientProcessorCallOnPrimitiveCallback(void* client, int32_t event, uint32_t a, uint32_t b, uint32_t c,
                                            uint32_t d, void* clientPrimitive, void* libraryPrimitive, int32_t kind,
                                            uint32_t valueIndex, void* record) {
    if (!client) return;
    TdCallbackGate::Enter(client, [&] {
        auto* primitive = static_cast<TdPrimitiveControl*>(clientPrimitive);
        // The library may know a primitive that has no client object yet; a wrapper of the given
        // kind is then created around its handle. When both pointers are null, the handler
        // receives a null primitive.
        if (!primitive && libraryPrimitive) CreatePrimitiveWrapper(kind, libraryPrimitive, primitive);
        auto* processor = static_cast<TdProcessor*>(client);
        // Keeps the low 16 bits, the width of a table index: 65538 would become 2.
        const uint16_t index = uint16_t(valueIndex);
        // The tag decides which struct the handler's last argument points to. In the decoded cases
        // that struct is a local of the case block, so a handler must copy what it wants to keep
        // beyond the call.
        switch (const uint32_t tag = RecordTag(record)) {
            case kTagNone:
                processor->OnPrimitiveCallback(event, a, b, c, d, primitive, index, nullptr);
                break;
            case kTagAttributeChange: {
                AttributeChangeData data;
                UnwrapCallbackData(record, data, kWrapVersion2, kBorrow);
                processor->OnPrimitiveCallback(event, a, b, c, d, primitive, index, &data);
                break;
            }
            // The one case in this function that writes back: the handler may edit data, and the
            // wrap after the call copies the result into the record. Dropping that step would lose
            // the handler's changes.
            case kTagAlgorithmicChange: {
                tAlgorithmicDataChange data;
                UnwrapCallbackData(record, data, kWrapVersion2, kBorrow);
                processor->OnPrimitiveCallback(event, a, b, c, d, primitive, index, &data);
                // The library takes the new heap bodies over.
                WrapCallbackData(record, data, kWrapVersion2, kHandOver);
                break;
            }
            case kTagGraphEvent: {
                tGraphEventData data;
                UnwrapCallbackData(record, data, kWrapVersion2);
                processor->OnPrimitiveCallback(event, a, b, c, d, primitive, index, &data);
                break;
            }
            // Trackball and wheel records are unwrapped as kWrapVersion1, while the other decoded
            // cases here use kWrapVersion2. The version goes with the record type, so don't copy
            // it blindly when adding a case.
            case kTagTrackball: {
                tTrackballChangeData data;
                UnwrapCallbackData(record, data, kWrapVersion1);
                processor->OnPrimitiveCallback(event, a, b, c, d, primitive, index, &data);
                break;
            }
            case kTagWheel: {
                tWheelChangeData data;
                UnwrapCallbackData(record, data, kWrapVersion1);
                processor->OnPrimitiveCallback(event, a, b, c, d, primitive, index, &data);
                break;
            }
            case kTagPayload: {
                tPayloadData data;
                UnwrapCallbackData(record, data, kWrapVersion2);
                processor->OnPrimitiveCallback(event, a, b, c, d, primitive, index, &data);
                break;
            }
            default:
                (void)tag;
                // For a tag without a case, the handler gets the record's own cell value turned
                // into a pointer, not the address of a decoded struct, so it must not treat the
                // argument as one of the types above.
                processor->OnPrimitiveCallback(event, a, b, c, d, primitive, index,
                                               reinterpret_cast<void*>(uintptr_t(RecordCell(record, 8))));
        }
    });
}

void clientProcessorCallOnControlCallback(void* client, int32_t event, uint32_t a, uint32_t b, uint32_t c,
                                          void* control, void* record) {
    if (!client) return;
    TdCallbackGate::Enter(client, [&] {
        auto* processor = static_cast<TdProcessor*>(client);
        // No wrapper is built for controls, unlike in the primitive callback, so a null control
        // reaches the handler as null.
        auto* ctl = static_cast<TdControl*>(control);
        switch (RecordTag(record)) {
            case kTagNone:
                processor->OnControlCallback(event, a, b, c, ctl, nullptr);
                break;
            case kTagAttributeChange: {
                AttributeChangeData data;
                UnwrapCallbackData(record, data, kWrapVersion2, kBorrow);
                processor->OnControlCallback(event, a, b, c, ctl, &data);
                break;
            }
            case kTagControlEvent: {
                ControlEventData data;
                UnwrapCallbackData(record, data, kWrapVersion2);
                processor->OnControlCallback(event, a, b, c, ctl, &data);
                break;
            }
            case kTagEngageChild: {
                tEngageChildStatus data;
                UnwrapCallbackData(record, data, kWrapVersion2);
                processor->OnControlCallback(event, a, b, c, ctl, &data);
                // Has to follow the handler, since it carries the handler's answer back into the
                // record. The other decoded control cases are one-way: changes made to their data
                // end with the block.
                WrapCallbackData(record, data, kWrapVersion2);
                break;
            }
            case kTagPayload: {
                tPayloadData data;
                UnwrapCallbackData(record, data, kWrapVersion2);
                processor->OnControlCallback(event, a, b, c, ctl, &data);
                break;
            }
            default:
                processor->OnControlCallback(event, a, b, c, ctl, reinterpret_cast<void*>(uintptr_t(RecordCell(record, 8))));
        }
    });
}

void clientProcessorCallOnProcessorCallback(void* client, int32_t event, uint32_t a, void* record) {
    if (!client) return;
    TdCallbackGate::Enter(client, [&] {
        auto* processor = static_cast<TdProcessor*>(client);
        // Only attribute changes are decoded at processor level. Any other tag except kTagNone,
        // including ones the control and primitive callbacks decode, takes the default branch and
        // arrives as a raw cell value.
        switch (RecordTag(record)) {
            case kTagNone:
                processor->OnProcessorCallback(event, a, nullptr);
                break;
            case kTagAttributeChange: {
                AttributeChangeData data;
                UnwrapCallbackData(record, data, kWrapVersion2, kBorrow);
                processor->OnProcessorCallback(event, a, &data);
                break;
            }
            default:
                processor->OnProcessorCallback(event, a, reinterpret_cast<void*>(uintptr_t(RecordCell(record, 8))));
        }
    });
}

}  // namespace NTandel
