// TdControl.h.
#include "surface/TdControl.h"

#include "surface/TdBrowser.h"
#include "surface/TdDispatch.h"
#include "surface/TdFactory.h"
#include "surface/TdLists.h"
#include "surface/TdNode.h"
#include "surface/TdProcessor.h"

namespace NTandel {

using fwd::PtrOut;
using fwd::StrIn;

namespace {

// Implements the control wrappers over the library's dispatch tables. A kind's constructor gives
// the library its own address as client pointer and keeps the handle that comes back, which later
// calls pass on. Results arrive as client pointers, handles or both, and the helper templates turn
// them into wrappers. Macros generate the members that the kinds share: single controls answer by
// primitive index, arrays by row and index, and calls that do not suit a kind return
// kTdNotApplicable. On destruction the primitive wrappers go before the library object, because
// they are listed through its handle.
auto& T = dispatch::gTdControlDispatchTable;

// A primitive result (client pointer, handle, kind): the known wrapper, or one built for the handle.
TdPrimitiveControl* primitiveFrom(void* client, void* handle, tPRM kind) {
    // An existing wrapper is preferred, so that one library primitive does not get a second one.
    // The cast from void* adjusts nothing, so the client pointer must have been stored as a
    // TdPrimitiveControl address.
    if (client) return static_cast<TdPrimitiveControl*>(client);
    TdPrimitiveControl* built = nullptr;
    // With neither client nor handle the result stays null, so callers must expect null even when
    // the status is good.
    if (handle) CreatePrimitiveWrapper(kind, handle, built);
    return built;
}

// GetPrimitive of every kind: out is written only when the entry was called.
template <typename Slot, typename... Index>
tERR getPrimitive(Slot& slot, void* handle, TdPrimitiveControl** out, Index... index) {
    // These start as null so that an entry which fails without writing them leads to a null result
    // and not to a stray pointer.
    void* client = nullptr;
    void* primitive = nullptr;
    tPRM kind = 0;
    tERR err = kTdUnresolved;
    // Returns before out is touched, so a missing entry leaves the caller's pointer as it was.
    if (!slot.Resolve(&err)) return err;
    // The index pack becomes one argument for single controls and two, row and then index, for
    // arrays.
    const tERR status = Forward(slot, handle, uint32_t(index)..., &client, &primitive, &kind);
    // Written whatever the status, so a failed call may replace the caller's pointer with null.
    if (out) *out = primitiveFrom(client, primitive, kind);
    return status;
}

template <typename Slot>
tERR getContainedPrimitives(Slot& slot, void* handle, std::vector<TdPrimitiveControl*>& out) {
    // Three parallel vectors: position i in each describes the same primitive.
    TdDynVector<void*> clients, handles;
    TdDynVector<tPRM> kinds;
    const tERR status = Forward(slot, handle, clients.Body(), handles.Body(), kinds.Body());
    // The list is cleared only after this test, so a failed call keeps the caller's old content.
    if (status != kTdOK) return status;
    out.clear();
    out.reserve(handles.Count());
    // One entry is added per handle, null ones included, which keeps positions in out equal to
    // positions in the library's list.
    for (uint32_t i = 0; i < handles.Count(); ++i) out.push_back(primitiveFrom(clients.At(i), handles.At(i), kinds.At(i)));
    return status;
}

template <typename Slot>
tERR getContainedControls(Slot& slot, void* handle, std::vector<TdControl*>& out) {
    // Controls come without a kind, so there is nothing here to build a wrapper from by kind; the
    // pairs go to FillClientList, and only after success.
    TdDynVector<void*> clients, handles;
    const tERR status = Forward(slot, handle, clients.Body(), handles.Body());
    if (status == kTdOK) FillClientList(clients, handles, out);
    return status;
}

}  // namespace

// The kinds call this from their destructors while m_handle is still set, since the listing needs
// it. For arrays the listing returns kTdNotApplicable, so nothing is deleted.
void TdControl::DestroyContainedPrimitives() {
    std::vector<TdPrimitiveControl*> primitives;
    if (GetContainedPrimitives(primitives) != kTdOK) return;
    // The listing may have just built wrappers for primitives that had none; these are deleted
    // here too. Null entries do no harm to delete.
    for (TdPrimitiveControl* p : primitives) delete p;
}

tERR TdControl::TdControlCommand(unsigned command, unsigned a, unsigned b, unsigned& result, void* data1,
                                 void* data2) {
    return Forward(T.TdControlTdControlCommandV21, m_handle, command, a, b, &result, data1, data2);
}

tERR TdControl::DisableStateChangeCallbacks(bool disable) {
    return Forward(T.TdControlDisableStateChangeCallbacks, m_handle, disable);
}

tERR TdControl::UnassignThisRemoteSurfaceControl() { return Forward(T.TdControlUnassignThisRemoteSurfaceControl, m_handle); }
tERR TdControl::Thaw() { return Forward(T.TdControlThaw, m_handle); }
tERR TdControl::Refresh() { return Forward(T.TdControlRefresh, m_handle); }
tERR TdControl::Freeze() { return Forward(T.TdControlFreeze, m_handle); }
tERR TdControl::GetIsArrayMember(bool& member) { return Forward(T.TdControlGetIsArrayMemberV21, m_handle, &member); }

tERR TdControl::GetChildKnobCellArray(TdControlKnobCellArray*& child) {
    return Forward(T.TdControlGetChildKnobCellArray, m_handle, PtrOut<TdControlKnobCellArray>(child));
}

tERR TdControl::GetHasChild(bool& has) { return Forward(T.TdControlGetHasChildV21, m_handle, &has); }

tERR TdControl::GetPeerKnobCell(TdControl*& peer, unsigned& id) {
    return Forward(T.TdControlGetPeerKnobCellV21, m_handle, PtrOut<TdControl>(peer), &id);
}

tERR TdControl::GetIsPeer(bool& peer, unsigned& id) { return Forward(T.TdControlGetIsPeerV21, m_handle, &peer, &id); }
tERR TdControl::GetHasPeer(bool& has, unsigned& id) { return Forward(T.TdControlGetHasPeerV21, m_handle, &has, &id); }
tERR TdControl::GetMemberControlId(unsigned& id) { return Forward(T.TdControlGetMemberControlIdV21, m_handle, &id); }
// Returns no status: false is also the answer when the entry is missing.
bool TdControl::IsControlArray() { return Call(false, T.TdControlIsControlArray, m_handle); }
tERR TdControl::GetControlType(tCTL& type) { return Forward(T.TdControlGetControlTypeV21, m_handle, &type); }

// A null surface is passed on as a null handle and is not rejected here.
tERR TdControl::SetParentSurface(TdSurface* surface) {
    return Forward(T.TdControlSetParentSurface, m_handle, HandleOf(surface));
}

tERR TdControl::SetParentProcessor(TdProcessor* processor) {
    return Forward(T.TdControlSetParentProcessor, m_handle, HandleOf(processor));
}

tERR TdControl::GetTdPControlBrowser(TdControlBrowser** browser) {
    // Stands in when the caller passes null, so the call is still made and its status returned. It
    // is declared outside the call expression because the library writes to it during the call.
    TdControlBrowser* ignored = nullptr;
    return Forward(T.TdControlGetTdPControlBrowser, m_handle, PtrOut<TdControlBrowser>(browser ? *browser : ignored));
}

tERR TdControl::AssignTo(const TdControlBrowser& browser) {
    return Forward(T.TdControlAssignToControlBrowser, m_handle, browser.GetHandle());
}

tERR TdControl::AssignTo(const TdControl& control) {
    return Forward(T.TdControlAssignToControl, m_handle, control.GetHandle());
}

// Takes a pointer, unlike the other text setters. The cast hands StrIn the pointer itself, so the
// text is not dereferenced here.
tERR TdControl::AssignTo(const tTdString* name) {
    return Forward(T.TdControlAssignToString, m_handle, StrIn(static_cast<const std::wstring*>(name)));
}

// The overload is chosen by the type of the out pointer alone, so a bare nullptr is ambiguous
// between processor and surface and needs a cast.
tERR TdControl::GetParent(TdProcessor** parent) {
    TdProcessor* ignored = nullptr;
    return Forward(T.TdControlGetParentProcessor, m_handle, PtrOut<TdProcessor>(parent ? *parent : ignored));
}

tERR TdControl::GetParent(TdSurface** parent) {
    TdSurface* ignored = nullptr;
    return Forward(T.TdControlGetParentSurface, m_handle, PtrOut<TdSurface>(parent ? *parent : ignored));
}

tERR TdControl::GetId(unsigned& id) { return Forward(T.TdControlGetIdV21, m_handle, &id); }
tERR TdControl::SetId(unsigned id) { return Forward(T.TdControlSetId, m_handle, id); }

tERR TdControl::SetUserVisibleName(const tTdString& name) {
    return Forward(T.TdControlSetUserVisibleName, m_handle, StrIn(name));
}

tERR TdControl::SetSimpleFriendlyName(const tTdString& name) {
    return Forward(T.TdControlSetSimpleFriendlyName, m_handle, StrIn(name));
}

tERR TdControl::SetPersistenceID(const tTdString& id) {
    return Forward(T.TdControlSetPersistenceID, m_handle, StrIn(id));
}

// ---- Kinds ---------------------------------------------------------------------------------------

#define TD_CONTROL_LIFE_IMPL(K, PRIMITIVES) \
    K::K() { \
        m_handle = Call<void*>(nullptr, dispatch::g##K##DispatchTable.K##Constructor, static_cast<void*>(this)); \
    } \
    K::~K() { \
        if (m_handle) { \
            DestroyContainedPrimitives(); \
            Forward(dispatch::g##K##DispatchTable.K##Destructor, m_handle); \
        } \
        m_handle = nullptr; \
    } \
    unsigned K::GetNumPrimitives() { return PRIMITIVES; } \
    tERR K::GetType(tCTL& type) { return Forward(dispatch::g##K##DispatchTable.K##GetTypeV21, m_handle, &type); }

// Generates a control without member controls. K is pasted into the table and slot names, so
// TdControlFader leads to gTdControlFaderDispatchTable.TdControlFaderGetPrimitiveV21, and a new
// kind needs a table and slots named to match. The row, member control and control list calls
// return kTdNotApplicable without reaching the library.
#define TD_SINGLE_CONTROL_IMPL(K, PRIMITIVES) \
    TD_CONTROL_LIFE_IMPL(K, PRIMITIVES) \
    tERR K::GetPrimitive(unsigned index, TdPrimitiveControl** out) { \
        return getPrimitive(dispatch::g##K##DispatchTable.K##GetPrimitiveV21, m_handle, out, index); \
    } \
    tERR K::GetContainedPrimitives(std::vector<TdPrimitiveControl*>& out) { \
        return getContainedPrimitives(dispatch::g##K##DispatchTable.K##GetContainedPrimitives, m_handle, out); \
    } \
    tERR K::GetPrimitive(unsigned, unsigned, TdPrimitiveControl**) { return kTdNotApplicable; } \
    tERR K::GetControl(unsigned, TdControl**) { return kTdNotApplicable; } \
    tERR K::GetContainedControls(std::vector<TdControl*>&) { return kTdNotApplicable; }

// The number is what GetNumPrimitives answers, 15 for the fader. It is a constant of the wrapper
// and is not compared with the list the library returns.
TD_SINGLE_CONTROL_IMPL(TdControlFader, 15)
TD_SINGLE_CONTROL_IMPL(TdControlKnob, 8)
TD_SINGLE_CONTROL_IMPL(TdControlKnobCell, 16)
TD_SINGLE_CONTROL_IMPL(TdControlMultiMeter, 26)
TD_SINGLE_CONTROL_IMPL(TdControlSwitch, 2)
TD_SINGLE_CONTROL_IMPL(TdControlTextDisplay, 1)

#define TD_ARRAY_CONTROL_IMPL(K, GETCONTROL) \
    TD_CONTROL_LIFE_IMPL(K, 0) \
    tERR K::GetPrimitive(unsigned, TdPrimitiveControl**) { return kTdNotApplicable; } \
    tERR K::GetContainedPrimitives(std::vector<TdPrimitiveControl*>&) { return kTdNotApplicable; } \
    tERR K::GetPrimitive(unsigned row, unsigned index, TdPrimitiveControl** out) { \
        return getPrimitive(dispatch::g##K##DispatchTable.K##GetPrimitiveV21, m_handle, out, row, index); \
    } \
    tERR K::GetControl(unsigned index, TdControl** out) { \
        TdControl* ignored = nullptr; \
        return Forward(dispatch::g##K##DispatchTable.GETCONTROL, m_handle, index, PtrOut<TdControl>(out ? *out : ignored)); \
    } \
    tERR K::GetContainedControls(std::vector<TdControl*>& out) { \
        return getContainedControls(dispatch::g##K##DispatchTable.K##GetContainedControls, m_handle, out); \
    }

TD_ARRAY_CONTROL_IMPL(TdControlSwitchArray, TdControlSwitchArrayGetControl)
TD_ARRAY_CONTROL_IMPL(TdControlKnobCellArray, TdControlKnobCellArrayGetContainedControlByIndex)

// Knob cell.

namespace {
// Attribute numbers for the two plug-in flags, shared by setter and getter so that both reach the
// same attribute.
constexpr unsigned kShowPluginAttribute = 80;
constexpr unsigned kPluginIsShowingAttribute = 81;
auto& Cell = dispatch::gTdControlKnobCellDispatchTable;
auto& Meter = dispatch::gTdControlMultiMeterDispatchTable;
auto& Sw = dispatch::gTdControlSwitchDispatchTable;
auto& SwA = dispatch::gTdControlSwitchArrayDispatchTable;
auto& KA = dispatch::gTdControlKnobCellArrayDispatchTable;

// The library keeps the flag as an integer, and any nonzero value reads as true, so 2 counts as
// set. On failure out is left alone, so the caller should give it a starting value.
tERR readFlag(TdCommon& c, unsigned attribute, bool& out) {
    int value = 0;
    const tERR status = c.GetAttribute(attribute, value);
    if (status == kTdOK) out = value != 0;
    return status;
}
}  // namespace

// Stores exactly 1 or 0, the form readFlag turns back into a bool.
tERR TdControlKnobCell::SetShowPlugin(bool show) { return SetAttribute2(kShowPluginAttribute, show ? 1 : 0, true); }
tERR TdControlKnobCell::GetShowPlugin(bool& show) { return readFlag(*this, kShowPluginAttribute, show); }

tERR TdControlKnobCell::SetPluginIsShowing(bool showing) {
    return SetAttribute2(kPluginIsShowingAttribute, showing ? 1 : 0, true);
}

tERR TdControlKnobCell::GetPluginIsShowing(bool& showing) { return readFlag(*this, kPluginIsShowingAttribute, showing); }

tERR TdControlKnobCell::GetParentKnobCellArray(TdControlKnobCellArray*& parent) {
    return Forward(Cell.TdControlKnobCellGetParentKnobCellArray, m_handle, PtrOut<TdControlKnobCellArray>(parent));
}

// Multi-meter.

tERR TdControlMultiMeter::GetVisibilityHandle(unsigned& handle) {
    return Forward(Meter.TdControlMultiMeterGetVisibilityHandle, m_handle, &handle);
}

tERR TdControlMultiMeter::SetUserData(int key, void* data) {
    return Forward(Meter.TdControlMultiMeterSetUserData, m_handle, key, data);
}

// The key is a result here and not a search argument: both addresses are handed over for the
// library to fill with what it holds.
tERR TdControlMultiMeter::GetUserData(int& key, void*& data) {
    return Forward(Meter.TdControlMultiMeterGetUserData, m_handle, &key, &data);
}

tERR TdControlMultiMeter::SetMasterMeterType(tMETERTYPE type) {
    return Forward(Meter.TdControlMultiMeterSetMasterMeterTypeV21, m_handle, type);
}

tERR TdControlMultiMeter::GetFormat(unsigned& format, std::vector<unsigned>& values) {
    tERR err = kTdUnresolved;
    // Checked first so that a missing entry leaves values as it was; past this point values is
    // replaced.
    if (!Meter.TdControlMultiMeterGetFormat.Resolve(&err)) return err;
    TdDynVector<unsigned> v;
    const tERR status = Forward(Meter.TdControlMultiMeterGetFormat, m_handle, &format, v.Body());
    // Copied before the status is known to the caller, so after a failure the old values are gone
    // and the new ones should not be relied on.
    values = v.ToVector();
    return status;
}

// The vector arrives by value, so the view handed to the library refers to this function's own
// copy, which lives until the call returns.
tERR TdControlMultiMeter::SetFormat(unsigned format, std::vector<unsigned> values) {
    return Forward(Meter.TdControlMultiMeterSetFormat, m_handle, format, fwd::VecIn<unsigned>(values));
}

// Switch.

tERR TdControlSwitch::GetLedOverride(bool& on) { return Forward(Sw.TdControlSwitchGetLedOverrideV21, m_handle, &on); }
tERR TdControlSwitch::SetLedOverride(bool on) { return Forward(Sw.TdControlSwitchSetLedOverride, m_handle, on); }
tERR TdControlSwitch::GetSwitchMode(tSWITCH& mode) { return Forward(Sw.TdControlSwitchGetSwitchModeV21, m_handle, &mode); }
tERR TdControlSwitch::SetSwitchMode(tSWITCH mode) { return Forward(Sw.TdControlSwitchSetSwitchModeV21, m_handle, mode); }

// Switch array.

tERR TdControlSwitchArray::NewRadioGroup(unsigned first, unsigned count) {
    return Forward(SwA.TdControlSwitchArrayNewRadioGroup, m_handle, first, count);
}
tERR TdControlSwitchArray::NewConfigPage(unsigned first, unsigned count) {
    return Forward(SwA.TdControlSwitchArrayNewConfigPage, m_handle, first, count);
}
// Only the start is given; radio groups, config pages and groups also pass a count.
tERR TdControlSwitchArray::NewPage(unsigned first) { return Forward(SwA.TdControlSwitchArrayNewPage, m_handle, first); }
tERR TdControlSwitchArray::NewGroup(unsigned first, unsigned count) {
    return Forward(SwA.TdControlSwitchArrayNewGroup, m_handle, first, count);
}
// Only the handle goes to the library. The wrapper is not stored or deleted here, and a null
// control is sent as a null handle.
tERR TdControlSwitchArray::Replace(unsigned index, TdControlSwitch* control) {
    return Forward(SwA.TdControlSwitchArrayReplace, m_handle, index, HandleOf(control));
}
tERR TdControlSwitchArray::Remove(unsigned index) { return Forward(SwA.TdControlSwitchArrayRemove, m_handle, index); }
// The index is a result, filled through its address, and means nothing unless the status is good.
tERR TdControlSwitchArray::PushBack(TdControlSwitch* control, unsigned& index) {
    return Forward(SwA.TdControlSwitchArrayPushBackV21, m_handle, HandleOf(control), &index);
}

// Knob-cell array.

tERR TdControlKnobCellArray::AddPeerKnobCellMatchingRemoteID(unsigned index, TdControlKnobCell* cell, unsigned& peer,
                                                             unsigned remoteId) {
    return Forward(KA.TdControlKnobCellArrayAddPeerKnobCellMatchingRemoteIDV21, m_handle, index, HandleOf(cell), &peer,
                   remoteId);
}
// Index is a result while remoteId is an input; both are plain unsigned numbers, so swapping them
// at a call site may go unnoticed.
tERR TdControlKnobCellArray::PushBackMatchingRemoteID(TdControlKnobCell* cell, unsigned& index, unsigned remoteId) {
    return Forward(KA.TdControlKnobCellArrayPushBackMatchingRemoteIDV21, m_handle, HandleOf(cell), &index, remoteId);
}
tERR TdControlKnobCellArray::DisengageChild(unsigned index) {
    return Forward(KA.TdControlKnobCellArrayDisengageChild, m_handle, index);
}
tERR TdControlKnobCellArray::EngageChild(unsigned index) { return Forward(KA.TdControlKnobCellArrayEngageChild, m_handle, index); }
tERR TdControlKnobCellArray::RemoveChild(unsigned index) { return Forward(KA.TdControlKnobCellArrayRemoveChild, m_handle, index); }
tERR TdControlKnobCellArray::GetChild(unsigned index, TdControlKnobCellArray*& child) {
    return Forward(KA.TdControlKnobCellArrayGetChild, m_handle, index, PtrOut<TdControlKnobCellArray>(child));
}
tERR TdControlKnobCellArray::AddChild(unsigned index, TdControlKnobCellArray& child) {
    // The entry takes the child's handle twice, by address and by value. The address is that of a
    // local copy, so whatever the library writes there does not reach the child's own handle.
    void* childHandle = child.GetHandle();
    return Forward(KA.TdControlKnobCellArrayAddChildV21, m_handle, index, &childHandle, child.GetHandle());
}
tERR TdControlKnobCellArray::GetKnobCellOrder(tKNOBCELLORDER& order) {
    return Forward(KA.TdControlKnobCellArrayGetKnobCellOrderV21, m_handle, &order);
}
tERR TdControlKnobCellArray::SetKnobCellOrder(tKNOBCELLORDER order) {
    return Forward(KA.TdControlKnobCellArraySetKnobCellOrderV21, m_handle, order);
}
tERR TdControlKnobCellArray::GetPeerSubstituteSwitch(TdControlKnobCell::tID& id) {
    return Forward(KA.TdControlKnobCellArrayGetPeerSubstituteSwitchV21, m_handle, &id);
}
tERR TdControlKnobCellArray::SetPeerSubstituteSwitch(TdControlKnobCell::tID id) {
    return Forward(KA.TdControlKnobCellArraySetPeerSubstituteSwitchV21, m_handle, id);
}
tERR TdControlKnobCellArray::GetPeerKnobCellID(unsigned index, unsigned& id) {
    return Forward(KA.TdControlKnobCellArrayGetPeerKnobCellIDV21, m_handle, index, &id);
}
tERR TdControlKnobCellArray::GetPeerKnobCell(unsigned index, TdControlKnobCell*& cell, unsigned& id) {
    return Forward(KA.TdControlKnobCellArrayGetPeerKnobCellV21, m_handle, index, PtrOut<TdControlKnobCell>(cell), &id);
}
// A null browser is sent as a null handle through the browser entry; it does not fall back to the
// entry of the overload without a browser.
tERR TdControlKnobCellArray::AddPeerKnobCell(unsigned index, TdControlKnobCell* cell, unsigned& peer,
                                             TdControlBrowser* browser) {
    return Forward(KA.TdControlKnobCellArrayAddPeerKnobCellBrowserV21, m_handle, index, HandleOf(cell), &peer,
                   browser ? browser->GetHandle() : nullptr);
}
tERR TdControlKnobCellArray::AddPeerKnobCell(unsigned index, TdControlKnobCell* cell, unsigned& peer) {
    return Forward(KA.TdControlKnobCellArrayAddPeerKnobCellV21, m_handle, index, HandleOf(cell), &peer);
}
// Unlike the switch array's version, this one takes no count.
tERR TdControlKnobCellArray::NewConfigPage(unsigned first) {
    return Forward(KA.TdControlKnobCellArrayNewConfigPage, m_handle, first);
}
tERR TdControlKnobCellArray::NewPage(unsigned first) { return Forward(KA.TdControlKnobCellArrayNewPage, m_handle, first); }
tERR TdControlKnobCellArray::NewGroup(unsigned first, unsigned count) {
    return Forward(KA.TdControlKnobCellArrayNewGroup, m_handle, first, count);
}
// Looks up by member ID, not by position. As with the other double pointers, a null out still
// makes the call and yields its status.
tERR TdControlKnobCellArray::GetContainedControlByMemberID(unsigned id, TdControl** out) {
    TdControl* ignored = nullptr;
    return Forward(KA.TdControlKnobCellArrayGetContainedControlByMemberID, m_handle, id,
                   PtrOut<TdControl>(out ? *out : ignored));
}
// The array macro binds GetControl to the by-index slot for this kind, so both names make the same
// library call.
tERR TdControlKnobCellArray::GetContainedControlByIndex(unsigned index, TdControl** out) { return GetControl(index, out); }
tERR TdControlKnobCellArray::Replace(unsigned index, TdControlKnobCell* cell) {
    return Forward(KA.TdControlKnobCellArrayReplace, m_handle, index, HandleOf(cell));
}
tERR TdControlKnobCellArray::Remove(unsigned index) { return Forward(KA.TdControlKnobCellArrayRemove, m_handle, index); }
// Uses an entry of its own even when browser is null, so the two PushBack overloads are separate
// library operations.
tERR TdControlKnobCellArray::PushBack(TdControlKnobCell* cell, unsigned& index, TdControlBrowser* browser) {
    return Forward(KA.TdControlKnobCellArrayPushBackBrowserV21, m_handle, HandleOf(cell), &index,
                   browser ? browser->GetHandle() : nullptr);
}
tERR TdControlKnobCellArray::PushBack(TdControlKnobCell* cell, unsigned& index) {
    return Forward(KA.TdControlKnobCellArrayPushBackV21, m_handle, HandleOf(cell), &index);
}

namespace {
// Shared by config pages and pages, which differ only in the slot. A missing entry leaves pages
// alone; after a call the list is replaced even if the status is a failure, so check the status
// first.
template <typename Slot>
tERR getPages(Slot& slot, void* handle, std::vector<unsigned>& pages) {
    tERR err = kTdUnresolved;
    if (!slot.Resolve(&err)) return err;
    TdDynVector<unsigned> v;
    const tERR status = Forward(slot, handle, v.Body());
    pages = v.ToVector();
    return status;
}
}  // namespace

tERR TdControlKnobCellArray::GetConfigPages(std::vector<unsigned>& pages) {
    return getPages(KA.TdControlKnobCellArrayGetConfigPages, m_handle, pages);
}

tERR TdControlKnobCellArray::GetPages(std::vector<unsigned>& pages) {
    return getPages(KA.TdControlKnobCellArrayGetPages, m_handle, pages);
}

tERR TdControlKnobCellArray::GetGroups(std::vector<KnobCellArrayGroupEntry*>& groups) {
    // Tested before the vectors are made, so a missing entry returns at once with the caller's
    // list untouched.
    if (!Resolves(KA.TdControlKnobCellArrayGetGroups)) return kTdUnresolved;
    TdDynVector<unsigned> firsts, seconds;
    const tERR status = Forward(KA.TdControlKnobCellArrayGetGroups, m_handle, firsts.Body(), seconds.Body());
    if (status != kTdOK) return status;
    // Drops the old pointers without deleting what they point to; a caller that reuses the list
    // must delete the entries beforehand.
    groups.clear();
    groups.reserve(firsts.Count());
    // Pairs the two vectors by position: firsts {0, 8} with seconds {8, 4} give the entries {0, 8}
    // and {8, 4}. Each entry is a new object that the caller has to delete.
    for (uint32_t i = 0; i < firsts.Count(); ++i) groups.push_back(new KnobCellArrayGroupEntry{firsts.At(i), seconds.At(i)});
    return status;
}

}  // namespace NTandel
