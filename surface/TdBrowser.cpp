// TdBrowser.h.
#include "surface/TdBrowser.h"

#include "surface/TdControl.h"
#include "surface/TdDispatch.h"
#include "surface/TdFactory.h"
#include "surface/TdLists.h"
#include "surface/TdNode.h"

namespace NTandel {

using fwd::PtrOut;
using fwd::StrIn;
using fwd::StrOut;

namespace {

// These names are references, not copies: whatever state a slot keeps stays in the shared table,
// and binding them at start-up reads nothing from the tables. Each method below uses a slot from
// the table of its own class.
auto& B = dispatch::gTdBrowserDispatchTable;
auto& CB = dispatch::gTdControlBrowserDispatchTable;
auto& DJ = dispatch::gTdControlDualJoystickBrowserDispatchTable;
auto& KB = dispatch::gTdControlKnobCellArrayBrowserDispatchTable;
auto& MB = dispatch::gTdControlMultiMeterBrowserDispatchTable;
auto& SB = dispatch::gTdControlSwitchBrowserDispatchTable;
auto& NB = dispatch::gTdNodeBrowserDispatchTable;
auto& PCB = dispatch::gTdPrimitiveControlBrowserDispatchTable;
auto& PB = dispatch::gTdProcessorBrowserDispatchTable;

// A browser result (client, handle, kind): the known wrapper, or one built for the handle.
TdBrowser* browserFrom(void* client, void* handle, tBROWSTYPE kind) {
    // The client pointer wins, and handle and kind are then not looked at. A cast from void*
    // adjusts nothing, so the pointer must have gone in as the address of the wrapper's TdBrowser
    // part.
    if (client) return static_cast<TdBrowser*>(client);
    // Kind matters only here, where a wrapper has to be built. With client and handle both null
    // the result is null, so a call that delivered nothing produces no wrapper.
    return handle ? BuildBrowserWrapper(kind, handle) : nullptr;
}

// A single browser result: written only when the entry resolved.
template <class X, typename Slot, typename... A>
tERR oneBrowser(X*& out, Slot& slot, A&&... a) {
    // err holds kTdUnresolved in advance, so there is a failing status to return even if Resolve
    // writes none. The return below comes before any write to out: with the entry missing, the
    // caller's pointer keeps its old value.
    tERR err = kTdUnresolved;
    if (!slot.Resolve(&err)) return err;
    // The three results start as null, null and 0 and follow the caller's arguments. For GetChild
    // the entry receives m_handle, index, &client, &handle, &kind in that order, so a slot used
    // with this template must end in these three outputs.
    void* client = nullptr;
    void* handle = nullptr;
    tBROWSTYPE kind = 0;
    const tERR status = Forward(slot, std::forward<A>(a)..., &client, &handle, &kind);
    // Written whatever the status: if a failing call left client and handle null, out becomes null
    // instead of keeping its former value. The downcast is not checked, so the caller's X has to
    // fit the kind the entry reports.
    out = static_cast<X*>(browserFrom(client, handle, kind));
    return status;
}

// Names and values arrive as two parallel lists, which FillBindings joins into out. That happens
// on status 0 alone; a missing entry or a failing status leaves the vector as it was.
template <typename Slot>
tERR attributeList(Slot& slot, void* handle, std::vector<tOneAttributeBinding*>& out, bool flag) {
    if (!Resolves(slot)) return kTdUnresolved;
    TdDynVector<void*> names, values;
    const tERR status = Forward(slot, handle, names.Body(), values.Body(), flag);
    // Both lists are taken before the status is tested, so strings that a failing call had already
    // delivered are taken as well. Moving this line under the test would leave them behind as raw
    // pointers in the buffers.
    const TakenStrings nameTexts(names), valueTexts(values);
    if (status == kTdOK) FillBindings(nameTexts, valueTexts, out);
    return status;
}

// Page numbers are plain values, so no wrappers are involved. Once the entry has been called, out
// is replaced even on a failing status: a failure that leaves the buffer empty gives an empty
// vector. Only a missing entry leaves out alone.
template <typename Slot>
tERR pages(Slot& slot, void* handle, std::vector<unsigned>& out) {
    tERR err = kTdUnresolved;
    if (!slot.Resolve(&err)) return err;
    TdDynVector<unsigned> v;
    const tERR status = Forward(slot, handle, v.Body());
    out = v.ToVector();
    return status;
}

// The seven parallel buffers of a control-entry list: client wrappers, three numbers, flag words,
// handles, kinds.
struct EntryBuffers {
    // Row i of the list is element i of each buffer: clients[2], first[2] and handles[2] describe
    // the same control. The flags travel as unsigned words here, while the single-row call in
    // controlEntry uses one byte.
    TdDynVector<void*> clients;
    TdDynVector<unsigned> first, second, third, flags;
    TdDynVector<void*> handles;
    TdDynVector<tBROWSTYPE> kinds;
};

// countByHandles selects the buffer whose length gives the number of entries: TdControlBrowser
// passes false and counts the clients, TdProcessorBrowser passes true and counts the handles. The
// other buffers are read with the same index, so they are expected to be equally long.
template <typename Slot>
tERR controlEntries(Slot& slot, void* handle, std::vector<OneTdControlBrowserEntryW>& out, bool countByHandles) {
    if (!Resolves(slot)) return kTdUnresolved;
    EntryBuffers b;
    const tERR status = Forward(slot, handle, b.clients.Body(), b.first.Body(), b.second.Body(), b.third.Body(),
                                b.flags.Body(), b.handles.Body(), b.kinds.Body());
    // Leaves before out is cleared, so a failing call keeps the caller's former list.
    if (status != kTdOK) return status;
    const uint32_t count = countByHandles ? b.handles.Count() : b.clients.Count();
    out.clear();
    // After the clear, resize creates fresh entries, so no pointer or number from an earlier call
    // survives. The browsers the old entries pointed to are not destroyed by this, as the entries
    // hold plain pointers.
    out.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        OneTdControlBrowserEntryW& e = out[i];
        // Chosen row by row: clients {w0, null} with handles {h0, h1} give w0 itself and a new
        // wrapper for h1. If both are null the browser is null, but the row stays and keeps its
        // numbers.
        e.browser = static_cast<TdControlBrowser*>(browserFrom(b.clients.At(i), b.handles.At(i), b.kinds.At(i)));
        e.first = b.first.At(i);
        e.second = b.second.At(i);
        e.third = b.third.At(i);
        // Only the word 1 counts as true; a 2 would read as false.
        e.flag = b.flags.At(i) == 1;
    }
    return status;
}

// Single-row counterpart of controlEntries, shared by the lookups by control type and by layout
// name. A layout name is an int32_t that converts to tCTL on its way in, so key is just a number
// here and the slot decides how it is understood.
template <typename Slot>
tERR controlEntry(Slot& slot, void* handle, tCTL key, OneTdControlBrowserEntryW& out) {
    if (!Resolves(slot)) return kTdUnresolved;
    void* client = nullptr;
    void* object = nullptr;
    uint32_t n[3] = {};
    uint8_t flag = 0;
    tBROWSTYPE kind = 0;
    const tERR status = Forward(slot, handle, key, &client, &n[0], &n[1], &n[2], &flag, &object, &kind);
    // The status is not tested before out is written: a call that fails without delivering
    // anything resets the entry to a null browser, zeros and false. Only a missing entry leaves
    // out untouched.
    out.browser = static_cast<TdControlBrowser*>(browserFrom(client, object, kind));
    out.first = n[0], out.second = n[1], out.third = n[2];
    out.flag = flag == 1;
    return status;
}

// The entry returns handles only, without client pointers or kinds. A wrapper that already exists
// therefore cannot be recognised, and each successful call builds a new set. The caller supplies
// the kind and must pair it with X, as kBrowserSurface with TdSurfaceBrowser.
template <class X, typename Slot>
tERR newBrowsers(Slot& slot, void* handle, tBROWSTYPE kind, std::vector<X*>& out) {
    if (!Resolves(slot)) return kTdUnresolved;
    TdDynVector<void*> handles;
    const tERR status = Forward(slot, handle, handles.Body());
    if (status != kTdOK) return status;
    out.clear();
    // Slots start as null and only non-null handles are wrapped, so positions match the library's
    // list: handles {h0, null, h2} become {w0, nullptr, w2}.
    out.resize(handles.Count(), nullptr);
    for (uint32_t i = 0; i < handles.Count(); ++i)
        if (void* h = handles.At(i)) out[i] = static_cast<X*>(BuildBrowserWrapper(kind, h));
    return status;
}

}  // namespace

