// Control wrappers: one physical element of a processor (fader, knob, knob cell, multi-meter,
// switch, text display, or an array of knob cells or switches), each owning a fixed number of
// primitives.
#pragma once

#include "surface/TdCommon.h"
#include "surface/TdPrimitiveControl.h"

#include <vector>

namespace NTandel {

// Splits the control interface in two: questions of structure (type, primitives, nested controls)
// are pure virtual and left to the concrete kinds, while identity, parents, assignment and
// freezing are plain base methods that the kinds share. Results come back through out parameters
// beside a tERR status, with a few methods returning their answer directly. The arrays take
// pointers to separately built switches or knob cells and address them by index. Two macros keep
// the override lists of the kinds in step with the base.
class TdProcessor;
class TdSurface;
class TdControlBrowser;
class TdControlKnobCellArray;

// Both numbers are zero until filled in. GetGroups hands these out as separately allocated
// objects, so dropping its vector without deleting the elements leaks them.
struct KnobCellArrayGroupEntry {
    uint32_t first = 0;
    uint32_t second = 0;
};

// Constructed and destroyed on the caller's thread; a kind's destructor deletes the client wrappers
// of its primitives, then destroys its library object.
class TdControl : public TdCommon {
public:
    TdControl() = default;
    // Virtual, so a kind can be deleted through a TdControl pointer. By the time this runs,
    // GetContainedPrimitives no longer reaches the kind's override, so DestroyContainedPrimitives
    // has to be called from the kind's own destructor.
    ~TdControl() override = default;

    // Returns the count itself instead of a status, so the caller gets no error code here.
    virtual unsigned GetNumPrimitives() = 0;
    virtual tERR GetType(tCTL& type) = 0;
    virtual tERR GetPrimitive(unsigned index, TdPrimitiveControl** out) = 0;
    virtual tERR GetContainedPrimitives(std::vector<TdPrimitiveControl*>& out) = 0;
    // The extra leading argument selects this overload: (2, 0, &p) means row 2, index 0, while (2,
    // &p) means index 2.
    virtual tERR GetPrimitive(unsigned row, unsigned index, TdPrimitiveControl** out) = 0;
    virtual tERR GetControl(unsigned index, TdControl** out) = 0;
    virtual tERR GetContainedControls(std::vector<TdControl*>& out) = 0;

