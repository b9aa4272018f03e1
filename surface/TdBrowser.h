// Browsers: read-mostly views onto library objects (a node on the network, its processors and
// surfaces, their controls and primitives). The library hands them out; TdBrowser::Destroy ends
// them.
#pragma once

#include "surface/TdCommon.h"
#include "surface/TdTypes.h"

#include <vector>

namespace NTandel {

// Forward declarations are enough here, since these types appear only as pointers and references
// up to their definitions. Code that dereferences them needs the full header.
class TdNode;
class TdControl;
class TdSurface;
class TdPrimitiveControl;
class TdControlBrowser;
class TdControlKnobCellArrayBrowser;
class TdPrimitiveControlBrowser;
class TdSurfaceBrowser;
class TdProcessorBrowser;

struct TdLayoutChannel {
    using tNAM = int32_t;
};

// One row of a control list. The browser pointer is not owned: copying or dropping an entry
// neither duplicates nor ends the browser. It can be null while the numbers are still filled in,
// when the library gave neither a wrapper nor a handle.
struct OneTdControlBrowserEntryW {
    TdControlBrowser* browser = nullptr;
    uint32_t first = 0, second = 0, third = 0;
    bool flag = false;
};

// The name is held as a text of its own, whereas the browser is a plain pointer that the entry
// does not end.
struct OneTdPrimitiveControlBrowserEntryW {
    TdPrimitiveControlBrowser* browser = nullptr;
    uint32_t first = 0, second = 0;
    tTdString name;
};

// Plain data without a browser pointer, so a list of these leaves the caller nothing to destroy.
struct tOneTdControlInfo {
    tTdString name;
    uint32_t numbers[6] = {};
    bool flags[4] = {};
};

// The root of the browser classes: {virtual table; library handle}. Not touched by the panel's
// threads; no lock.
class TdBrowser {
public:
    TdBrowser() = default;
    // Stores the handle without calling the library. Being explicit, it keeps a stray void* from
    // turning into a browser.
    explicit TdBrowser(void* handle) : m_handle(handle) {}
    // Copying is barred because two wrappers would share one handle, and destroying both would end
    // the library's object twice.
    TdBrowser(const TdBrowser&) = delete;
    TdBrowser& operator=(const TdBrowser&) = delete;

    // The classes derived in this header override none of these virtual methods, so attribute
    // queries on them run the TdBrowser versions with the TdBrowser slots.
    virtual tERR GetAttribute(const tTdString& name, tTdString& value, bool a, bool b);
    virtual tERR GetAttribute(const tTdString& name, int& value, bool a, bool b);
    virtual tERR GetAttribute(unsigned int id, tTdString& value, bool a, bool b);
    virtual tERR GetAttribute(unsigned int id, int& value, bool a, bool b);
    virtual tERR GetAttribute(tATRIBID id, tTdString& value, bool a, bool b);
    // The attribute lists: one new binding per attribute on status 0 (the caller deletes them).
    virtual tERR GetAllAttributes2(std::vector<tOneAttributeBinding*>& out, bool flag);
    virtual tERR GetAllPrimitiveAttributesInStringForm(std::vector<tOneAttributeBinding*>& out, bool flag);
    virtual tERR GetSimpleFriendlyName(tTdString& name);
    virtual tERR GetPersistenceID(tTdString& id);
    virtual tERR RefreshBaseAttributes();
    // Does not touch the library. A plain delete frees the wrapper alone and leaves the handle's
    // object alive, which is why browsers are ended through Destroy.
    virtual ~TdBrowser() = default;