// ---- TdBrowser -----------------------------------------------------------------------------------

tERR TdBrowser::GetAttribute(const tTdString& name, tTdString& value, bool a, bool b) {
    // The GetAttribute overloads differ in key type and result type, and each has its own slot, so
    // the argument types alone decide which entry is asked. The flags a and b are passed on
    // without being read.
    return Forward(B.TdBrowserGetAttributeStringString, m_handle, StrIn(name), StrOut(value), a, b);
}
tERR TdBrowser::GetAttribute(const tTdString& name, int& value, bool a, bool b) {
    return Forward(B.TdBrowserGetAttributeStringInt32V21, m_handle, StrIn(name), &value, a, b);
}
tERR TdBrowser::GetAttribute(unsigned int id, tTdString& value, bool a, bool b) {
    return Forward(B.TdBrowserGetAttributeUint32String, m_handle, id, StrOut(value), a, b);
}
tERR TdBrowser::GetAttribute(unsigned int id, int& value, bool a, bool b) {
    return Forward(B.TdBrowserGetAttributeUint32Int32V21, m_handle, id, &value, a, b);
}
tERR TdBrowser::GetAttribute(tATRIBID id, tTdString& value, bool a, bool b) {
    return Forward(B.TdBrowserGetAttributeAtribIDStringV21, m_handle, id, StrOut(value), a, b);
}
tERR TdBrowser::GetAllAttributes2(std::vector<tOneAttributeBinding*>& out, bool flag) {
    return attributeList(B.TdBrowserGetAllAttributes2, m_handle, out, flag);
}
tERR TdBrowser::GetAllPrimitiveAttributesInStringForm(std::vector<tOneAttributeBinding*>& out, bool flag) {
    return attributeList(B.TdBrowserGetAllPrimitiveAttributesInStringForm, m_handle, out, flag);
}
tERR TdBrowser::GetSimpleFriendlyName(tTdString& name) {
    return Forward(B.TdBrowserGetSimpleFriendlyName, m_handle, StrOut(name));
}
tERR TdBrowser::GetPersistenceID(tTdString& id) { return Forward(B.TdBrowserGetPersistenceID, m_handle, StrOut(id)); }
tERR TdBrowser::RefreshBaseAttributes() { return Forward(B.TdBrowserRefreshBaseAttributes, m_handle); }
// ForwardOr turns a missing entry into kTdOK, so kTdOK does not prove that the setting reached the
// library.
tERR TdBrowser::SetIsDirectToNodeConnection(bool direct) {
    return ForwardOr(kTdOK, B.TdBrowserSetIsDirectToNodeConnection, m_handle, direct);
}
// Works on a raw handle, so it needs no TdBrowser object. It returns nothing, which means the
// caller cannot learn whether the entry was there.
void TdBrowser::SetClientWrapper(void* handle, void* wrapper) { CallVoid(B.TdBrowserSetClientWrapper, handle, wrapper); }

