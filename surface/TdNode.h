// The node: the panel's presence on the surface network. It carries the persistence ID and name
// under which surfaces know the panel, binds appset files to surface types, holds the processors
// and receives node-level events through a callback trampoline.
#pragma once

#include "surface/TdCallbackRecords.h"
#include "surface/TdCommon.h"

#include <vector>

namespace NTandel {

class TdProcessor;
class TdControlTextDisplay;
class TdRelationshipManager;
class TdKnobMapSet;

// A surface seen by the node; the library's object, mirrored by handle only.
class TdSurface : public TdCommon {
public:
    using TdCommon::TdCommon;
};

// Built and destroyed on the main thread; OnCallback runs on the library's thread and must not wait
// for the main thread. A derived class calls DetachCallbacks() first in its destructor.
class TdNode : public TdCommon {
public:
    TdNode();
    ~TdNode() override;

    // `result` goes back to the library after the call.
    virtual void OnCallback(tEVT event, void* data1, void* data2, void* data3, int& result);

    void DetachCallbacks();

    tERR RegisterOnCallback(TdNodeCallbackFn fn);
    tERR SetUserVisibleName(const tTdString& name);
    tERR SetSimpleFriendlyName(const tTdString& name);
    tERR SetPersistenceID(const tTdString& id);
    tERR SetProjectPersistenceIDString(const tTdString& id);
    tERR GetProjectPersistenceIDString(tTdString& id);
    // The surface ID's two narrow (UTF-8) strings go as wide text, then the path.
    tERR SetAppsetForSurface(const tSurfaceID& surface, const tTdString& path);
    tERR RegisterProcessor(TdProcessor& processor);
    tERR UnregisterProcessor(TdProcessor& processor);
    tERR UnregisterAllProcessors();
    tERR RegisterSurface(TdSurface& surface);
    tERR UnregisterSurface(TdSurface& surface);
    tERR UnregisterAllSurfaces();
    tERR GetContainedProcessors(std::vector<TdProcessor*>& out);
    tERR GetContainedSurfaces(std::vector<TdSurface*>& out);
    tERR GetRelationshipManager(TdRelationshipManager** out);
    tERR Freeze();
    tERR Thaw();
    tERR Refresh();
    tERR SyncNode();
    tERR NodeIsFrozen(bool& frozen);
    tERR SurfaceDataHasChanged();
    tERR GetSupportDynamicChangeWhileAssigned(bool& support);
    tERR SetSupportDynamicChangeWhileAssigned(bool support);
    tERR BatchKnobMapSetRelatedChanges(bool batch);
    tERR SetMeterInfo(tMeterType type, float a, float b, float c);
    tERR GetMeterInfo(tMeterType type, float& a, float& b, float& c);
    tERR SetFormatForMultipleMeters(const std::vector<TdCommon*>& meters, unsigned format,
                                    const std::vector<unsigned>& values);
    tERR ChangeVisibility(const std::vector<TdCommon*>& shown, const std::vector<TdCommon*>& hidden);
    tERR BatchedMeterLockAndGetStagingBuffers(std::vector<unsigned*>& values, std::vector<unsigned char*>& flags);
    tERR BatchedMeterUnlock();
    tERR SetControlsForBatchedTimecodes(TdControlTextDisplay* first, TdControlTextDisplay* second);
    tERR SendDataToSurfaceNode(void* data, unsigned size, unsigned kind);
    tERR RequestDataFromSurfaceNode(void*& data, unsigned& size, unsigned kind);
    tERR CreateKnobMapSet(const tTdString& a, const tTdString& b, TdSharedPtr<TdKnobMapSet>& out);
    tERR GetKnobMapSet(const tTdString& a, const tTdString& b, TdSharedPtr<TdKnobMapSet>& out);
    tERR GetKnobMapSets(const tTdString& a, std::vector<TdSharedPtr<TdKnobMapSet>>& out);
    tERR DestroyKnobMapSet(const tTdString& a, const tTdString& b);
    tERR GetKnobMapSetIDs(const tTdString& a, std::vector<tTdString>& out);
    tERR GetFunctionIDs(std::vector<tTdString>& out);
    // Command 0 passes data (a tTdString*) as a string, command 1 (a TdCommon*) as its handle; both
    // answer 45 without a call when data is null. Other commands pass data unchanged.
    tERR TdNodeCommand(unsigned command, unsigned a, unsigned b, unsigned& result, void* data, void* data2);
};

// The node trampoline the constructor registers: nothing for a null or detached client.
void clientNodeCallOnCallback(void* client, int32_t event, void* record1, void* record2, void* record3,
                              int32_t* result);

}  // namespace NTandel