    // Lends the handle without giving it up; it is null for a default-constructed browser.
    void* GetHandle() const { return m_handle; }
    tERR SetIsDirectToNodeConnection(bool direct);  // 0 when the entry is missing
    static void SetClientWrapper(void* handle, void* wrapper);
    // Ends a browser: the library's side when the entry resolves, then the wrapper. Null: nothing.
    static void Destroy(TdBrowser* browser);

protected:
    // Set at construction and not changed by the methods of these classes. Destroy reads it just
    // before deleting the wrapper.
    void* m_handle = nullptr;
};

// The methods added here are not virtual, so the static type of the pointer decides which one runs
// when a derived class declares the same name.
class TdControlBrowser : public TdBrowser {
public:
    using TdBrowser::TdBrowser;
    tERR GetControlType(tCTL& type);
    bool IsArrayControl() { return false; }
    // Answers without calling the library or reading the string, so null is accepted. A literal
    // nullptr is ambiguous between the three pointer overloads; pass a typed pointer.
    tERR AssignTo(const tTdString*) { return kTdNotApplicable; }
    tERR AssignTo(const TdControlBrowser* browser);
    tERR AssignTo(const TdControl* control);
    tERR SyncPrimitiveControl(unsigned int index);  // 0 when the entry is missing
    tERR SyncControl();                             // 0 when the entry is missing
    tERR RefreshFromRemote();
    tERR GetChildKnobCellArray(TdControlKnobCellArrayBrowser*& child);
    tERR GetHasChild(bool& has);
    tERR GetPeerKnobCell(TdControlBrowser*& peer, unsigned int& id);
    tERR GetIsPeer(bool& peer, unsigned int& id);
    tERR GetHasPeer(bool& has, unsigned int& id);
    tERR GetAssignedMemberControlID(unsigned int& id);
    tERR GetContainedControlCount(int& count);
    tERR GetContainedPrimitiveControlCount(int& count);
    tERR GetAttributeForContainedPrimitive(int index, tATRIBID id, int& value);
    tERR GetAttributeForContainedPrimitive(int index, tATRIBID id, tTdString& value);
    tERR GetAttributeForContainedPrimitive(int index, tTdString name, int& value);
    tERR GetAttributeForContainedPrimitive(int index, tTdString name, tTdString& value);
    tERR GetInfoForAllContainedControls(std::vector<tOneTdControlInfo>& out);
    tERR GetAllContainedControls(std::vector<OneTdControlBrowserEntryW>& out);
    tERR GetAllContainedPrimitiveControls(std::vector<OneTdPrimitiveControlBrowserEntryW>& out);
    // A null out is allowed: the call is still made and its status returned.
    tERR GetOneContainedControl(int index, TdControlBrowser** out);
};

class TdControlDualJoystickBrowser : public TdControlBrowser {
public:
    using TdControlBrowser::TdControlBrowser;
    tERR GetJoystick1Used(bool& used) const;
};

class TdControlKnobCellArrayBrowser : public TdControlBrowser {
public:
    using TdControlBrowser::TdControlBrowser;
    tERR GetKnobCellOrder(tKNOBCELLORDER& order);
    // Leaves the vector untouched and calls no library entry.
    tERR GetGroups(std::vector<struct KnobCellArrayGroupEntry*>&) { return kTdNotApplicable; }
    tERR AssignToPage(const TdControl* control, int page, tPageType type);
    // Hides the base method of the same name, which uses a different slot.
    tERR RefreshFromRemote();
    tERR GetPeerSubstituteSwitch(tKnobCellID& id);
    tERR AssignToTheseIDs(const TdControl* control, const std::vector<int>& ids);
    tERR AssignToTheseIndices(const TdControl* control, const std::vector<int>& indices);
    tERR EngageChildIfOneExists(unsigned int index, bool& engaged, TdControlKnobCellArrayBrowser*& child);
    tERR GetChild(unsigned int index, TdControlKnobCellArrayBrowser*& child);
    // Hides the base GetPeerKnobCell, whose arguments are the peer and then an id. To call that
    // one on an array browser, qualify it with TdControlBrowser.
    tERR GetPeerKnobCell(unsigned int index, TdControlBrowser*& peer);
    tERR GetConfigPages(std::vector<unsigned int>& pages);
    tERR GetPages(std::vector<unsigned int>& pages);
};

class TdControlMultiMeterBrowser : public TdControlBrowser {
public:
    using TdControlBrowser::TdControlBrowser;
    tERR GetMasterMeterType(tMETERTYPE& type) const;
};

class TdControlSwitchBrowser : public TdControlBrowser {
public:
    using TdControlBrowser::TdControlBrowser;
    tERR GetSwitchMode(tSWITCH& mode) const;
};

class TdNodeBrowser : public TdBrowser {
public:
    using TdBrowser::TdBrowser;
    tERR GetContainedProcessorCount(int& count);
    tERR GetContainedSurfaceCount(int& count);
    tERR GetNetworkObject(void*& object);
    tERR GetSurfaceDataPayloadFromRemoteNode(void*& data, unsigned int& size, unsigned int kind);
    tERR SendSurfaceDataPayloadToRemoteNode(const void* data, unsigned int size, unsigned int kind);
    tERR AttachToNode(const TdNode& node, const char* a, const char* b);
    tERR AttachToNodeAndGetAppset(const TdNode& node, const char* a, const char* b, const tTdString& appset);
    tERR UnassignAnythingAssignedToThisNode(const tTdString& name);
    // Only the overload taking a name reaches the library; this one ignores the node and reports
    // kTdNotApplicable.
    tERR UnassignAnythingAssignedToThisNode(TdNode&) { return kTdNotApplicable; }
    tERR GetOneContainedSurface(int index, TdSurfaceBrowser** out);
    // Accepts a null out like GetOneContainedSurface. The browser may be a wrapper known to the
    // library or a new one, unlike GetAllContainedProcessors, which builds new ones.
    tERR GetOneContainedProcessor(int index, TdProcessorBrowser** out);
    // New wrappers for every non-null handle, null entries kept; replaced on status 0.
    tERR GetAllContainedSurfaces(std::vector<TdSurfaceBrowser*>& out);
    tERR GetAllContainedProcessors(std::vector<TdProcessorBrowser*>& out);
};

class TdPrimitiveControlBrowser : public TdBrowser {
public:
    using TdBrowser::TdBrowser;
    tERR GetPrimitiveControlType(tPRM& type);
    tERR AssignTo(const TdPrimitiveControl* primitive);
    // Only the TdPrimitiveControl overload is forwarded. This one and the next ignore their
    // argument, so nothing is assigned and the caller sees kTdNotApplicable.
    tERR AssignTo(const tTdString*) { return kTdNotApplicable; }
    tERR AssignTo(const TdPrimitiveControlBrowser*) { return kTdNotApplicable; }
};

class TdProcessorBrowser : public TdBrowser {
public:
    using TdBrowser::TdBrowser;
    tERR GetContainedControlCount(int& count);
    tERR SyncProcessor();  // 0 when the entry is missing
    tERR AssignTo(const TdSurface& surface, unsigned int slot);
    // Of the AssignTo overloads, only the one taking a TdSurface and a slot number is forwarded;
    // this one and the next return kTdNotApplicable without effect.
    tERR AssignTo(const tTdString*) { return kTdNotApplicable; }
    tERR AssignTo(const TdSurfaceBrowser&) { return kTdNotApplicable; }
    // Rewrites out whenever the entry was called, even on a failing status, so check the status
    // before using the entry.
    tERR GetContainedControlByControlType(tCTL type, OneTdControlBrowserEntryW& out);
    tERR GetContainedControlByLayoutName(TdLayoutChannel::tNAM name, OneTdControlBrowserEntryW& out);
    tERR GetOneContainedControl(int index, TdControlBrowser** out);
    tERR GetAllContainedControls(std::vector<OneTdControlBrowserEntryW>& out);
};

// Adds no operations of its own; the separate type lets surface lists and single results be typed
// apart from processors.
class TdSurfaceBrowser : public TdBrowser {
public:
    using TdBrowser::TdBrowser;
};

}  // namespace NTandel