void TdBrowser::Destroy(TdBrowser* browser) {
    if (!browser) return;
    tERR err = kTdUnresolved;
    // The handle is read from the wrapper, so this call must come before the delete. If the slot
    // does not resolve, the library step is skipped and the wrapper is still deleted; err is not
    // passed on.
    if (auto* f = B.TdBrowserDestroy.Resolve(&err)) f(browser->m_handle);
    // The virtual destructor makes this right for derived browsers too. Other copies of the
    // pointer, for example in an entry list filled earlier, dangle from here on.
    delete browser;
}

// ---- Control browsers -----------------------------------------------------------------------------

tERR TdControlBrowser::GetControlType(tCTL& type) { return Forward(CB.TdControlBrowserGetControlTypeV21, m_handle, &type); }
// A null browser is not rejected here: it is passed on as a null handle, and the status is
// whatever the call answers.
tERR TdControlBrowser::AssignTo(const TdControlBrowser* browser) {
    return Forward(CB.TdControlBrowserAssignToControlBrowser, m_handle, browser ? browser->GetHandle() : nullptr);
}
tERR TdControlBrowser::AssignTo(const TdControl* control) {
    return Forward(CB.TdControlBrowserAssignToControl, m_handle, HandleOf(control));
}
tERR TdControlBrowser::SyncPrimitiveControl(unsigned int index) {
    return ForwardOr(kTdOK, CB.TdControlBrowserSyncPrimitiveControl, m_handle, index);
}
tERR TdControlBrowser::SyncControl() { return ForwardOr(kTdOK, CB.TdControlBrowserSyncControl, m_handle); }
tERR TdControlBrowser::RefreshFromRemote() { return Forward(CB.TdControlBrowserRefreshFromRemote, m_handle); }
// The entry has a single pointer output with no handle or kind beside it, so oneBrowser is not
// used and no wrapper is built here. GetChild of the knob-cell array browser is the variant that
// can build one.
tERR TdControlBrowser::GetChildKnobCellArray(TdControlKnobCellArrayBrowser*& child) {
    return Forward(CB.TdControlBrowserGetChildKnobCellArray, m_handle, PtrOut<TdControlKnobCellArrayBrowser>(child));
}
tERR TdControlBrowser::GetHasChild(bool& has) { return Forward(CB.TdControlBrowserGetHasChildV21, m_handle, &has); }
tERR TdControlBrowser::GetPeerKnobCell(TdControlBrowser*& peer, unsigned int& id) {
    return Forward(CB.TdControlBrowserGetPeerKnobCellV21, m_handle, PtrOut<TdControlBrowser>(peer), &id);
}
// The outputs are handed straight to the entry and are not preset here. A caller that wants
// defined values after a failure has to initialise them, as with the other plain getters.
tERR TdControlBrowser::GetIsPeer(bool& peer, unsigned int& id) {
    return Forward(CB.TdControlBrowserGetIsPeerV21, m_handle, &peer, &id);
}
tERR TdControlBrowser::GetHasPeer(bool& has, unsigned int& id) {
    return Forward(CB.TdControlBrowserGetHasPeerV21, m_handle, &has, &id);
}
tERR TdControlBrowser::GetAssignedMemberControlID(unsigned int& id) {
    return Forward(CB.TdControlBrowserGetAssignedMemberControlIDV21, m_handle, &id);
}
tERR TdControlBrowser::GetContainedControlCount(int& count) {
    return Forward(CB.TdControlBrowserGetContainedControlCountV21, m_handle, &count);
}
tERR TdControlBrowser::GetContainedPrimitiveControlCount(int& count) {
    return Forward(CB.TdControlBrowserGetContainedPrimitiveControlCountV21, m_handle, &count);
}
tERR TdControlBrowser::GetAttributeForContainedPrimitive(int index, tATRIBID id, int& value) {
    return Forward(CB.TdControlBrowserGetAttributeForContainedPrimitiveAtribIDInt32V21, m_handle, index, id, &value);
}
tERR TdControlBrowser::GetAttributeForContainedPrimitive(int index, tATRIBID id, tTdString& value) {
    return Forward(CB.TdControlBrowserGetAttributeForContainedPrimitiveAtribIDStringV21, m_handle, index, id,
                   StrOut(value));
}
tERR TdControlBrowser::GetAttributeForContainedPrimitive(int index, tTdString name, int& value) {
    return Forward(CB.TdControlBrowserGetAttributeForContainedPrimitiveStringInt32V21, m_handle, index, StrIn(name),
                   &value);
}
tERR TdControlBrowser::GetAttributeForContainedPrimitive(int index, tTdString name, tTdString& value) {
    return Forward(CB.TdControlBrowserGetAttributeForContainedPrimitiveStringString, m_handle, index, StrIn(name),
                   StrOut(value));
}