    // data1 and data2 are untyped, so the compiler cannot check that they suit the command; the
    // caller has to match them.
    tERR TdControlCommand(unsigned command, unsigned a, unsigned b, unsigned& result, void* data1, void* data2);
    tERR DisableStateChangeCallbacks(bool disable);
    tERR UnassignThisRemoteSurfaceControl();
    tERR Thaw();
    tERR Refresh();
    tERR Freeze();
    tERR GetIsArrayMember(bool& member);
    tERR GetChildKnobCellArray(TdControlKnobCellArray*& child);
    tERR GetHasChild(bool& has);
    tERR GetPeerKnobCell(TdControl*& peer, unsigned& id);
    tERR GetIsPeer(bool& peer, unsigned& id);
    tERR GetHasPeer(bool& has, unsigned& id);
    tERR GetMemberControlId(unsigned& id);
    // A bare bool cannot tell a single control from a failed lookup. GetControlType returns a
    // status beside the type for callers that need the difference.
    bool IsControlArray();  // false when the entry is missing
    tERR GetControlType(tCTL& type);
    tERR SetParentSurface(TdSurface* surface);
    tERR SetParentProcessor(TdProcessor* processor);
    tERR GetTdPControlBrowser(TdControlBrowser** browser);
    tERR AssignTo(const TdControlBrowser& browser);
    tERR AssignTo(const TdControl& control);
    tERR AssignTo(const tTdString* name);
    // The type of the out pointer alone selects the processor or the surface form. A bare nullptr
    // fits both and does not compile.
    tERR GetParent(TdProcessor** parent);
    tERR GetParent(TdSurface** parent);
    tERR GetId(unsigned& id);
    tERR SetId(unsigned id);
    tERR SetUserVisibleName(const tTdString& name);
    tERR SetSimpleFriendlyName(const tTdString& name);
    tERR SetPersistenceID(const tTdString& id);

protected:
    // Deletes every client primitive wrapper GetContainedPrimitives hands out.
    void DestroyContainedPrimitives();
};

// A kind with primitives of its own (the arrays have none).
#define TD_SINGLE_CONTROL_DECL(K) \
    K(); \
    ~K() override; \
    unsigned GetNumPrimitives() override; \
    tERR GetType(tCTL& type) override; \
    tERR GetPrimitive(unsigned index, TdPrimitiveControl** out) override; \
    tERR GetContainedPrimitives(std::vector<TdPrimitiveControl*>& out) override; \
    tERR GetPrimitive(unsigned row, unsigned index, TdPrimitiveControl** out) override; \
    tERR GetControl(unsigned index, TdControl** out) override; \
    tERR GetContainedControls(std::vector<TdControl*>& out) override;

class TdControlFader : public TdControl {
public:
    // The macro ends in its own semicolon, so none follows it. It belongs in the public section
    // because it declares the constructor and destructor.
    TD_SINGLE_CONTROL_DECL(TdControlFader)
};

class TdControlKnob : public TdControl {
public:
    TD_SINGLE_CONTROL_DECL(TdControlKnob)
};

// Must stay defined ahead of TdControlKnobCellArray, whose peer substitute switch methods use the
// nested tID; a forward declaration is not enough for that.
class TdControlKnobCell : public TdControl {
public:
    using tID = tKnobCellID;
    TD_SINGLE_CONTROL_DECL(TdControlKnobCell)
    // Attribute 80 (show plug-in) and 81 (plug-in is showing), as 0 or 1.
    tERR SetShowPlugin(bool show);
    tERR GetShowPlugin(bool& show);
    tERR SetPluginIsShowing(bool showing);
    tERR GetPluginIsShowing(bool& showing);
    tERR GetParentKnobCellArray(TdControlKnobCellArray*& parent);
};

class TdControlMultiMeter : public TdControl {
public:
    TD_SINGLE_CONTROL_DECL(TdControlMultiMeter)
    tERR GetVisibilityHandle(unsigned& handle);
    // The type of data is lost here, so whoever reads it back through GetUserData has to know what
    // to cast the void* to.
    tERR SetUserData(int key, void* data);
    tERR GetUserData(int& key, void*& data);
    tERR SetMasterMeterType(tMETERTYPE type);
    tERR GetFormat(unsigned& format, std::vector<unsigned>& values);
    // Takes its own copy of values, so the caller's vector stays as it was; GetFormat instead
    // takes a reference to the caller's vector.
    tERR SetFormat(unsigned format, std::vector<unsigned> values);
};

class TdControlSwitch : public TdControl {
public:
    TD_SINGLE_CONTROL_DECL(TdControlSwitch)
    tERR GetLedOverride(bool& on);
    tERR SetLedOverride(bool on);
    tERR GetSwitchMode(tSWITCH& mode);
    tERR SetSwitchMode(tSWITCH mode);
};

class TdControlTextDisplay : public TdControl {
public:
    TD_SINGLE_CONTROL_DECL(TdControlTextDisplay)
};

#undef TD_SINGLE_CONTROL_DECL

// Declares the same constructor, destructor and seven overrides as the macro for single controls.
// A new pure virtual in TdControl has to be added to both macros, or the kinds become abstract and
// can no longer be created.
#define TD_ARRAY_CONTROL_DECL(K) \
    K(); \
    ~K() override; \
    unsigned GetNumPrimitives() override; \
    tERR GetType(tCTL& type) override; \
    tERR GetPrimitive(unsigned index, TdPrimitiveControl** out) override; \
    tERR GetContainedPrimitives(std::vector<TdPrimitiveControl*>& out) override; \
    tERR GetPrimitive(unsigned row, unsigned index, TdPrimitiveControl** out) override; \
    tERR GetControl(unsigned index, TdControl** out) override; \
    tERR GetContainedControls(std::vector<TdControl*>& out) override;

class TdControlSwitchArray : public TdControl {
public:
    TD_ARRAY_CONTROL_DECL(TdControlSwitchArray)
    tERR NewRadioGroup(unsigned first, unsigned count);
    tERR NewConfigPage(unsigned first, unsigned count);
    tERR NewPage(unsigned first);
    tERR NewGroup(unsigned first, unsigned count);
    tERR Replace(unsigned index, TdControlSwitch* control);
    tERR Remove(unsigned index);
    // index is a reference for the result, unlike the index passed by value to Replace and Remove.
    tERR PushBack(TdControlSwitch* control, unsigned& index);
};

class TdControlKnobCellArray : public TdControl {
public:
    TD_ARRAY_CONTROL_DECL(TdControlKnobCellArray)
    tERR AddPeerKnobCellMatchingRemoteID(unsigned index, TdControlKnobCell* cell, unsigned& peer, unsigned remoteId);
    tERR PushBackMatchingRemoteID(TdControlKnobCell* cell, unsigned& index, unsigned remoteId);
    tERR DisengageChild(unsigned index);
    tERR EngageChild(unsigned index);
    tERR RemoveChild(unsigned index);
    tERR GetChild(unsigned index, TdControlKnobCellArray*& child);
    // The child is taken by reference, so there is no null case to pass; GetChild gives it back as
    // a pointer.
    tERR AddChild(unsigned index, TdControlKnobCellArray& child);
    tERR GetKnobCellOrder(tKNOBCELLORDER& order);
    tERR SetKnobCellOrder(tKNOBCELLORDER order);
    tERR GetPeerSubstituteSwitch(TdControlKnobCell::tID& id);
    tERR SetPeerSubstituteSwitch(TdControlKnobCell::tID id);
    tERR GetPeerKnobCellID(unsigned index, unsigned& id);
    // Hides the two-argument GetPeerKnobCell of TdControl, because a name declared in a derived
    // class hides the base's overloads. To reach that one on an array, call it through a TdControl
    // reference or qualify the name.
    tERR GetPeerKnobCell(unsigned index, TdControlKnobCell*& cell, unsigned& id);
    tERR AddPeerKnobCell(unsigned index, TdControlKnobCell* cell, unsigned& peer, TdControlBrowser* browser);
    tERR AddPeerKnobCell(unsigned index, TdControlKnobCell* cell, unsigned& peer);
    tERR NewConfigPage(unsigned first);
    tERR NewPage(unsigned first);
    tERR NewGroup(unsigned first, unsigned count);
    // The id here and the index of GetContainedControlByIndex are both unsigned, so mixing them up
    // still compiles.
    tERR GetContainedControlByMemberID(unsigned id, TdControl** out);
    tERR GetContainedControlByIndex(unsigned index, TdControl** out);
    tERR Replace(unsigned index, TdControlKnobCell* cell);
    tERR Remove(unsigned index);
    tERR PushBack(TdControlKnobCell* cell, unsigned& index, TdControlBrowser* browser);
    tERR PushBack(TdControlKnobCell* cell, unsigned& index);
    tERR GetConfigPages(std::vector<unsigned>& pages);
    // Fills plain numbers, so nothing has to be deleted afterwards, unlike the entries from
    // GetGroups.
    tERR GetPages(std::vector<unsigned>& pages);
    // One new entry per group, replacing the list on status 0 (the caller deletes them).
    tERR GetGroups(std::vector<KnobCellArrayGroupEntry*>& groups);
};

#undef TD_ARRAY_CONTROL_DECL

}  // namespace NTandel
