// Tandel.h.
#include "surface/Tandel.h"

#include "surface/TdBrowser.h"
#include "surface/TdDispatch.h"
#include "surface/TdFactory.h"
#include "surface/TdGroup.h"
#include "surface/TdLists.h"
#include "surface/TdNode.h"

#include <atomic>

namespace NTandel {

using fwd::StrIn;
using fwd::StrOut;

namespace {
auto& M = dispatch::gTandelManagerDispatchTable;
auto& T = dispatch::gTandelDispatchTable;
// The client-side object and the library's handle for it are held separately. The handle in mSelf
// is what the calls through T pass as their first argument.
std::atomic<Tandel*> sTandel{nullptr};
std::atomic<void*> mSelf{nullptr};
}  // namespace

// ---- TandelManager --------------------------------------------------------------------------------

tERR TandelManager::Initialize(tThreadPriority priority, unsigned long count) {
    // The library has to start before the wrapper is made, because SetInstance asks it for the
    // handle. The count is widened to 64 bits since unsigned long differs in size between
    // platforms.
    const tERR status = Forward(M.TandelManagerInitializeV21, priority, uint64_t(count), kTdClientVersion);
    if (status != kTdOK) return status;
    auto* instance = new Tandel();
    Tandel::SetInstance(instance);
    if (Tandel::GetInstance() != instance) delete instance;  // started before: the first one stays
    registerDeleterCallback(TandelManagerClientDeleterCallback);
    return kTdOK;
}

tERR TandelManager::Destroy() {
    // The pointer is swapped out before the delete, so GetInstance() already returns null while
    // the destructor runs, and a second Destroy deletes null harmlessly. The library's own
    // shutdown comes last and supplies the status.
    delete sTandel.exchange(nullptr);
    mSelf.store(nullptr);
    TdTableManager::Destroy();
    return Forward(M.TandelManagerDestroy);
}

tERR TandelManager::GetInitializationStatus() { return Forward(M.TandelManagerGetInitializationStatus); }

tERR TandelManager::registerDeleterCallback(TdDeleterCallbackFn fn) {
    return Forward(M.TandelManagerregisterDeleterCallback, fn);
}

tERR TandelManager::GetVersionInfo(tTdString& text, int& a, unsigned& b, unsigned& c, unsigned& d) {
    return Forward(M.TandelManagerGetVersionInfoV21, StrOut(text), &a, &b, &c, &d);
}

void TandelManager::SetInternalFeature(int feature, void* value) {
    CallVoid(M.TandelManagerSetInternalFeature, feature, value);
}

void TandelManager::SetTandelDllHSLEnabled(bool enabled) { CallVoid(M.TandelManagerSetTandelDllHSLEnabled, enabled); }

void TandelManager::SetTdHSLStructuredOutputCallback(TdStructuredOutputCallbackFn fn) {
    CallVoid(M.TandelManagerSetTdHSLStructuredOutputCallback, fn);
}

void TandelManager::SetTdHSLOutputCallback(TdOutputCallbackFn fn) { CallVoid(M.TandelManagerSetTdHSLOutputCallback, fn); }

void TandelManagerClientDeleterCallback(void* object, int32_t kind) {
    if (!object) return;
    // The pointer arrives untyped, so kind alone decides which destructor runs; it must name the
    // type the object was made as. An unknown kind leaves the object alone, and a new kind needs
    // its own case.
    switch (kind) {
        case kDeleteKnobMapSet: delete static_cast<TdKnobMapSet*>(object); break;
        case kDeleteCommon: delete static_cast<TdCommon*>(object); break;
        case kDeleteKnobMapEntry: delete static_cast<TdKnobMapEntry*>(object); break;
        case kDeleteRelationshipManager: delete static_cast<TdRelationshipManager*>(object); break;
        default: break;
    }
}

// ---- Tandel ---------------------------------------------------------------------------------------

Tandel::~Tandel() { mSelf.store(nullptr); }

Tandel* Tandel::GetInstance() { return sTandel.load(); }

void Tandel::SetInstance(Tandel* p) {
    if (!p) return;
    Tandel* expected = nullptr;
    // Only the caller that changes the pointer from null fetches the handle; a later instance is
    // ignored and leaves mSelf as it is.
    if (sTandel.compare_exchange_strong(expected, p)) mSelf.store(RetrieveLegacyInstance());
}

// Forgets the pointer without deleting the object, and leaves mSelf set.
void Tandel::ClearInstance() { sTandel.store(nullptr); }
void Tandel::SetLegacyInstance(void* handle) { mSelf.store(handle); }
void Tandel::ClearLegacyInstance() { mSelf.store(nullptr); }
void* Tandel::LegacyInstance() { return mSelf.load(); }

void* Tandel::RetrieveLegacyInstance() { return Call<void*>(nullptr, T.TandelRetrieveLegacyInstance); }

tERR Tandel::RegisterNode(TdNode* node, const tTdString& name) {
    return Forward(T.TandelRegisterNode, mSelf.load(), HandleOf(node), StrIn(name));
}

tERR Tandel::UnregisterNode(TdNode& node) { return Forward(T.TandelUnregisterNode, mSelf.load(), node.GetHandle()); }

tERR Tandel::MakeNodeBrowser(void* p, TdNodeBrowser*& out) {
    if (!Resolves(T.TandelMakeNodeBrowser)) return kTdUnresolved;
    void* client = nullptr;
    void* handle = nullptr;
    const tERR status = Forward(T.TandelMakeNodeBrowser, mSelf.load(), p, &client, &handle);
    // The library may answer with an existing client object or with a bare handle, and a wrapper
    // is built only for the second. If it gives neither, out becomes null whatever the status.
    if (!client && handle) client = BuildBrowserWrapper(kBrowserNode, handle);
    // A void pointer carries no type, so it is read as the base TdBrowser first and then cast
    // down, which lets the compiler adjust the address if needed.
    out = static_cast<TdNodeBrowser*>(static_cast<TdBrowser*>(client));
    return status;
}

namespace {
// The extra arguments go between the handle and the two result arrays: a rule gives (mSelf, rule,
// clients, handles), none gives (mSelf, clients, handles). The list is filled only on kTdOK. B and
// kind must agree, because the static_cast does not check what BuildBrowserWrapper made.
template <class B, typename Slot, typename... A>
tERR browserList(std::vector<B*>& out, tBROWSTYPE kind, Slot& slot, A&&... a) {
    if (!Resolves(slot)) return kTdUnresolved;
    TdDynVector<void*> clients, handles;
    const tERR status = Forward(slot, mSelf.load(), std::forward<A>(a)..., clients.Body(), handles.Body());
    if (status == kTdOK)
        FillObjectList(clients, handles, out,
                       [kind](void* handle) { return static_cast<B*>(BuildBrowserWrapper(kind, handle)); });
    return status;
}
}  // namespace

tERR Tandel::GetRegisteredNodes(std::vector<TdNodeBrowser*>& out) {
    return browserList(out, kBrowserNode, T.TandelGetRegisteredNodes);
}

tERR Tandel::GetRegisteredProcessors(tRUL rule, std::vector<TdProcessorBrowser*>& out) {
    // The rule is passed on unchanged, so any filtering happens in the library.
    return browserList(out, kBrowserProcessor, T.TandelGetRegisteredProcessorsV21, rule);
}

tERR Tandel::GetRegisteredSurfaces(tRUL rule, std::vector<TdSurfaceBrowser*>& out) {
    return browserList(out, kBrowserSurface, T.TandelGetRegisteredSurfacesV21, rule);
}

}  // namespace NTandel