// Eleven parallel buffers are filled: one of names, six of numbers, four of flag words. Their
// order in the call fixes the result: n[0] to n[5] become numbers[0] to numbers[5], f[0] to f[3]
// become flags[0] to flags[3].
tERR TdControlBrowser::GetInfoForAllContainedControls(std::vector<tOneTdControlInfo>& out) {
    if (!Resolves(CB.TdControlBrowserGetInfoForAllContainedControls)) return kTdUnresolved;
    TdDynVector<void*> names;
    TdDynVector<unsigned> n[6], f[4];
    const tERR status = Forward(CB.TdControlBrowserGetInfoForAllContainedControls, m_handle, names.Body(), n[0].Body(),
                                n[1].Body(), n[2].Body(), n[3].Body(), n[4].Body(), n[5].Body(), f[0].Body(),
                                f[1].Body(), f[2].Body(), f[3].Body());
    // Taken ahead of the status test for the same reason as in attributeList.
    const TakenStrings texts(names);
    if (status != kTdOK) return status;
    out.clear();
    // The first number buffer sets the row count; names, the other numbers and the flags are read
    // at the same index.
    out.resize(n[0].Count());
    for (uint32_t i = 0; i < n[0].Count(); ++i) {
        out[i].name = texts.At(i);
        for (int k = 0; k < 6; ++k) out[i].numbers[k] = n[k].At(i);
        for (int k = 0; k < 4; ++k) out[i].flags[k] = f[k].At(i) == 1;
    }
    return status;
}

