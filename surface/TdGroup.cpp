// TdGroup.h.
#include "surface/TdGroup.h"

#include "surface/TdDispatch.h"
#include "surface/TdFactory.h"
#include "surface/TdLists.h"

#include <atomic>

namespace NTandel {

using fwd::PtrOut;
using fwd::StrIn;
using fwd::StrOut;

namespace {

// Implements groups, knob maps, the relationship manager and the table manager by forwarding calls
// to entries of the library's dispatch tables, with the object's handle as first argument.
// Wrappers, shared pointers and strings are converted to library form on the way in. Objects come
// back as a known client wrapper, as a bare handle, or as neither; for shared results a bare
// handle goes to the factory functions, which build and register a wrapper. The table manager
// differs in being a single instance whose library handle is kept in mSelf instead of in a member.
auto& G = dispatch::gTdGroupDispatchTable;
auto& KM = dispatch::gTdKnobMapDispatchTable;
auto& KE = dispatch::gTdKnobMapEntryDispatchTable;
auto& KS = dispatch::gTdKnobMapSetDispatchTable;
auto& RM = dispatch::gTdRelationshipManagerDispatchTable;
auto& TM = dispatch::gTdTableManagerDispatchTable;

// An empty shared pointer becomes a null handle, so the methods that take shared pointers can pass
// an empty one on without dereferencing it.
template <class X>
void* handleOf(const TdSharedPtr<X>& p) {
    return p ? p->GetHandle() : nullptr;
}

// Keeps length and order: a list of a, empty, b becomes a's handle, null, b's handle. Empty
// pointers are not dropped.
template <class X>
TdDynVector<void*> sharedHandles(const std::vector<TdSharedPtr<X>>& list) {
    std::vector<void*> handles;
    handles.reserve(list.size());
    for (const auto& p : list) handles.push_back(handleOf(p));
    return TdDynVector<void*>(handles);
}

// Builds the class's wrapper for a handle into a shared pointer.
void build(void* handle, TdSharedPtr<TdGroup>& out) { CreateGroupWrapper(handle, out); }
// Overloads on the shared pointer's type let the templates below reach the right factory function.
// Using them with another class needs another build overload.
void build(void* handle, TdSharedPtr<TdKnobMap>& out) { CreateClientWrapper(handle, out); }
void build(void* handle, TdSharedPtr<TdKnobMapEntry>& out) { CreateClientWrapper(handle, out); }

// A single shared result (known wrapper, handle); nothing written when the entry is missing.
template <class X, typename Slot, typename... A>
tERR sharedResult(TdSharedPtr<X>& out, Slot& slot, A&&... a) {
    // Checking the entry first is what leaves out untouched when it is missing; once the call has
    // been made, out is overwritten whatever the status.
    tERR err = kTdUnresolved;
    if (!slot.Resolve(&err)) return err;
    // Both start null because they are read below even if the call fails and writes neither.
    void* client = nullptr;
    void* handle = nullptr;
    // The two result pointers go after the caller's arguments, so this helper only fits entries
    // that take them last. GetEntry has a further argument behind them and repeats these steps
    // itself.
    const tERR status = Forward(slot, std::forward<A>(a)..., &client, &handle);
    // A known client wins, so an object that already has a wrapper does not get a second one. Only
    // a handle without a client is wrapped; when both are null, the other branch sets out to null.
    if (!client && handle)
        build(handle, out);
    else
        out.set(static_cast<X*>(client));
    return status;
}

// A shared list (known wrappers, handles), replacing `out` on status 0.
template <class X, typename Slot>
tERR sharedList(std::vector<TdSharedPtr<X>>& out, Slot& slot, void* self) {
    // The two vectors run in parallel: position i in each describes the same object.
    TdDynVector<void*> clients, handles;
    const tERR status = Forward(slot, self, clients.Body(), handles.Body());
    // Returning before the clear lets the caller keep its old list when the call fails.
    if (status != kTdOK) return status;
    out.clear();
    out.reserve(handles.Count());
    // The handle count sets the length of the result. With clients A, null and handles h0, h1, the
    // list becomes A followed by a new wrapper around h1.
    for (uint32_t i = 0; i < handles.Count(); ++i) {
        TdSharedPtr<X> local;
        if (void* client = clients.At(i))
            local.set(static_cast<X*>(client));
        else if (void* handle = handles.At(i))
            build(handle, local);
        // A position with neither client nor handle still adds an empty pointer, so indexes keep
        // matching the library's list, and callers must expect empty elements.
        out.push_back(local);
    }
    return status;
}

// The operations that answer 0 when the entry is missing write a defined value into their out.
template <typename Slot, typename... A>
tERR okIfMissing(bool* preset, Slot& slot, A&&... a) {
    // With the entry missing, a query such as IsDead answers false with kTdOK, and an action such
    // as ClearAllMembers does nothing and also reports kTdOK. A caller therefore cannot tell from
    // the status that the entry was absent.
    if (!Resolves(slot)) {
        // Actions without a bool result pass a null preset.
        if (preset) *preset = false;
        return kTdOK;
    }
    // The preset is not applied on this path, so the bool's value depends on what the library
    // writes.
    return Forward(slot, std::forward<A>(a)...);
}

}  // namespace

// ---- TdGroup ------------------------------------------------------------------------------------

void TdGroup::SetClientWrapper(void* handle, void* wrapper) { CallVoid(G.TdGroupSetClientWrapper, handle, wrapper); }

tERR TdGroup::AddChannelStripMember(TdCommon& m) { return Forward(G.TdGroupAddChannelStripMember, m_handle, m.GetHandle()); }
tERR TdGroup::RemoveChannelStripMember(TdCommon& m) {
    return Forward(G.TdGroupRemoveChannelStripMember, m_handle, m.GetHandle());
}
// The converted handles sit in a named local so that they outlive the call that receives their
// Body().
tERR TdGroup::AddChannelStripMembers(std::vector<TdCommon*> members) {
    const TdDynVector<void*> handles = HandleVector(members);
    return Forward(G.TdGroupAddChannelStripMembers, m_handle, handles.Body());
}
tERR TdGroup::ClearChannelStripMembers() { return okIfMissing(nullptr, G.TdGroupClearChannelStripMembers, m_handle); }

// The library is asked for client wrappers only, not handles, so no wrapper is built here and the
// pointers are passed on as they come.
tERR TdGroup::GetChannelStripMembers(std::vector<TdCommon*>& out) const {
    tERR err = kTdUnresolved;
    if (!G.TdGroupGetChannelStripMembers.Resolve(&err)) return err;
    TdDynVector<void*> clients;
    const tERR status = Forward(G.TdGroupGetChannelStripMembers, m_handle, clients.Body());
    // Unlike sharedList, this replaces the old contents whatever the status, so callers must check
    // the status before using the list.
    out.clear();
    for (uint32_t i = 0; i < clients.Count(); ++i) out.push_back(static_cast<TdCommon*>(clients.At(i)));
    return status;
}

tERR TdGroup::AddTdGroupMember(TdSharedPtr<TdGroup> g) { return Forward(G.TdGroupAddTdGroupMember, m_handle, handleOf(g)); }
tERR TdGroup::RemoveTdGroupMember(TdSharedPtr<TdGroup> g) {
    return Forward(G.TdGroupRemoveTdGroupMember, m_handle, handleOf(g));
}
tERR TdGroup::AddTdGroupMembers(const std::vector<TdSharedPtr<TdGroup>>& groups) {
    const TdDynVector<void*> handles = sharedHandles(groups);
    return Forward(G.TdGroupAddTdGroupMembers, m_handle, handles.Body());
}
tERR TdGroup::ClearTdGroupMembers() { return okIfMissing(nullptr, G.TdGroupClearTdGroupMembers, m_handle); }
tERR TdGroup::GetTdGroupMembers(std::vector<TdSharedPtr<TdGroup>>& out) const {
    return sharedList(out, G.TdGroupGetTdGroupMembers, m_handle);
}
// Strips and groups travel in one library call, each list in its own handle vector, instead of a
// clear followed by separate adds.
tERR TdGroup::ReplaceMembers(const std::vector<TdCommon*>& strips, const std::vector<TdSharedPtr<TdGroup>>& groups) {
    const TdDynVector<void*> stripHandles = HandleVector(strips);
    const TdDynVector<void*> groupHandles = sharedHandles(groups);
    return Forward(G.TdGroupReplaceMembers, m_handle, stripHandles.Body(), groupHandles.Body());
}
tERR TdGroup::ClearAllMembers() { return okIfMissing(nullptr, G.TdGroupClearAllMembers, m_handle); }
tERR TdGroup::SetMaster(TdCommon& master) { return Forward(G.TdGroupSetMaster, m_handle, master.GetHandle()); }
// master may be null: the result then lands in the local pointer, and the caller still gets the
// status.
tERR TdGroup::GetMaster(TdCommon** master) {
    TdCommon* ignored = nullptr;
    return Forward(G.TdGroupGetMaster, m_handle, PtrOut<TdCommon>(master ? *master : ignored));
}
// The flag is passed twice: first as the value to preset when the entry is missing, then as the
// library's output argument.
tERR TdGroup::GetHasMaster(bool& has) { return okIfMissing(&has, G.TdGroupGetHasMaster, m_handle, &has); }
tERR TdGroup::RemoveMaster() { return okIfMissing(nullptr, G.TdGroupRemoveMaster, m_handle); }
tERR TdGroup::SetActive(bool active) { return okIfMissing(nullptr, G.TdGroupSetActive, m_handle, active); }
tERR TdGroup::GetActive(bool& active) const { return okIfMissing(&active, G.TdGroupGetActive, m_handle, &active); }
tERR TdGroup::IsDead(bool& dead) const { return okIfMissing(&dead, G.TdGroupIsDead, m_handle, &dead); }
tERR TdGroup::SetGroupName(const tTdString& name) { return Forward(G.TdGroupSetGroupName, m_handle, StrIn(name)); }
tERR TdGroup::GetGroupName(tTdString& name) const { return Forward(G.TdGroupGetGroupName, m_handle, StrOut(name)); }
tERR TdGroup::SetSimplePersistenceID(const tTdString& id) {
    return Forward(G.TdGroupSetSimplePersistenceID, m_handle, StrIn(id));
}
tERR TdGroup::GetSimplePersistenceID(tTdString& id) {
    return Forward(G.TdGroupGetSimplePersistenceID, m_handle, StrOut(id));
}

// ---- Knob maps -----------------------------------------------------------------------------------

TdKnobMapEntry::~TdKnobMapEntry() {
    // The library object is destroyed only if this wrapper owns it; a wrapper that merely mirrors
    // a handle leaves it alone. The null check skips wrappers that have no handle.
    if (m_owns && m_handle) Forward(KE.TdKnobMapEntryDestructor, m_handle);
    // Cleared in both cases, so the handle is gone from the wrapper before any base class
    // destructor runs.
    m_handle = nullptr;
}
void TdKnobMapEntry::SetClientWrapper(void* handle, void* wrapper) {
    CallVoid(KE.TdKnobMapEntrySetClientWrapper, handle, wrapper);
}
tERR TdKnobMapEntry::GetPosition(int& position) const { return Forward(KE.TdKnobMapEntryGetPosition, m_handle, &position); }
tERR TdKnobMapEntry::SetColor(unsigned color) { return Forward(KE.TdKnobMapEntrySetColor, m_handle, color); }
tERR TdKnobMapEntry::GetColor(unsigned& color) const { return Forward(KE.TdKnobMapEntryGetColor, m_handle, &color); }
tERR TdKnobMapEntry::SetKnob(const tTdString& id) { return Forward(KE.TdKnobMapEntrySetKnob, m_handle, StrIn(id)); }
tERR TdKnobMapEntry::GetKnob(tTdString& id) const { return Forward(KE.TdKnobMapEntryGetKnob, m_handle, StrOut(id)); }
tERR TdKnobMapEntry::SetKnobTopSwitch(const tTdString& id) {
    return Forward(KE.TdKnobMapEntrySetKnobTopSwitch, m_handle, StrIn(id));
}
tERR TdKnobMapEntry::GetKnobTopSwitch(tTdString& id) const {
    return Forward(KE.TdKnobMapEntryGetKnobTopSwitch, m_handle, StrOut(id));
}
tERR TdKnobMapEntry::SetUpperSwitch(const tTdString& id) { return Forward(KE.TdKnobMapEntrySetUpperSwitch, m_handle, StrIn(id)); }
tERR TdKnobMapEntry::GetUpperSwitch(tTdString& id) const {
    return Forward(KE.TdKnobMapEntryGetUpperSwitch, m_handle, StrOut(id));
}
tERR TdKnobMapEntry::SetLowerSwitch(const tTdString& id) { return Forward(KE.TdKnobMapEntrySetLowerSwitch, m_handle, StrIn(id)); }
tERR TdKnobMapEntry::GetLowerSwitch(tTdString& id) const {
    return Forward(KE.TdKnobMapEntryGetLowerSwitch, m_handle, StrOut(id));
}

TdKnobMap::~TdKnobMap() {
    // Same ownership rule as for the entries: without m_owns the library's map outlives this
    // wrapper.
    if (m_owns && m_handle) Forward(KM.TdKnobMapDestructor, m_handle);
    m_handle = nullptr;
}
void TdKnobMap::SetClientWrapper(void* handle, void* wrapper) { CallVoid(KM.TdKnobMapSetClientWrapper, handle, wrapper); }
tERR TdKnobMap::GetFormFactorID(tKnobFormFactorID& id) const { return Forward(KM.TdKnobMapGetFormFactorID, m_handle, &id); }
tERR TdKnobMap::GetFormFactorLayoutHints(unsigned& hints) const {
    return Forward(KM.TdKnobMapGetFormFactorLayoutHints, m_handle, &hints);
}
tERR TdKnobMap::SetFormFactorLayoutHints(unsigned hints) {
    return Forward(KM.TdKnobMapSetFormFactorLayoutHints, m_handle, hints);
}
// Columns come before rows here and in the library call. Both are unsigned, so swapping them would
// compile without complaint.
tERR TdKnobMap::GetFormFactorDimensions(unsigned& columns, unsigned& rows) const {
    return Forward(KM.TdKnobMapGetFormFactorDimensions, m_handle, &columns, &rows);
}
tERR TdKnobMap::SetFormFactorDimensions(unsigned columns, unsigned rows) {
    return Forward(KM.TdKnobMapSetFormFactorDimensions, m_handle, columns, rows);
}
tERR TdKnobMap::GetFormFactorShapeType(tFormFactorShapeType& shape) const {
    return Forward(KM.TdKnobMapGetFormFactorShapeType, m_handle, &shape);
}
tERR TdKnobMap::SetFormFactorShapeType(tFormFactorShapeType shape) {
    return Forward(KM.TdKnobMapSetFormFactorShapeType, m_handle, shape);
}
tERR TdKnobMap::CreateEntry(int position, TdSharedPtr<TdKnobMapEntry>& out) {
    return sharedResult(out, KM.TdKnobMapCreateEntry, m_handle, position);
}
// Follows sharedResult step by step, but is written out because the library takes create after the
// two result pointers. With a missing entry out stays as it was; otherwise it holds the known
// wrapper, a new one, or null.
tERR TdKnobMap::GetEntry(int position, TdSharedPtr<TdKnobMapEntry>& out, bool create) {
    tERR err = kTdUnresolved;
    if (!KM.TdKnobMapGetEntry.Resolve(&err)) return err;
    void* client = nullptr;
    void* handle = nullptr;
    const tERR status = Forward(KM.TdKnobMapGetEntry, m_handle, position, &client, &handle, create);
    if (!client && handle)
        build(handle, out);
    else
        out.set(static_cast<TdKnobMapEntry*>(client));
    return status;
}
tERR TdKnobMap::GetEntries(std::vector<TdSharedPtr<TdKnobMapEntry>>& out) const {
    return sharedList(out, KM.TdKnobMapGetEntries, m_handle);
}
// Destroys by object, through a different library entry than the overload that takes a position.
// The by-value shared pointer keeps its reference to the wrapper until the call is over, and an
// empty one is sent as a null handle.
tERR TdKnobMap::DestroyEntry(TdSharedPtr<TdKnobMapEntry> entry) {
    return Forward(KM.TdKnobMapDestroyEntryPtr, m_handle, handleOf(entry));
}
tERR TdKnobMap::DestroyEntry(int position) { return Forward(KM.TdKnobMapDestroyEntryPos, m_handle, position); }

TdKnobMapSet::~TdKnobMapSet() {
    // The set is destroyed in the library only when owned; its maps are not touched from here.
    if (m_owns && m_handle) Forward(KS.TdKnobMapSetDestructor, m_handle);
    m_handle = nullptr;
}
void TdKnobMapSet::SetClientWrapper(void* handle, void* wrapper) {
    CallVoid(KS.TdKnobMapSetSetClientWrapper, handle, wrapper);
}
tERR TdKnobMapSet::SetUserVisibleName(const tTdString& name) {
    return Forward(KS.TdKnobMapSetSetUserVisibleName, m_handle, StrIn(name));
}
tERR TdKnobMapSet::GetUserVisibleName(tTdString& name) const {
    return Forward(KS.TdKnobMapSetGetUserVisibleName, m_handle, StrOut(name));
}
// The new map normally has no client yet, in which case sharedResult wraps and registers the
// returned handle.
tERR TdKnobMapSet::CreateKnobMap(tKnobFormFactorID id, TdSharedPtr<TdKnobMap>& out) {
    return sharedResult(out, KS.TdKnobMapSetCreateKnobMap, m_handle, id);
}
tERR TdKnobMapSet::GetKnobMaps(std::vector<TdSharedPtr<TdKnobMap>>& out) const {
    return sharedList(out, KS.TdKnobMapSetGetKnobMaps, m_handle);
}
tERR TdKnobMapSet::DestroyKnobMap(TdSharedPtr<TdKnobMap> map) {
    return Forward(KS.TdKnobMapSetDestroyKnobMapPtr, m_handle, handleOf(map));
}

// ---- Relationship manager ------------------------------------------------------------------------

void TdRelationshipManager::SetClientWrapper(void* handle, void* wrapper) {
    CallVoid(RM.TdRelationshipManagerSetClientWrapper, handle, wrapper);
}
// The StrIn temporary lives until the end of the full expression, which covers the forwarded call
// inside sharedResult. Storing it for later use would need a closer look at its lifetime.
tERR TdRelationshipManager::CreateGroup(const tTdString& name, TdSharedPtr<TdGroup>& out) {
    return sharedResult(out, RM.TdRelationshipManagerCreateGroup, m_handle, StrIn(name));
}
tERR TdRelationshipManager::GetGroupByName(const tTdString& name, TdSharedPtr<TdGroup>& out) {
    return sharedResult(out, RM.TdRelationshipManagerGetGroupByName, m_handle, StrIn(name));
}
tERR TdRelationshipManager::GetGroupByPersistenceID(const tTdString& id, TdSharedPtr<TdGroup>& out) {
    return sharedResult(out, RM.TdRelationshipManagerGetGroupByPersistenceID, m_handle, StrIn(id));
}
tERR TdRelationshipManager::GetAllGroups(std::vector<TdSharedPtr<TdGroup>>& out) {
    return sharedList(out, RM.TdRelationshipManagerGetAllGroups, m_handle);
}
// Only client wrappers are requested, as in GetChannelStripMembers, so a group is not wrapped on
// demand here the way GetAllGroups does it.
tERR TdRelationshipManager::GetContainingGroups(const TdCommon& member, std::vector<TdSharedPtr<TdGroup>>& out) {
    tERR err = kTdUnresolved;
    if (!RM.TdRelationshipManagerGetContainingGroups.Resolve(&err)) return err;
    TdDynVector<void*> clients;
    const tERR status = Forward(RM.TdRelationshipManagerGetContainingGroups, m_handle, member.GetHandle(), clients.Body());
    // Emptied even when the call failed; only a missing entry leaves the caller's list unchanged.
    out.clear();
    for (uint32_t i = 0; i < clients.Count(); ++i) out.emplace_back(static_cast<TdGroup*>(clients.At(i)));
    return status;
}
// The master is identified by its handle, and the group found goes through the same
// client-or-handle choice as the lookups by name and ID.
tERR TdRelationshipManager::GetMastersChildGroup(const TdCommon& master, TdSharedPtr<TdGroup>& out) {
    return sharedResult(out, RM.TdRelationshipManagerGetMastersChildGroup, m_handle, master.GetHandle());
}
// A missing entry reads as not being a master, with kTdOK.
tERR TdRelationshipManager::IsMaster(TdCommon& object, bool& master) {
    return okIfMissing(&master, RM.TdRelationshipManagerIsMaster, m_handle, object.GetHandle(), &master);
}
tERR TdRelationshipManager::DestroyGroup(TdSharedPtr<TdGroup> group) {
    return Forward(RM.TdRelationshipManagerDestroyGroup, m_handle, handleOf(group));
}
tERR TdRelationshipManager::DestroyAllGroups() { return Forward(RM.TdRelationshipManagerDestroyAllGroups, m_handle); }
tERR TdRelationshipManager::RequestToPushGroupsToSurface() {
    return Forward(RM.TdRelationshipManagerRequestToPushGroupsToSurface, m_handle);
}
tERR TdRelationshipManager::AddConnection(TdCommon*, TdCommon*) { return kTdOK; }
tERR TdRelationshipManager::AddConnections(TdCommon*, const std::vector<TdCommon*>&) { return kTdOK; }
tERR TdRelationshipManager::AddConnections(const std::vector<TdCommon*>&, TdCommon*) { return kTdOK; }
tERR TdRelationshipManager::RemoveConnection(TdCommon*, TdCommon*) { return kTdOK; }
tERR TdRelationshipManager::RemoveConnections(TdCommon*, tCONN) { return kTdOK; }
tERR TdRelationshipManager::RequestToCreateGroup(unsigned int*) { return kTdOK; }
tERR TdRelationshipManager::RequestToDestroyGroup(TdGroup*) { return kTdOK; }

// ---- Table manager -------------------------------------------------------------------------------

namespace {
// The one instance, created by Initialize and reset to null by Destroy.
TdTableManager* sTdTableManager = nullptr;
// The library's handle for the manager, passed as first argument by the table methods. It is null
// until the constructor has stored it and again after the destructor. Being atomic, it can be
// loaded in one thread while another stores it.
std::atomic<void*> mSelf{nullptr};
}  // namespace

// Passes this object to the library as the client side and keeps the handle it returns, so the
// library entry has to run before any table method has a handle to send.
TdTableManager::TdTableManager() {
    mSelf.store(Call<void*>(nullptr, TM.TdTableManagerConstructor, static_cast<void*>(this)));
}

// Only forgets the handle. The library's own object is ended by the separate entry that Destroy
// calls.
TdTableManager::~TdTableManager() { mSelf.store(nullptr); }

// Does nothing while an instance exists, so repeated calls are harmless to it; after Destroy it
// creates a fresh one.
void TdTableManager::Initialize() {
    if (!sTdTableManager) sTdTableManager = new TdTableManager();
}

// Creates the manager on first use, so no earlier Initialize is needed. The same holds after
// Destroy: asking for the instance then brings a new manager into being.
TdTableManager* TdTableManager::GetInstance() {
    Initialize();
    return sTdTableManager;
}

// The library side goes first, while the local object and its handle still exist; deleting the
// object then clears mSelf. Resetting the pointer is what allows a later Initialize to build
// again.
void TdTableManager::Destroy() {
    tERR err = kTdUnresolved;
    // A missing entry only skips the library step, and the local object is deleted either way. The
    // library call is made even when no local instance exists.
    if (auto* f = TM.TdTableManagerDestroy.Resolve(&err)) f();
    delete sTdTableManager;
    sTdTableManager = nullptr;
}

// Gives null when no manager is alive, and unlike GetInstance it does not create one.
void* TdTableManager::LibraryHandle() { return mSelf.load(); }

tERR TdTableManager::GetTableCount(unsigned long& count) {
    return Forward(TM.TdTableManagerGetTableCountV21, mSelf.load(), reinterpret_cast<uint64_t*>(&count));
}
tERR TdTableManager::GetTableByIndex(unsigned long index, TdPrimitiveTable*& table) const {
    return Forward(TM.TdTableManagerGetTableByIndexV21, mSelf.load(), uint32_t(index), PtrOut<TdPrimitiveTable>(table));
}
// The table comes back through PtrOut as a plain pointer; no shared pointer is involved and no
// wrapper is built here, unlike for groups and knob maps.
tERR TdTableManager::GetTableByTUID(const tTdString& tuid, TdPrimitiveTable*& table) {
    return Forward(TM.TdTableManagerGetTableByTUID, mSelf.load(), StrIn(tuid), PtrOut<TdPrimitiveTable>(table));
}
tERR TdTableManager::GetTableByName(const tTdString& name, TdPrimitiveTable*& table) {
    return Forward(TM.TdTableManagerGetTableByName, mSelf.load(), StrIn(name), PtrOut<TdPrimitiveTable>(table));
}
// The table is identified to the library by its handle, while the name is a separate argument and
// the key that RemoveTable later takes.
tERR TdTableManager::AddTable(const tTdString& name, TdPrimitiveTable& table) {
    return Forward(TM.TdTableManagerAddTable, mSelf.load(), StrIn(name), table.GetHandle());
}
tERR TdTableManager::RemoveTable(const tTdString& name) {
    return Forward(TM.TdTableManagerRemoveTable, mSelf.load(), StrIn(name));
}
tERR TdTableManager::RemoveAllTables() { return Forward(TM.TdTableManagerRemoveAllTables, mSelf.load()); }

}  // namespace NTandel
