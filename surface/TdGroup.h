// Groups, knob maps, knob-map sets and the relationship and table managers: library objects the
// node and the factory hand out, each operation forwarding to the library.
#pragma once

#include "surface/TdCommon.h"
#include "surface/TdPrimitiveControl.h"

#include <vector>

namespace NTandel {

// Channel strips ganged under an optional master, and groups of groups. Made empty (no library
// call) or around a handle; the library deletes mirrors through the client deleter.
class TdGroup : public TdCommon {
public:
    TdGroup() = default;
    explicit TdGroup(void* handle) : TdCommon(handle) {}
    // Makes no library call, so destroying a TdGroup on the client side does not dissolve the
    // library's group; DestroyGroup of the relationship manager is the call for that.
    ~TdGroup() override = default;
    // Static because it works on an explicit pair of library handle and client object, not on the
    // handle of an existing group.
    static void SetClientWrapper(void* handle, void* wrapper);

    tERR AddChannelStripMember(TdCommon& member);
    tERR RemoveChannelStripMember(TdCommon& member);
    // Taken by value, so the call works on its own copy of the pointer list; the strips themselves
    // are not copied.
    tERR AddChannelStripMembers(std::vector<TdCommon*> members);
    tERR ClearChannelStripMembers();
    // Strips come back as raw pointers that hold no reference, while GetTdGroupMembers returns
    // shared pointers. Do not keep a strip pointer beyond the life of the strip.
    tERR GetChannelStripMembers(std::vector<TdCommon*>& out) const;
    tERR AddTdGroupMember(TdSharedPtr<TdGroup> group);
    tERR RemoveTdGroupMember(TdSharedPtr<TdGroup> group);
    tERR AddTdGroupMembers(const std::vector<TdSharedPtr<TdGroup>>& groups);
    tERR ClearTdGroupMembers();
    tERR GetTdGroupMembers(std::vector<TdSharedPtr<TdGroup>>& out) const;
    // Takes two lists because the two member kinds are held differently: strips by raw pointer,
    // groups by shared pointer.
    tERR ReplaceMembers(const std::vector<TdCommon*>& strips, const std::vector<TdSharedPtr<TdGroup>>& groups);
    tERR ClearAllMembers();
    tERR SetMaster(TdCommon& master);
    tERR GetMaster(TdCommon** master);
    tERR GetHasMaster(bool& has);
    tERR RemoveMaster();
    tERR SetActive(bool active);
    tERR GetActive(bool& active) const;
    tERR IsDead(bool& dead) const;
    tERR SetGroupName(const tTdString& name);
    tERR GetGroupName(tTdString& name) const;
    tERR SetSimplePersistenceID(const tTdString& id);
    // A group's own persistence ID, also when asked through TdCommon.
    tERR GetSimplePersistenceID(tTdString& id) override;
};

// One position of a knob map, with a color and four controls, each named by an ID string and not
// by an object. The position has a getter but no setter: it is given once, to
// TdKnobMap::CreateEntry.
class TdKnobMapEntry : public TdRefCountedObj {
public:
    explicit TdKnobMapEntry(void* handle) : TdRefCountedObj(handle) {}
    ~TdKnobMapEntry();
    static void SetClientWrapper(void* handle, void* wrapper);

    tERR GetPosition(int& position) const;
    tERR SetColor(unsigned color);
    tERR GetColor(unsigned& color) const;
    tERR SetKnob(const tTdString& id);
    tERR GetKnob(tTdString& id) const;
    tERR SetKnobTopSwitch(const tTdString& id);
    tERR GetKnobTopSwitch(tTdString& id) const;
    tERR SetUpperSwitch(const tTdString& id);
    tERR GetUpperSwitch(tTdString& id) const;
    tERR SetLowerSwitch(const tTdString& id);
    tERR GetLowerSwitch(tTdString& id) const;
};

// The layout for one form factor and its entries, addressed by position. The form factor ID can
// only be read here; it is chosen in TdKnobMapSet::CreateKnobMap.
class TdKnobMap : public TdCommon {
public:
    explicit TdKnobMap(void* handle) : TdCommon(handle) {}
    ~TdKnobMap() override;
    static void SetClientWrapper(void* handle, void* wrapper);