// Passing false makes the client buffer set the length, so a control without a client wrapper
// still needs a null element there for its handle to be reached.
tERR TdControlBrowser::GetAllContainedControls(std::vector<OneTdControlBrowserEntryW>& out) {
    return controlEntries(CB.TdControlBrowserGetAllContainedControlsV21, m_handle, out, false);
}

// Has its own loop because a primitive's row differs from a control's: two numbers and a name,
// with no third number and no flag. The handles set the row count, and out is replaced on status 0
// only.
tERR TdControlBrowser::GetAllContainedPrimitiveControls(std::vector<OneTdPrimitiveControlBrowserEntryW>& out) {
    if (!Resolves(CB.TdControlBrowserGetAllContainedPrimitiveControlsV21)) return kTdUnresolved;
    TdDynVector<void*> clients, names, handles;
    TdDynVector<unsigned> first, second;
    TdDynVector<tBROWSTYPE> kinds;
    const tERR status = Forward(CB.TdControlBrowserGetAllContainedPrimitiveControlsV21, m_handle, clients.Body(),
                                first.Body(), second.Body(), names.Body(), handles.Body(), kinds.Body());
    const TakenStrings texts(names);
    if (status != kTdOK) return status;
    out.clear();
    out.resize(handles.Count());
    for (uint32_t i = 0; i < handles.Count(); ++i) {
        OneTdPrimitiveControlBrowserEntryW& e = out[i];
        e.browser = static_cast<TdPrimitiveControlBrowser*>(browserFrom(clients.At(i), handles.At(i), kinds.At(i)));
        e.first = first.At(i);
        e.second = second.At(i);
        e.name = texts.At(i);
    }
    return status;
}

tERR TdControlBrowser::GetOneContainedControl(int index, TdControlBrowser** out) {
    TdControlBrowser* ignored = nullptr;
    // When out is null, the local pointer gives oneBrowser something to write to, so the call is
    // still made and its status returned. Both operands are lvalues of one type, so the
    // conditional refers to the caller's own pointer, not to a copy.
    return oneBrowser(out ? *out : ignored, CB.TdControlBrowserGetOneContainedControl, m_handle, index);
}

tERR TdControlDualJoystickBrowser::GetJoystick1Used(bool& used) const {
    return Forward(DJ.TdControlDualJoystickBrowserGetJoystick1UsedV21, m_handle, &used);
}

tERR TdControlKnobCellArrayBrowser::GetKnobCellOrder(tKNOBCELLORDER& order) {
    return Forward(KB.TdControlKnobCellArrayBrowserGetKnobCellOrderV21, m_handle, &order);
}
tERR TdControlKnobCellArrayBrowser::AssignToPage(const TdControl* control, int page, tPageType type) {
    return Forward(KB.TdControlKnobCellArrayBrowserAssignToPage, m_handle, HandleOf(control), page, type);
}
// Uses the array table's slot and is not virtual: called through a TdControlBrowser pointer, the
// base method with its own slot runs instead, even on an array browser.
tERR TdControlKnobCellArrayBrowser::RefreshFromRemote() {
    return Forward(KB.TdControlKnobCellArrayBrowserRefreshFromRemote, m_handle);
}
tERR TdControlKnobCellArrayBrowser::GetPeerSubstituteSwitch(tKnobCellID& id) {
    return Forward(KB.TdControlKnobCellArrayBrowserGetPeerSubstituteSwitchV21, m_handle, &id);
}
tERR TdControlKnobCellArrayBrowser::AssignToTheseIDs(const TdControl* control, const std::vector<int>& ids) {
    return Forward(KB.TdControlKnobCellArrayBrowserAssignToTheseIDs, m_handle, HandleOf(control), fwd::VecIn<int>(ids));
}
tERR TdControlKnobCellArrayBrowser::AssignToTheseIndices(const TdControl* control, const std::vector<int>& indices) {
    return Forward(KB.TdControlKnobCellArrayBrowserAssignToTheseIndices, m_handle, HandleOf(control),
                   fwd::VecIn<int>(indices));
}
// &engaged goes in after index and before the three result pointers that oneBrowser adds. The
// entry writes it directly, so it keeps its old value when the entry is missing.
tERR TdControlKnobCellArrayBrowser::EngageChildIfOneExists(unsigned int index, bool& engaged,
                                                           TdControlKnobCellArrayBrowser*& child) {
    return oneBrowser(child, KB.TdControlKnobCellArrayBrowserEngageChildIfOneExistsV21, m_handle, index, &engaged);
}
tERR TdControlKnobCellArrayBrowser::GetChild(unsigned int index, TdControlKnobCellArrayBrowser*& child) {
    return oneBrowser(child, KB.TdControlKnobCellArrayBrowserGetChild, m_handle, index);
}
tERR TdControlKnobCellArrayBrowser::GetPeerKnobCell(unsigned int index, TdControlBrowser*& peer) {
    return oneBrowser(peer, KB.TdControlKnobCellArrayBrowserGetPeerKnobCell, m_handle, index);
}
tERR TdControlKnobCellArrayBrowser::GetConfigPages(std::vector<unsigned int>& out) {
    return pages(KB.TdControlKnobCellArrayBrowserGetConfigPages, m_handle, out);
}
tERR TdControlKnobCellArrayBrowser::GetPages(std::vector<unsigned int>& out) {
    return pages(KB.TdControlKnobCellArrayBrowserGetPages, m_handle, out);
}

tERR TdControlMultiMeterBrowser::GetMasterMeterType(tMETERTYPE& type) const {
    return Forward(MB.TdControlMultiMeterBrowserGetMasterMeterTypeV21, m_handle, &type);
}

tERR TdControlSwitchBrowser::GetSwitchMode(tSWITCH& mode) const {
    return Forward(SB.TdControlSwitchBrowserGetSwitchModeV21, m_handle, &mode);
}

// ---- Node, primitive, processor browsers ----------------------------------------------------------