    tERR GetFormFactorID(tKnobFormFactorID& id) const;
    tERR GetFormFactorLayoutHints(unsigned& hints) const;
    tERR SetFormFactorLayoutHints(unsigned hints);
    // Columns come before rows, here and in the setter. Both are unsigned, so swapped arguments
    // still compile.
    tERR GetFormFactorDimensions(unsigned& columns, unsigned& rows) const;
    tERR SetFormFactorDimensions(unsigned columns, unsigned rows);
    tERR GetFormFactorShapeType(tFormFactorShapeType& shape) const;
    tERR SetFormFactorShapeType(tFormFactorShapeType shape);
    tERR CreateEntry(int position, TdSharedPtr<TdKnobMapEntry>& out);
    tERR GetEntry(int position, TdSharedPtr<TdKnobMapEntry>& out, bool create);
    tERR GetEntries(std::vector<TdSharedPtr<TdKnobMapEntry>>& out) const;
    tERR DestroyEntry(TdSharedPtr<TdKnobMapEntry> entry);
    // A plain 0 matches int exactly, so DestroyEntry(0) means position 0 and not an empty shared
    // pointer.
    tERR DestroyEntry(int position);
};

// The level above knob maps: a named set that creates, lists and destroys them. TdNode creates and
// finds the sets by a pair of strings.
class TdKnobMapSet : public TdRefCountedObj {
public:
    explicit TdKnobMapSet(void* handle) : TdRefCountedObj(handle) {}
    ~TdKnobMapSet();
    static void SetClientWrapper(void* handle, void* wrapper);

    tERR SetUserVisibleName(const tTdString& name);
    tERR GetUserVisibleName(tTdString& name) const;
    tERR CreateKnobMap(tKnobFormFactorID id, TdSharedPtr<TdKnobMap>& out);
    tERR GetKnobMaps(std::vector<TdSharedPtr<TdKnobMap>>& out) const;
    tERR DestroyKnobMap(TdSharedPtr<TdKnobMap> map);
};

// Creates and destroys groups and finds them by name, persistence ID, member or master.
// TdNode::GetRelationshipManager hands it out as a raw pointer, while the groups it returns are
// shared pointers.
class TdRelationshipManager : public TdRefCountedObj {
public:
    TdRelationshipManager() = default;  // owns
    explicit TdRelationshipManager(void* handle) : TdRefCountedObj(handle) {}
    static void SetClientWrapper(void* handle, void* wrapper);

    tERR CreateGroup(const tTdString& name, TdSharedPtr<TdGroup>& out);
    tERR GetGroupByName(const tTdString& name, TdSharedPtr<TdGroup>& out);
    tERR GetGroupByPersistenceID(const tTdString& id, TdSharedPtr<TdGroup>& out);
    tERR GetAllGroups(std::vector<TdSharedPtr<TdGroup>>& out);
    // Gives a list, since a member may sit in more than one group; the lookup by master below
    // gives a single group.
    tERR GetContainingGroups(const TdCommon& member, std::vector<TdSharedPtr<TdGroup>>& out);
    tERR GetMastersChildGroup(const TdCommon& master, TdSharedPtr<TdGroup>& out);
    tERR IsMaster(TdCommon& object, bool& master);
    tERR DestroyGroup(TdSharedPtr<TdGroup> group);
    tERR DestroyAllGroups();
    tERR RequestToPushGroupsToSurface();
    // Not offered: 0, nothing touched.
    tERR AddConnection(TdCommon* from, TdCommon* to);
    tERR AddConnections(TdCommon* from, const std::vector<TdCommon*>& to);
    // Many sources to one target, the mirror image of the overload above; which argument is the
    // vector decides the direction.
    tERR AddConnections(const std::vector<TdCommon*>& from, TdCommon* to);
    tERR RemoveConnection(TdCommon* from, TdCommon* to);
    tERR RemoveConnections(TdCommon* object, tCONN kind);
    tERR RequestToCreateGroup(unsigned int* id);
    tERR RequestToDestroyGroup(TdGroup* group);
};

// The primitive-table manager: one lazily made instance whose library handle is class-wide.
// Main thread only.
class TdTableManager {
public:
    static TdTableManager* GetInstance();
    static void Initialize();
    static void Destroy();
    // Static because the handle belongs to the class and not to the instance, so it can be asked
    // for without one.
    static void* LibraryHandle();

    tERR GetTableCount(unsigned long& count);
    tERR GetTableByIndex(unsigned long index, TdPrimitiveTable*& table) const;
    tERR GetTableByTUID(const tTdString& tuid, TdPrimitiveTable*& table);
    tERR GetTableByName(const tTdString& name, TdPrimitiveTable*& table);
    tERR AddTable(const tTdString& name, TdPrimitiveTable& table);
    tERR RemoveTable(const tTdString& name);
    tERR RemoveAllTables();

    virtual ~TdTableManager();

private:
    // Private, so code outside the class cannot make a second manager and has to go through
    // GetInstance.
    TdTableManager();
};

}  // namespace NTandel