tERR TdNodeBrowser::GetContainedProcessorCount(int& count) {
    return Forward(NB.TdNodeBrowserGetContainedProcessorCountV21, m_handle, &count);
}
tERR TdNodeBrowser::GetContainedSurfaceCount(int& count) {
    return Forward(NB.TdNodeBrowserGetContainedSurfaceCountV21, m_handle, &count);
}
tERR TdNodeBrowser::GetNetworkObject(void*& object) {
    return Forward(NB.TdNodeBrowserGetNetworkObjectV21, m_handle, PtrOut<void>(object));
}
tERR TdNodeBrowser::GetSurfaceDataPayloadFromRemoteNode(void*& data, unsigned int& size, unsigned int kind) {
    return Forward(NB.TdNodeBrowserGetSurfaceDataPayloadFromRemoteNodeV21, m_handle, &data, &size, kind);
}
tERR TdNodeBrowser::SendSurfaceDataPayloadToRemoteNode(const void* data, unsigned int size, unsigned int kind) {
    // The const_cast only fits the pointer to the slot's parameter type; nothing in this method
    // writes through it.
    return Forward(NB.TdNodeBrowserSendSurfaceDataPayloadToRemoteNode, m_handle, const_cast<void*>(data), size, kind);
}
tERR TdNodeBrowser::AttachToNode(const TdNode& node, const char* a, const char* b) {
    return Forward(NB.TdNodeBrowserAttachToNode, m_handle, node.GetHandle(), StrIn(a), StrIn(b));
}
tERR TdNodeBrowser::AttachToNodeAndGetAppset(const TdNode& node, const char* a, const char* b, const tTdString& appset) {
    return Forward(NB.TdNodeBrowserAttachToNodeAndGetAppset, m_handle, node.GetHandle(), StrIn(a), StrIn(b),
                   StrIn(appset));
}
tERR TdNodeBrowser::UnassignAnythingAssignedToThisNode(const tTdString& name) {
    return Forward(NB.TdNodeBrowserUnassignAnythingAssignedToThisNodeString, m_handle, StrIn(name));
}
tERR TdNodeBrowser::GetOneContainedSurface(int index, TdSurfaceBrowser** out) {
    TdSurfaceBrowser* ignored = nullptr;
    return oneBrowser(out ? *out : ignored, NB.TdNodeBrowserGetOneContainedSurface, m_handle, index);
}
tERR TdNodeBrowser::GetOneContainedProcessor(int index, TdProcessorBrowser** out) {
    TdProcessorBrowser* ignored = nullptr;
    return oneBrowser(out ? *out : ignored, NB.TdNodeBrowserGetOneContainedProcessor, m_handle, index);
}
// Each successful call creates new wrappers, so the caller should end those of an earlier call
// with TdBrowser::Destroy before reusing the vector, which drops the old pointers.
tERR TdNodeBrowser::GetAllContainedSurfaces(std::vector<TdSurfaceBrowser*>& out) {
    return newBrowsers(NB.TdNodeBrowserGetAllContainedSurfaces, m_handle, kBrowserSurface, out);
}
tERR TdNodeBrowser::GetAllContainedProcessors(std::vector<TdProcessorBrowser*>& out) {
    return newBrowsers(NB.TdNodeBrowserGetAllContainedProcessors, m_handle, kBrowserProcessor, out);
}

tERR TdPrimitiveControlBrowser::GetPrimitiveControlType(tPRM& type) {
    return Forward(PCB.TdPrimitiveControlBrowserGetPrimitiveControlTypeV21, m_handle, &type);
}
tERR TdPrimitiveControlBrowser::AssignTo(const TdPrimitiveControl* primitive) {
    return Forward(PCB.TdPrimitiveControlBrowserAssignToPrimitiveControl, m_handle, HandleOf(primitive));
}

tERR TdProcessorBrowser::GetContainedControlCount(int& count) {
    return Forward(PB.TdProcessorBrowserGetContainedControlCountV21, m_handle, &count);
}
tERR TdProcessorBrowser::SyncProcessor() { return ForwardOr(kTdOK, PB.TdProcessorBrowserSyncProcessor, m_handle); }
tERR TdProcessorBrowser::AssignTo(const TdSurface& surface, unsigned int slot) {
    return Forward(PB.TdProcessorBrowserAssignToSurface, m_handle, surface.GetHandle(), slot);
}
tERR TdProcessorBrowser::GetContainedControlByControlType(tCTL type, OneTdControlBrowserEntryW& out) {
    return controlEntry(PB.TdProcessorBrowserGetContainedControlByControlTypeV21, m_handle, type, out);
}
tERR TdProcessorBrowser::GetContainedControlByLayoutName(TdLayoutChannel::tNAM name, OneTdControlBrowserEntryW& out) {
    return controlEntry(PB.TdProcessorBrowserGetContainedControlByLayoutNameV21, m_handle, name, out);
}
tERR TdProcessorBrowser::GetOneContainedControl(int index, TdControlBrowser** out) {
    TdControlBrowser* ignored = nullptr;
    return oneBrowser(out ? *out : ignored, PB.TdProcessorBrowserGetOneContainedControl, m_handle, index);
}
// Passing true makes the handle buffer set the length, unlike the list of the same name in
// TdControlBrowser.
tERR TdProcessorBrowser::GetAllContainedControls(std::vector<OneTdControlBrowserEntryW>& out) {
    return controlEntries(PB.TdProcessorBrowserGetAllContainedControlsV21, m_handle, out, true);
}

}  // namespace NTandel
