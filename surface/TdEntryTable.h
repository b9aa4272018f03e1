// The one list of the control-surface library's entry points: every name with its signature, per
// wrapper class. The wrapper's dispatch tables and the test double's exports are both generated
// from it, so the two cannot drift apart.
//
// A row is X(name, result, parameter types...). Parameter types, in call order:
//   H   a library handle, a client object's address or any other opaque pointer
//   U, I, F, B, UL   uint32_t, int32_t, float, bool, uint64_t (unsigned short goes as U, short as I)
//   SI  a buffer body the library only reads (a string, a vector, a list of handles)
//   SO  a buffer body the library fills (resizing it through the body's own functions)
//   PU, PI, PF, PB, PH, PW, PUL, PC   out-pointers to uint32_t, int32_t, float, bool, void*,
//       uint16_t, uint64_t and uint8_t
// Results: E (status), H (handle or pointer), V (nothing), B, I.
#pragma once

#include "surface/TdTypes.h"

namespace NTandel::abi {

using E = tERR;
using H = void*;
using V = void;
using U = uint32_t;
using I = int32_t;
using F = float;
using B = bool;
using UL = uint64_t;
using SI = const TdBufferBody*;
using SO = TdBufferBody*;
using PU = uint32_t*;
using PI = int32_t*;
using PF = float*;
using PB = bool*;
using PH = void**;
using PW = uint16_t*;
using PUL = uint64_t*;
using PC = uint8_t*;
using NodeCb = TdNodeCallbackFn;
using ConfirmCb = TdConfirmValueCallbackFn;
using PrimitiveCb = TdPrimitiveCallbackFn;
using ControlCb = TdControlCallbackFn;
using ProcessorCb = TdProcessorCallbackFn;
using DeleterCb = TdDeleterCallbackFn;
using OutputCb = TdOutputCallbackFn;
using StructuredOutputCb = TdStructuredOutputCallbackFn;

}  // namespace NTandel::abi

// ---- Reference counting and the common base --------------------------------------------------

#define TD_ENTRIES_TdRefCountedObj(X) \
    X(TdRefCountedObjretain, E, H) \
    X(TdRefCountedObjrelease, E, H)

// Every row but the last ends in a backslash, because the whole list is one macro body. A //
// comment put between rows would swallow every row after it, since lines are joined before
// comments are removed. The trailing flag differs by key form: the two Attribute2 setters and
// DeleteAttribute2Uint32 end in a bool, while the string-keyed and int32-keyed setters and the
// plain deletes end in a uint32_t. A B written for a U still compiles for most callers, so take
// the column from the library's signature, not from a neighbouring row.
#define TD_ENTRIES_TdCommon(X) \
    X(TdCommonGetSimpleFriendlyName, E, H, SO) \
    X(TdCommonGetSimplePersistenceID, E, H, SO) \
    X(TdCommonGetFullPersistenceID, E, H, SO) \
    X(TdCommonGetAttributeUint32String, E, H, U, SO) \
    X(TdCommonGetAttributeUint32Int32V21, E, H, U, PI) \
    X(TdCommonGetAllAttributesV21, E, H, SO, SO) \
    X(TdCommonSetAttribute2Uint32Int32, E, H, U, I, B) \
    X(TdCommonSetAttribute2Uint32String, E, H, U, SI, B) \
    X(TdCommonDeleteAttribute2Uint32, E, H, U, B) \
    X(TdCommonGetAttributeStringString, E, H, SI, SO) \
    X(TdCommonGetAttributeStringInt32V21, E, H, SI, PI) \
    X(TdCommonSetAttributeStringString, E, H, SI, SI, U) \
    X(TdCommonSetAttributeStringInt32, E, H, SI, I, U) \
    X(TdCommonDeleteAttributeString, E, H, SI, U) \
    X(TdCommonSetAttributeInt32Int32, E, H, I, I, U) \
    X(TdCommonSetAttributeInt32String, E, H, I, SI, U) \
    X(TdCommonDeleteAttributeUint32, E, H, U, U) \
    X(TdCommonTdCommonCommandV21, E, H, U, U, U, PU, H, H) \
    X(TdCommonGetUserPointerV21, H, H) \
    X(TdCommonGetUserPointerByRefV21, E, H, PH) \
    X(TdCommonSetUserPointer, E, H, H) \
    X(TdCommonClearUserPointer, E, H)

// ---- Library start, registration and the node ------------------------------------------------

#define TD_ENTRIES_TandelManager(X) \
    X(TandelManagerInitializeV21, E, I, UL, U) \
    X(TandelManagerDestroy, E) \
    X(TandelManagerGetInitializationStatus, E) \
    X(TandelManagerregisterDeleterCallback, E, DeleterCb) \
    X(TandelManagerGetVersionInfoV21, E, SO, PI, PU, PU, PU) \
    X(TandelManagerSetInternalFeature, V, I, H) \
    X(TandelManagerSetTandelDllHSLEnabled, V, B) \
    X(TandelManagerSetTdHSLStructuredOutputCallback, V, StructuredOutputCb) \
    X(TandelManagerSetTdHSLOutputCallback, V, OutputCb)

// The first row has a result and no parameter types, so whatever is passed as X must accept an
// empty tail, and so must the parameter helpers at the end of this header. The two last rows take
// an int32_t before their two filled buffers, which TandelGetRegisteredNodes does not.
#define TD_ENTRIES_Tandel(X) \
    X(TandelRetrieveLegacyInstance, H) \
    X(TandelRegisterNode, E, H, H, SI) \
    X(TandelUnregisterNode, E, H, H) \
    X(TandelMakeNodeBrowser, E, H, H, PH, PH) \
    X(TandelGetRegisteredNodes, E, H, SO, SO) \
    X(TandelGetRegisteredProcessorsV21, E, H, I, SO, SO) \
    X(TandelGetRegisteredSurfacesV21, E, H, I, SO, SO)

// An entry name is the class name followed by the method name, which is why the last row reads
// TdNodeTdNode...: the method itself starts with the class name. The constructor's result is H, so
// it returns only a pointer and has no tERR to report with. Setters take plain values and their
// getters take the pointer form in the same order: SetMeterInfo is I, F, F, F and GetMeterInfo is
// I, PF, PF, PF. A change to one side of such a pair needs the same change on the other.
#define TD_ENTRIES_TdNode(X) \
    X(TdNodeConstructor, H, H) \
    X(TdNodeDestructor, E, H) \
    X(TdNodeRegisterOnCallbackV21, E, H, NodeCb) \
    X(TdNodeSetUserVisibleName, E, H, SI) \
    X(TdNodeSetSimpleFriendlyName, E, H, SI) \
    X(TdNodeSetPersistenceID, E, H, SI) \
    X(TdNodeSetProjectPersistenceIDString, E, H, SI) \
    X(TdNodeGetProjectPersistenceIDString, E, H, SO) \
    X(TdNodeSetAppsetForSurface, E, H, SI, SI, SI) \
    X(TdNodeRegisterProcessor, E, H, H) \
    X(TdNodeUnregisterProcessor, E, H, H) \
    X(TdNodeUnregisterAllProcessors, E, H) \
    X(TdNodeRegisterSurface, E, H, H) \
    X(TdNodeUnregisterSurface, E, H, H) \
    X(TdNodeUnregisterAllSurfaces, E, H) \
    X(TdNodeGetContainedProcessors, E, H, SO, SO) \
    X(TdNodeGetContainedSurfaces, E, H, SO, SO) \
    X(TdNodeGetRelationshipManager, E, H, PH, PH) \
    X(TdNodeFreeze, E, H) \
    X(TdNodeThaw, E, H) \
    X(TdNodeRefresh, E, H) \
    X(TdNodeSyncNode, E, H) \
    X(TdNodeNodeIsFrozen, E, H, PB) \
    X(TdNodeSurfaceDataHasChanged, E, H) \
    X(TdNodeGetSupportDynamicChangeWhileAssigned, E, H, PB) \
    X(TdNodeSetSupportDynamicChangeWhileAssigned, E, H, B) \
    X(TdNodeBatchKnobMapSetRelatedChanges, E, H, B) \
    X(TdNodeSetMeterInfo, E, H, I, F, F, F) \
    X(TdNodeGetMeterInfo, E, H, I, PF, PF, PF) \
    X(TdNodeSetFormatForMultipleMeters, E, H, SI, U, SI) \
    X(TdNodeChangeVisibility, E, H, SI, SI) \
    X(TdNodeBatchedMeterLockAndGetStagingBuffers, E, H, SO, SO) \
    X(TdNodeBatchedMeterUnlock, E, H) \
    X(TdNodeSetControlsForBatchedTimecodes, E, H, H, H) \
    X(TdNodeSendDataToSurfaceNode, E, H, H, U, U) \
    X(TdNodeRequestDataFromSurfaceNodeV21, E, H, PH, PU, U) \
    X(TdNodeCreateKnobMapSet, E, H, SI, SI, PH, PH) \
    X(TdNodeGetKnobMapSet, E, H, SI, SI, PH, PH) \
    X(TdNodeGetKnobMapSets, E, H, SI, SO, SO) \
    X(TdNodeDestroyKnobMapSet, E, H, SI, SI) \
    X(TdNodeGetKnobMapSetIDs, E, H, SI, SO) \
    X(TdNodeGetFunctionIDs, E, H, SO) \
    X(TdNodeTdNodeCommandV21, E, H, U, U, U, PU, H, H)

// ---- Processors --------------------------------------------------------------------------------

#define TD_ENTRIES_TdProcessor(X) \
    X(TdProcessorConstructor, H, H) \
    X(TdProcessorDestructor, E, H) \
    X(TdProcessorRegisterOnConfirmValueCallbackV21, E, H, ConfirmCb) \
    X(TdProcessorRegisterOnPrimitiveCallbackV21, E, H, PrimitiveCb) \
    X(TdProcessorRegisterOnControlCallbackV21, E, H, ControlCb) \
    X(TdProcessorRegisterOnProcessorCallbackV21, E, H, ProcessorCb) \
    X(TdProcessorTdProcessorCommandV21, E, H, U, U, U, PU, H, H) \
    X(TdProcessorThaw, E, H) \
    X(TdProcessorRefresh, E, H) \
    X(TdProcessorFreeze, E, H) \
    X(TdProcessorGetSurfaceIsVisibleV21, E, H, PB) \
    X(TdProcessorAssignToSurfaceBrowser, E, H, H) \
    X(TdProcessorAssignToString, E, H, SI) \
    X(TdProcessorGetParentNode, E, H, PH) \
    X(TdProcessorGetParentProcessor, E, H, PH) \
    X(TdProcessorAddProcessor, E, H, H) \
    X(TdProcessorAddControl, E, H, H) \
    X(TdProcessorRemoveControl, E, H, H) \
    X(TdProcessorGetTdProcessorBrowser, E, H, PH, PH, PI) \
    X(TdProcessorSetUserVisibleName, E, H, SI) \
    X(TdProcessorSetSimpleFriendlyName, E, H, SI) \
    X(TdProcessorSetPersistenceID, E, H, SI) \
    X(TdProcessorSetLabel, E, H, SI, SI, SI) \
    X(TdProcessorGetContainedProcessors, E, H, SO, SO) \
    X(TdProcessorGetContainedControls, E, H, SO, SO)

// ---- Controls ----------------------------------------------------------------------------------

#define TD_ENTRIES_TdControl(X) \
    X(TdControlTdControlCommandV21, E, H, U, U, U, PU, H, H) \
    X(TdControlDisableStateChangeCallbacks, E, H, B) \
    X(TdControlUnassignThisRemoteSurfaceControl, E, H) \
    X(TdControlThaw, E, H) \
    X(TdControlRefresh, E, H) \
    X(TdControlFreeze, E, H) \
    X(TdControlGetIsArrayMemberV21, E, H, PB) \
    X(TdControlGetChildKnobCellArray, E, H, PH) \
    X(TdControlGetHasChildV21, E, H, PB) \
    X(TdControlGetPeerKnobCellV21, E, H, PH, PU) \
    X(TdControlGetIsPeerV21, E, H, PB, PU) \
    X(TdControlGetHasPeerV21, E, H, PB, PU) \
    X(TdControlGetMemberControlIdV21, E, H, PU) \
    X(TdControlIsControlArray, B, H) \
    X(TdControlGetControlTypeV21, E, H, PI) \
    X(TdControlSetParentSurface, E, H, H) \
    X(TdControlSetParentProcessor, E, H, H) \
    X(TdControlGetTdPControlBrowser, E, H, PH) \
    X(TdControlAssignToControlBrowser, E, H, H) \
    X(TdControlAssignToControl, E, H, H) \
    X(TdControlAssignToString, E, H, SI) \
    X(TdControlGetParentProcessor, E, H, PH) \
    X(TdControlGetParentSurface, E, H, PH) \
    X(TdControlGetIdV21, E, H, PU) \
    X(TdControlSetId, E, H, U) \
    X(TdControlSetUserVisibleName, E, H, SI) \
    X(TdControlSetSimpleFriendlyName, E, H, SI) \
    X(TdControlSetPersistenceID, E, H, SI)

// A single control kind: its life, its type and its primitives (client, handle, kind).
#define TD_SINGLE_CONTROL(X, K) \
    X(K##Constructor, H, H) \
    X(K##Destructor, E, H) \
    X(K##GetTypeV21, E, H, PI) \
    X(K##GetPrimitiveV21, E, H, U, PH, PH, PI) \
    X(K##GetContainedPrimitives, E, H, SO, SO, SO)

// The kind name is pasted in front of five shared suffixes, giving TdControlFaderConstructor,
// TdControlFaderDestructor, TdControlFaderGetTypeV21 and so on. As the argument is used only next
// to ##, it is taken letter for letter and never expanded as a macro, so it must be spelled
// exactly as the library spells the class.
#define TD_ENTRIES_TdControlFader(X) TD_SINGLE_CONTROL(X, TdControlFader)
// These names share their opening letters with those of the knob cell and knob cell array kinds. A
// row therefore belongs to a class because of the list it stands in; sorting rows by name prefix
// would mix the three up.
#define TD_ENTRIES_TdControlKnob(X) TD_SINGLE_CONTROL(X, TdControlKnob)
// A kind with no rows of its own is just the shared macro. If it gains one, use the continued form
// below: the shared macro first, then the extra X rows, with no commas between them.
#define TD_ENTRIES_TdControlTextDisplay(X) TD_SINGLE_CONTROL(X, TdControlTextDisplay)

// Six rows: the five shared ones and the parent lookup. That lookup has a single PH, unlike
// GetPrimitiveV21, which fills two pointers and a kind, so the two cannot share a call helper.
#define TD_ENTRIES_TdControlKnobCell(X) \
    TD_SINGLE_CONTROL(X, TdControlKnobCell) \
    X(TdControlKnobCellGetParentKnobCellArray, E, H, PH)

// Eleven rows. User data is an integer and a pointer, set as I, H and read back as PI, PH in the
// same order. The master meter type can only be set through this list; its getter is a row of
// TdControlMultiMeterBrowser. The format travels as a number plus a buffer, and the buffer column
// turns from SI to SO between setter and getter because the library has to be able to resize what
// it fills.
#define TD_ENTRIES_TdControlMultiMeter(X) \
    TD_SINGLE_CONTROL(X, TdControlMultiMeter) \
    X(TdControlMultiMeterGetVisibilityHandle, E, H, PU) \
    X(TdControlMultiMeterSetUserData, E, H, I, H) \
    X(TdControlMultiMeterGetUserData, E, H, PI, PH) \
    X(TdControlMultiMeterSetMasterMeterTypeV21, E, H, I) \
    X(TdControlMultiMeterGetFormat, E, H, PU, SO) \
    X(TdControlMultiMeterSetFormat, E, H, U, SI)

// Nine rows. The LED override getter carries the V21 suffix and its setter does not, while both
// switch mode rows carry it. The suffix is part of the entry's name, so one half of a pair cannot
// be derived from the other by swapping Get and Set.
#define TD_ENTRIES_TdControlSwitch(X) \
    TD_SINGLE_CONTROL(X, TdControlSwitch) \
    X(TdControlSwitchGetLedOverrideV21, E, H, PB) \
    X(TdControlSwitchSetLedOverride, E, H, B) \
    X(TdControlSwitchGetSwitchModeV21, E, H, PI) \
    X(TdControlSwitchSetSwitchModeV21, E, H, I)

// An array kind: primitives by row and index, and the controls it holds (client, handle).
#define TD_ARRAY_CONTROL(X, K) \
    X(K##Constructor, H, H) \
    X(K##Destructor, E, H) \
    X(K##GetTypeV21, E, H, PI) \
    X(K##GetPrimitiveV21, E, H, U, U, PH, PH, PI) \
    X(K##GetContainedControls, E, H, SO, SO)

// Thirteen rows, five of them from the array macro. The array form of GetPrimitiveV21 takes two
// uint32_t before its out-pointers where the single-control form takes one, and
// GetContainedControls fills two buffers where GetContainedPrimitives fills three. Building this
// list on TD_SINGLE_CONTROL would thus change signatures as well as names. PushBackV21 is the one
// row of its own that gives back a number, through the PU.
#define TD_ENTRIES_TdControlSwitchArray(X) \
    TD_ARRAY_CONTROL(X, TdControlSwitchArray) \
    X(TdControlSwitchArrayGetControl, E, H, U, PH) \
    X(TdControlSwitchArrayNewRadioGroup, E, H, U, U) \
    X(TdControlSwitchArrayNewConfigPage, E, H, U, U) \
    X(TdControlSwitchArrayNewPage, E, H, U) \
    X(TdControlSwitchArrayNewGroup, E, H, U, U) \
    X(TdControlSwitchArrayReplace, E, H, U, H) \
    X(TdControlSwitchArrayRemove, E, H, U) \
    X(TdControlSwitchArrayPushBackV21, E, H, H, PU)

// Near-identical names differ in their tail. PushBackV21 is H, H, PU; the Browser form adds an H
// after the PU, and the MatchingRemoteID form adds a U there instead. NewConfigPage takes one
// number here but two in the switch array list, so rows must not be copied across. The ByMemberID
// and ByIndex lookups have the same types, so using one for the other compiles and quietly reads
// the number in the wrong sense.
#define TD_ENTRIES_TdControlKnobCellArray(X) \
    TD_ARRAY_CONTROL(X, TdControlKnobCellArray) \
    X(TdControlKnobCellArrayAddPeerKnobCellMatchingRemoteIDV21, E, H, U, H, PU, U) \
    X(TdControlKnobCellArrayPushBackMatchingRemoteIDV21, E, H, H, PU, U) \
    X(TdControlKnobCellArrayDisengageChild, E, H, U) \
    X(TdControlKnobCellArrayEngageChild, E, H, U) \
    X(TdControlKnobCellArrayRemoveChild, E, H, U) \
    X(TdControlKnobCellArrayGetChild, E, H, U, PH) \
    X(TdControlKnobCellArrayAddChildV21, E, H, U, PH, H) \
    X(TdControlKnobCellArrayGetKnobCellOrderV21, E, H, PI) \
    X(TdControlKnobCellArraySetKnobCellOrderV21, E, H, I) \
    X(TdControlKnobCellArrayGetPeerSubstituteSwitchV21, E, H, PI) \
    X(TdControlKnobCellArraySetPeerSubstituteSwitchV21, E, H, I) \
    X(TdControlKnobCellArrayGetPeerKnobCellIDV21, E, H, U, PU) \
    X(TdControlKnobCellArrayGetPeerKnobCellV21, E, H, U, PH, PU) \
    X(TdControlKnobCellArrayAddPeerKnobCellBrowserV21, E, H, U, H, PU, H) \
    X(TdControlKnobCellArrayAddPeerKnobCellV21, E, H, U, H, PU) \
    X(TdControlKnobCellArrayNewConfigPage, E, H, U) \
    X(TdControlKnobCellArrayNewPage, E, H, U) \
    X(TdControlKnobCellArrayNewGroup, E, H, U, U) \
    X(TdControlKnobCellArrayGetContainedControlByMemberID, E, H, U, PH) \
    X(TdControlKnobCellArrayGetContainedControlByIndex, E, H, U, PH) \
    X(TdControlKnobCellArrayReplace, E, H, U, H) \
    X(TdControlKnobCellArrayRemove, E, H, U) \
    X(TdControlKnobCellArrayPushBackBrowserV21, E, H, H, PU, H) \
    X(TdControlKnobCellArrayPushBackV21, E, H, H, PU) \
    X(TdControlKnobCellArrayGetConfigPages, E, H, SO) \
    X(TdControlKnobCellArrayGetPages, E, H, SO) \
    X(TdControlKnobCellArrayGetGroups, E, H, SO, SO)

// ---- Primitives --------------------------------------------------------------------------------

#define TD_ENTRIES_TdPrimitiveControl(X) \
    X(TdPrimitiveControlLoadValueTableFloatV21, E, H, SI, I) \
    X(TdPrimitiveControlLoadValueTableInt32, E, H, SI) \
    X(TdPrimitiveControlLoadValueTableInterpolatedFloatV21, E, H, F, F, I) \
    X(TdPrimitiveControlLoadValueTableInterpolatedInt32, E, H, I, I) \
    X(TdPrimitiveControlLoadValueAtFloatV21, E, H, U, F, I) \
    X(TdPrimitiveControlLoadValueAtInt32, E, H, U, I) \
    X(TdPrimitiveControlLoadValueAtStrings48Long, E, H, U, SI, SI, SI) \
    X(TdPrimitiveControlLoadValueAtString, E, H, U, SI) \
    X(TdPrimitiveControlGetValueTableSizeV21, E, H, PW) \
    X(TdPrimitiveControlGetVirtualValueTableSizeV21, E, H, PW) \
    X(TdPrimitiveControlGetValueTypeV21, E, H, PI) \
    X(TdPrimitiveControlGetValueAtFloatV21, E, H, U, PF) \
    X(TdPrimitiveControlGetValueAtInt32V21, E, H, U, PI) \
    X(TdPrimitiveControlGetValueAtString, E, H, U, SO, I) \
    X(TdPrimitiveControlGetIndexForValueInt32V21, E, H, I, PW) \
    X(TdPrimitiveControlGetIndexForValueFloatV21, E, H, F, PW) \
    X(TdPrimitiveControlGetIndexForValueString, E, H, SI, SI, SI, PW) \
    X(TdPrimitiveControlGetCurrentIndexV21, E, H, PW) \
    X(TdPrimitiveControlSetCurrentIndex, E, H, U, U) \
    X(TdPrimitiveControlAdjustCurrentIndexByDelta, E, H, I) \
    X(TdPrimitiveControlGetCurrentValueFloatV21, E, H, PF) \
    X(TdPrimitiveControlGetCurrentValueInt32V21, E, H, PI) \
    X(TdPrimitiveControlGetCurrentValueString, E, H, SO, I) \
    X(TdPrimitiveControlSetCurrentValueFloat, E, H, F) \
    X(TdPrimitiveControlSetCurrentValueInt32, E, H, I) \
    X(TdPrimitiveControlAdjustCurrentValueByDeltaFloat, E, H, F) \
    X(TdPrimitiveControlAdjustCurrentValueByDeltaInt32, E, H, I) \
    X(TdPrimitiveControlRequestToChangeIndex, E, H, U) \
    X(TdPrimitiveControlRequestToChangeIndexTimeStamp, E, H, U, U) \
    X(TdPrimitiveControlRequestToAdjustCurrentIndexByDelta, E, H, I) \
    X(TdPrimitiveControlRequestToChangeFloatValue, E, H, F) \
    X(TdPrimitiveControlRequestToChangeIntValue, E, H, I) \
    X(TdPrimitiveControlRequestToChangeStringValues, E, H, SI, SI, SI) \
    X(TdPrimitiveControlIsAlgorithmic, B, H) \
    X(TdPrimitiveControlGetAlgorithmId, I, H) \
    X(TdPrimitiveControlSetAlgorithmIdV21, E, H, I) \
    X(TdPrimitiveControlIsValueIsCalculatedByTable, B, H) \
    X(TdPrimitiveControlSetValueIsCalculatedByTable, E, H, B) \
    X(TdPrimitiveControlChangeAlgorithmicValueAtFloat, E, H, F, U) \
    X(TdPrimitiveControlChangeAlgorithmicValueAtInt32, E, H, I, U) \
    X(TdPrimitiveControlChangeAlgorithmicTextAtString, E, H, SI, U) \
    X(TdPrimitiveControlChangeAlgorithmicTextAtStrings48Long, E, H, SI, SI, SI, U) \
    X(TdPrimitiveControlChangeText, E, H, SI, U) \
    X(TdPrimitiveControlChangeTextStrings48Long, E, H, SI, SI, SI, U) \
    X(TdPrimitiveControlSetAlternateTable, E, H, H) \
    X(TdPrimitiveControlDetachFromAlternateTable, E, H) \
    X(TdPrimitiveControlIsUsingAlternateTable, B, H) \
    X(TdPrimitiveControlFreeze, E, H) \
    X(TdPrimitiveControlThaw, E, H) \
    X(TdPrimitiveControlRefresh, E, H) \
    X(TdPrimitiveControlReset, E, H) \
    X(TdPrimitiveControlDisableStateChangeCallbacks, E, H, B) \
    X(TdPrimitiveControlMakeConfirmationCallback, E, H, B) \
    X(TdPrimitiveControlGetMakeConfirmationCallbackStatusV21, E, H, PB) \
    X(TdPrimitiveControlGetIdV21, E, H, PU) \
    X(TdPrimitiveControlGetParent, E, H, PH) \
    X(TdPrimitiveControlGetParentMemberControlIdV21, E, H, PU) \
    X(TdPrimitiveControlGetTdPrimitiveControlBrowser, E, H, PH) \
    X(TdPrimitiveControlAssignToPrimitiveControlBrowser, E, H, H) \
    X(TdPrimitiveControlAssignToPrimitiveControl, E, H, H) \
    X(TdPrimitiveControlAssignToString, E, H, SI) \
    X(TdPrimitiveControlGetPersistenceIDForAssignedControl, E, H, SO) \
    X(TdPrimitiveControlSetUserVisibleName, E, H, SI) \
    X(TdPrimitiveControlSetSimpleFriendlyName, E, H, SI) \
    X(TdPrimitiveControlSetPersistenceID, E, H, SI) \
    X(TdPrimitiveControlInitializeV21, E, H, I, U) \
    X(TdPrimitiveControlIsInitializedByProcessorModeler, B, H) \
    X(TdPrimitiveControlCommandV21, E, H, U, U, U, PU, H, H) \
    X(TdPrimitiveControlSetClientWrapper, V, H, H)

// Holds only what is repeated per primitive kind: life and type. Operations common to primitives
// stand once in TD_ENTRIES_TdPrimitiveControl under that class's name, so they must not be added
// here, or each kind would gain an entry of its own for them. The result of GetTypeV21 comes
// through an int32_t pointer, and the return value is the status.
#define TD_PRIMITIVE_KIND(X, K) \
    X(K##Constructor, H, H) \
    X(K##Destructor, E, H) \
    X(K##GetTypeV21, E, H, PI)

// Five rows. The automation mode crosses as a plain int32_t both ways, so the compiler does not
// check its range here; any enum has to be converted by the caller.
#define TD_ENTRIES_TdPrimitiveAutomationStatus(X) \
    TD_PRIMITIVE_KIND(X, TdPrimitiveAutomationStatus) \
    X(TdPrimitiveAutomationStatusGetAutomationModeV21, E, H, PI) \
    X(TdPrimitiveAutomationStatusSetAutomationModeV21, E, H, I)

// Both parameters of SetBitmapTable are void*, so a call with the two pointers swapped compiles
// without a warning. The same holds for every row with two H columns; their order is kept by this
// table alone.
#define TD_ENTRIES_TdPrimitiveBitmapDisplay(X) \
    TD_PRIMITIVE_KIND(X, TdPrimitiveBitmapDisplay) \
    X(TdPrimitiveBitmapDisplaySetBitmapTable, E, H, H)

// The two IsCleared rows return a bool directly and so have no status, unlike flags elsewhere that
// come through a PB beside an E result. Code that treats every result as a tERR would misread
// them. A curve goes across as two separate buffers, read-only for DrawCurve and filled for
// GetCurve, while a single point is two floats by value or two float pointers. SetPointStyleV21
// has the suffix and SetCurveStyle does not.
#define TD_ENTRIES_TdPrimitiveGraph(X) \
    TD_PRIMITIVE_KIND(X, TdPrimitiveGraph) \
    X(TdPrimitiveGraphGetGraphIsCleared, B, H) \
    X(TdPrimitiveGraphGetPointIsCleared, B, H) \
    X(TdPrimitiveGraphGetPointColorV21, E, H, PU) \
    X(TdPrimitiveGraphSetPointColor, E, H, U) \
    X(TdPrimitiveGraphGetPointStyleV21, E, H, PI) \
    X(TdPrimitiveGraphSetPointStyleV21, E, H, I) \
    X(TdPrimitiveGraphGetCurveColorV21, E, H, PU) \
    X(TdPrimitiveGraphSetCurveColor, E, H, U) \
    X(TdPrimitiveGraphGetCurveStyleV21, E, H, PI) \
    X(TdPrimitiveGraphSetCurveStyle, E, H, I) \
    X(TdPrimitiveGraphGetPointV21, E, H, PF, PF) \
    X(TdPrimitiveGraphDrawPointV21, E, H, F, F) \
    X(TdPrimitiveGraphClearPoint, E, H) \
    X(TdPrimitiveGraphClearCurve, E, H) \
    X(TdPrimitiveGraphGetCurve, E, H, SO, SO) \
    X(TdPrimitiveGraphDrawCurve, E, H, SI, SI) \
    X(TdPrimitiveGraphGetBitmapPointSizeV21, E, H, PF, PF) \
    X(TdPrimitiveGraphLoadBitmapPoint, E, H, H) \
    X(TdPrimitiveGraphGetBitmapBackgroundSizeV21, E, H, PF, PF) \
    X(TdPrimitiveGraphLoadBitmapBackground, E, H, H)

// The two table dimensions are written through uint16_t pointers, two bytes each. A caller that
// keeps them in 32-bit variables needs 16-bit temporaries, since a cast pointer would leave half
// of each variable unwritten. Positions go in as uint32_t in InitializePositionV21.
#define TD_ENTRIES_TdPrimitiveJoystick(X) \
    TD_PRIMITIVE_KIND(X, TdPrimitiveJoystick) \
    X(TdPrimitiveJoystickGetValueTableDimensionsV21, E, H, PW, PW) \
    X(TdPrimitiveJoystickInitializePositionV21, E, H, I, U, U)

// Eleven rows: the shared three and four getter and setter pairs. All four getters end in V21, but
// among the setters only the ring mode one does. The mode is signed (I, PI), while the ring index
// and the number of rotations are unsigned (U, PU).
#define TD_ENTRIES_TdPrimitiveKnob(X) \
    TD_PRIMITIVE_KIND(X, TdPrimitiveKnob) \
    X(TdPrimitiveKnobGetPositionRingIndexV21, E, H, PU) \
    X(TdPrimitiveKnobSetPositionRingIndex, E, H, U) \
    X(TdPrimitiveKnobGetPositionRingOverrideV21, E, H, PB) \
    X(TdPrimitiveKnobSetPositionRingOverride, E, H, B) \
    X(TdPrimitiveKnobGetPositionRingModeV21, E, H, PI) \
    X(TdPrimitiveKnobSetPositionRingModeV21, E, H, I) \
    X(TdPrimitiveKnobGetNumberOfRotationsV21, E, H, PU) \
    X(TdPrimitiveKnobSetNumberOfRotations, E, H, U)

// Gives exactly three rows: TdPrimitiveLedConstructor, TdPrimitiveLedDestructor and
// TdPrimitiveLedGetTypeV21. The macro is still needed for so small a class, because both the
// per-class and the whole-table expansion look for a list under each class name.
#define TD_ENTRIES_TdPrimitiveLed(X) TD_PRIMITIVE_KIND(X, TdPrimitiveLed)

#define TD_ENTRIES_TdPrimitiveMeter(X) \
    TD_PRIMITIVE_KIND(X, TdPrimitiveMeter) \
    X(TdPrimitiveMeterGetMeterPositionModeV21, E, H, PI) \
    X(TdPrimitiveMeterSetMeterPositionModeV21, E, H, I) \
    X(TdPrimitiveMeterGetRoleV21, E, H, PI) \
    X(TdPrimitiveMeterSetRoleV21, E, H, I) \
    X(TdPrimitiveMeterGetMeterTypeV21, E, H, PI) \
    X(TdPrimitiveMeterSetMeterTypeV21, E, H, I)

// Only life and type are particular to a slider; what is done with its value goes through the
// TdPrimitiveControl rows.
#define TD_ENTRIES_TdPrimitiveSlider(X) TD_PRIMITIVE_KIND(X, TdPrimitiveSlider)

// The switch mode pair here has the same types as the pair in TdControlSwitch but belongs to the
// primitive. The two sets of entries have different names and take the handle of different
// objects, although to the compiler both handles are void*.
#define TD_ENTRIES_TdPrimitiveSwitch(X) \
    TD_PRIMITIVE_KIND(X, TdPrimitiveSwitch) \
    X(TdPrimitiveSwitchGetSwitchModeV21, E, H, PI) \
    X(TdPrimitiveSwitchSetSwitchModeV21, E, H, I)

// Text is set through the ChangeText and string value rows of TdPrimitiveControl, so this kind
// adds nothing to the shared three.
#define TD_ENTRIES_TdPrimitiveTextDisplay(X) TD_PRIMITIVE_KIND(X, TdPrimitiveTextDisplay)

// Movement is two signed counts and a float, so either direction can be given as a negative
// number. The ticks per revolution are unsigned and have no room for a sign.
#define TD_ENTRIES_TdPrimitiveTrackball(X) \
    TD_PRIMITIVE_KIND(X, TdPrimitiveTrackball) \
    X(TdPrimitiveTrackballTrackballMoved, E, H, I, I, F) \
    X(TdPrimitiveTrackballGetNumTicksPerRevolutionV21, E, H, PU) \
    X(TdPrimitiveTrackballSetNumTicksPerRevolution, E, H, U)

#define TD_ENTRIES_TdPrimitiveWheel(X) \
    TD_PRIMITIVE_KIND(X, TdPrimitiveWheel) \
    X(TdPrimitiveWheelSetSurfaceWheelDetails, E, H, U, U) \
    X(TdPrimitiveWheelGetCoarseTicksMoved, E, H, PI) \
    X(TdPrimitiveWheelGetNumTicksPerCoarseTick, E, H, PU) \
    X(TdPrimitiveWheelGetUseSurfaceUpdateBatching, E, H, PB) \
    X(TdPrimitiveWheelSetUseSurfaceUpdateBatching, E, H, B) \
    X(TdPrimitiveWheelWheelMoved, E, H, I, F) \
    X(TdPrimitiveWheelGetNumTicksPerRevolutionV21, E, H, PU) \
    X(TdPrimitiveWheelSetNumTicksPerRevolution, E, H, U)

// ---- Browsers ----------------------------------------------------------------------------------

#define TD_ENTRIES_TdBrowser(X) \
    X(TdBrowserGetAttributeStringString, E, H, SI, SO, B, B) \
    X(TdBrowserGetAttributeStringInt32V21, E, H, SI, PI, B, B) \
    X(TdBrowserGetAttributeUint32String, E, H, U, SO, B, B) \
    X(TdBrowserGetAttributeUint32Int32V21, E, H, U, PI, B, B) \
    X(TdBrowserGetAttributeAtribIDStringV21, E, H, I, SO, B, B) \
    X(TdBrowserGetAllAttributes2, E, H, SO, SO, B) \
    X(TdBrowserGetAllPrimitiveAttributesInStringForm, E, H, SO, SO, B) \
    X(TdBrowserGetSimpleFriendlyName, E, H, SO) \
    X(TdBrowserGetPersistenceID, E, H, SO) \
    X(TdBrowserRefreshBaseAttributes, E, H) \
    X(TdBrowserSetIsDirectToNodeConnection, E, H, B) \
    X(TdBrowserSetClientWrapper, V, H, H) \
    X(TdBrowserDestroy, E, H)

// GetInfoForAllContainedControls is the widest row of the table: one handle and eleven filled
// buffers make twelve parameters, which is why the helpers at the end of this header go up to 12.
// The similar GetAll rows have seven and six buffers. All of these are the same type, so a dropped
// or swapped column shows up only as data in the wrong list.
#define TD_ENTRIES_TdControlBrowser(X) \
    X(TdControlBrowserGetControlTypeV21, E, H, PI) \
    X(TdControlBrowserAssignToControlBrowser, E, H, H) \
    X(TdControlBrowserAssignToControl, E, H, H) \
    X(TdControlBrowserSyncPrimitiveControl, E, H, U) \
    X(TdControlBrowserSyncControl, E, H) \
    X(TdControlBrowserRefreshFromRemote, E, H) \
    X(TdControlBrowserGetChildKnobCellArray, E, H, PH) \
    X(TdControlBrowserGetHasChildV21, E, H, PB) \
    X(TdControlBrowserGetPeerKnobCellV21, E, H, PH, PU) \
    X(TdControlBrowserGetIsPeerV21, E, H, PB, PU) \
    X(TdControlBrowserGetHasPeerV21, E, H, PB, PU) \
    X(TdControlBrowserGetAssignedMemberControlIDV21, E, H, PU) \
    X(TdControlBrowserGetContainedControlCountV21, E, H, PI) \
    X(TdControlBrowserGetContainedPrimitiveControlCountV21, E, H, PI) \
    X(TdControlBrowserGetAttributeForContainedPrimitiveAtribIDInt32V21, E, H, I, I, PI) \
    X(TdControlBrowserGetAttributeForContainedPrimitiveAtribIDStringV21, E, H, I, I, SO) \
    X(TdControlBrowserGetAttributeForContainedPrimitiveStringInt32V21, E, H, I, SI, PI) \
    X(TdControlBrowserGetAttributeForContainedPrimitiveStringString, E, H, I, SI, SO) \
    X(TdControlBrowserGetInfoForAllContainedControls, E, H, SO, SO, SO, SO, SO, SO, SO, SO, SO, SO, SO) \
    X(TdControlBrowserGetAllContainedControlsV21, E, H, SO, SO, SO, SO, SO, SO, SO) \
    X(TdControlBrowserGetAllContainedPrimitiveControlsV21, E, H, SO, SO, SO, SO, SO, SO) \
    X(TdControlBrowserGetOneContainedControl, E, H, I, PH, PH, PI)

// One row and therefore no continuation beyond it. It covers only what this browser adds; the
// attribute, name and destroy entries shared by browsers are in TD_ENTRIES_TdBrowser.
#define TD_ENTRIES_TdControlDualJoystickBrowser(X) \
    X(TdControlDualJoystickBrowserGetJoystick1UsedV21, E, H, PB)

// AssignToTheseIDs and AssignToTheseIndices have identical types, a target pointer and a read-only
// list, so only the name says how the numbers are understood. EngageChildIfOneExistsV21 fills the
// same PH, PH, PI as GetChild but has a bool pointer in front of them, so the two calls cannot
// share an argument list. RefreshFromRemote exists here as well as in TdControlBrowser, as a
// separate entry.
#define TD_ENTRIES_TdControlKnobCellArrayBrowser(X) \
    X(TdControlKnobCellArrayBrowserGetKnobCellOrderV21, E, H, PI) \
    X(TdControlKnobCellArrayBrowserAssignToPage, E, H, H, I, I) \
    X(TdControlKnobCellArrayBrowserRefreshFromRemote, E, H) \
    X(TdControlKnobCellArrayBrowserGetPeerSubstituteSwitchV21, E, H, PI) \
    X(TdControlKnobCellArrayBrowserAssignToTheseIDs, E, H, H, SI) \
    X(TdControlKnobCellArrayBrowserAssignToTheseIndices, E, H, H, SI) \
    X(TdControlKnobCellArrayBrowserEngageChildIfOneExistsV21, E, H, U, PB, PH, PH, PI) \
    X(TdControlKnobCellArrayBrowserGetChild, E, H, U, PH, PH, PI) \
    X(TdControlKnobCellArrayBrowserGetPeerKnobCell, E, H, U, PH, PH, PI) \
    X(TdControlKnobCellArrayBrowserGetConfigPages, E, H, SO) \
    X(TdControlKnobCellArrayBrowserGetPages, E, H, SO)

// The reading side of the master meter type, whose setter is in TdControlMultiMeter. Both use a
// 32-bit signed integer for it.
#define TD_ENTRIES_TdControlMultiMeterBrowser(X) \
    X(TdControlMultiMeterBrowserGetMasterMeterTypeV21, E, H, PI)

// Reads the switch mode from a browser and offers no setter; the mode is changed through the
// entries of the control or the primitive.
#define TD_ENTRIES_TdControlSwitchBrowser(X) \
    X(TdControlSwitchBrowserGetSwitchModeV21, E, H, PI)

// The payload rows mirror each other column by column: sending takes H, U, U, and receiving takes
// PH, PU, U. Pointer and second column become outputs, and the last number stays an input in both.
// GetAllContainedSurfaces and GetAllContainedProcessors fill one buffer each, whereas the
// GetContained rows of TdNode fill two, so code written for one does not fit the other.
#define TD_ENTRIES_TdNodeBrowser(X) \
    X(TdNodeBrowserGetContainedProcessorCountV21, E, H, PI) \
    X(TdNodeBrowserGetContainedSurfaceCountV21, E, H, PI) \
    X(TdNodeBrowserGetNetworkObjectV21, E, H, PH) \
    X(TdNodeBrowserGetSurfaceDataPayloadFromRemoteNodeV21, E, H, PH, PU, U) \
    X(TdNodeBrowserSendSurfaceDataPayloadToRemoteNode, E, H, H, U, U) \
    X(TdNodeBrowserAttachToNode, E, H, H, SI, SI) \
    X(TdNodeBrowserAttachToNodeAndGetAppset, E, H, H, SI, SI, SI) \
    X(TdNodeBrowserUnassignAnythingAssignedToThisNodeString, E, H, SI) \
    X(TdNodeBrowserGetOneContainedSurface, E, H, I, PH, PH, PI) \
    X(TdNodeBrowserGetOneContainedProcessor, E, H, I, PH, PH, PI) \
    X(TdNodeBrowserGetAllContainedSurfaces, E, H, SO) \
    X(TdNodeBrowserGetAllContainedProcessors, E, H, SO)

// AssignToPrimitiveControl takes the target as an opaque pointer, and the row does not say which
// kind of primitive it is. The caller can ask for the kind first through the type row.
#define TD_ENTRIES_TdPrimitiveControlBrowser(X) \
    X(TdPrimitiveControlBrowserGetPrimitiveControlTypeV21, E, H, PI) \
    X(TdPrimitiveControlBrowserAssignToPrimitiveControl, E, H, H)

// The two ContainedControlBy lookups have the same nine parameters: handle, key, then seven
// outputs of mixed width. The PC column is a single byte between 32-bit and pointer outputs, so
// its variable must not be widened to match its neighbours. GetAllContainedControlsV21 is all
// buffers, seven of them after the handle.
#define TD_ENTRIES_TdProcessorBrowser(X) \
    X(TdProcessorBrowserGetContainedControlCountV21, E, H, PI) \
    X(TdProcessorBrowserSyncProcessor, E, H) \
    X(TdProcessorBrowserAssignToSurface, E, H, H, U) \
    X(TdProcessorBrowserGetContainedControlByControlTypeV21, E, H, I, PH, PU, PU, PU, PC, PH, PI) \
    X(TdProcessorBrowserGetContainedControlByLayoutNameV21, E, H, I, PH, PU, PU, PU, PC, PH, PI) \
    X(TdProcessorBrowserGetOneContainedControl, E, H, I, PH, PH, PI) \
    X(TdProcessorBrowserGetAllContainedControlsV21, E, H, SO, SO, SO, SO, SO, SO, SO)

// ---- Groups, knob maps and managers ------------------------------------------------------------

#define TD_ENTRIES_TdGroup(X) \
    X(TdGroupSetClientWrapper, V, H, H) \
    X(TdGroupAddChannelStripMember, E, H, H) \
    X(TdGroupRemoveChannelStripMember, E, H, H) \
    X(TdGroupAddChannelStripMembers, E, H, SI) \
    X(TdGroupClearChannelStripMembers, E, H) \
    X(TdGroupGetChannelStripMembers, E, H, SO) \
    X(TdGroupAddTdGroupMember, E, H, H) \
    X(TdGroupRemoveTdGroupMember, E, H, H) \
    X(TdGroupAddTdGroupMembers, E, H, SI) \
    X(TdGroupClearTdGroupMembers, E, H) \
    X(TdGroupGetTdGroupMembers, E, H, SO, SO) \
    X(TdGroupReplaceMembers, E, H, SI, SI) \
    X(TdGroupClearAllMembers, E, H) \
    X(TdGroupSetMaster, E, H, H) \
    X(TdGroupGetMaster, E, H, PH) \
    X(TdGroupGetHasMaster, E, H, PB) \
    X(TdGroupRemoveMaster, E, H) \
    X(TdGroupSetActive, E, H, B) \
    X(TdGroupGetActive, E, H, PB) \
    X(TdGroupIsDead, E, H, PB) \
    X(TdGroupSetGroupName, E, H, SI) \
    X(TdGroupGetGroupName, E, H, SO) \
    X(TdGroupSetSimplePersistenceID, E, H, SI) \
    X(TdGroupGetSimplePersistenceID, E, H, SO)

// Several names here, such as TdKnobMapSetFormFactorLayoutHints, begin with the letters of another
// class, TdKnobMapSet. They are the Set methods of TdKnobMap. An entry can be destroyed by pointer
// or by position, and these are two entries with different second parameters, H and I. The
// position is signed, as it is in CreateEntry and GetEntry.
#define TD_ENTRIES_TdKnobMap(X) \
    X(TdKnobMapSetClientWrapper, V, H, H) \
    X(TdKnobMapDestructor, E, H) \
    X(TdKnobMapGetFormFactorID, E, H, PI) \
    X(TdKnobMapGetFormFactorLayoutHints, E, H, PU) \
    X(TdKnobMapSetFormFactorLayoutHints, E, H, U) \
    X(TdKnobMapGetFormFactorDimensions, E, H, PU, PU) \
    X(TdKnobMapSetFormFactorDimensions, E, H, U, U) \
    X(TdKnobMapGetFormFactorShapeType, E, H, PI) \
    X(TdKnobMapSetFormFactorShapeType, E, H, I) \
    X(TdKnobMapCreateEntry, E, H, I, PH, PH) \
    X(TdKnobMapGetEntry, E, H, I, PH, PH, B) \
    X(TdKnobMapGetEntries, E, H, SO, SO) \
    X(TdKnobMapDestroyEntryPtr, E, H, H) \
    X(TdKnobMapDestroyEntryPos, E, H, I)

// The position can be read but not set here; it is given when TdKnobMapCreateEntry makes the
// entry. The knob and the three switches each have a pair that takes a read-only buffer and fills
// a writable one. An SO column given where SI is expected compiles, since a pointer to const
// accepts it, but not the other way round.
#define TD_ENTRIES_TdKnobMapEntry(X) \
    X(TdKnobMapEntrySetClientWrapper, V, H, H) \
    X(TdKnobMapEntryDestructor, E, H) \
    X(TdKnobMapEntryGetPosition, E, H, PI) \
    X(TdKnobMapEntrySetColor, E, H, U) \
    X(TdKnobMapEntryGetColor, E, H, PU) \
    X(TdKnobMapEntrySetKnob, E, H, SI) \
    X(TdKnobMapEntryGetKnob, E, H, SO) \
    X(TdKnobMapEntrySetKnobTopSwitch, E, H, SI) \
    X(TdKnobMapEntryGetKnobTopSwitch, E, H, SO) \
    X(TdKnobMapEntrySetUpperSwitch, E, H, SI) \
    X(TdKnobMapEntryGetUpperSwitch, E, H, SO) \
    X(TdKnobMapEntrySetLowerSwitch, E, H, SI) \
    X(TdKnobMapEntryGetLowerSwitch, E, H, SO)

// The doubled Set in two of these names is right: the class name ends in Set and the method begins
// with it. Dropping one gives TdKnobMapSetClientWrapper, which exists as well, belongs to
// TdKnobMap and has the same types, so that slip would not be caught by the compiler.
#define TD_ENTRIES_TdKnobMapSet(X) \
    X(TdKnobMapSetSetClientWrapper, V, H, H) \
    X(TdKnobMapSetDestructor, E, H) \
    X(TdKnobMapSetSetUserVisibleName, E, H, SI) \
    X(TdKnobMapSetGetUserVisibleName, E, H, SO) \
    X(TdKnobMapSetCreateKnobMap, E, H, I, PH, PH) \
    X(TdKnobMapSetGetKnobMaps, E, H, SO, SO) \
    X(TdKnobMapSetDestroyKnobMapPtr, E, H, H)

// Lookups that end in one group fill two pointers, and GetAllGroups fills two buffers, but
// GetContainingGroups fills only one. GetGroupByName and GetGroupByPersistenceID both take one
// read-only buffer and are told apart by name alone.
#define TD_ENTRIES_TdRelationshipManager(X) \
    X(TdRelationshipManagerSetClientWrapper, V, H, H) \
    X(TdRelationshipManagerCreateGroup, E, H, SI, PH, PH) \
    X(TdRelationshipManagerGetGroupByName, E, H, SI, PH, PH) \
    X(TdRelationshipManagerGetGroupByPersistenceID, E, H, SI, PH, PH) \
    X(TdRelationshipManagerGetAllGroups, E, H, SO, SO) \
    X(TdRelationshipManagerGetContainingGroups, E, H, H, SO) \
    X(TdRelationshipManagerGetMastersChildGroup, E, H, H, PH, PH) \
    X(TdRelationshipManagerIsMaster, E, H, H, PB) \
    X(TdRelationshipManagerDestroyGroup, E, H, H) \
    X(TdRelationshipManagerDestroyAllGroups, E, H) \
    X(TdRelationshipManagerRequestToPushGroupsToSurface, E, H)

// The constructor returns a handle, yet Destroy takes no parameters at all, so it cannot be called
// through a helper that always passes the handle first. The table count is written as 64 bits
// through the PUL, while GetTableByIndexV21 takes a 32-bit index; a loop over the count has to
// narrow its counter.
#define TD_ENTRIES_TdTableManager(X) \
    X(TdTableManagerConstructor, H, H) \
    X(TdTableManagerDestroy, E) \
    X(TdTableManagerGetTableCountV21, E, H, PUL) \
    X(TdTableManagerGetTableByIndexV21, E, H, U, PH) \
    X(TdTableManagerGetTableByTUID, E, H, SI, PH) \
    X(TdTableManagerGetTableByName, E, H, SI, PH) \
    X(TdTableManagerAddTable, E, H, SI, H) \
    X(TdTableManagerRemoveTable, E, H, SI) \
    X(TdTableManagerRemoveAllTables, E, H)

// Every class with entries, in table order.
#define TD_CLASSES(C) \
    C(TdRefCountedObj) C(TdCommon) C(TandelManager) C(Tandel) C(TdNode) C(TdProcessor) \
    C(TdControl) C(TdControlFader) C(TdControlKnob) C(TdControlKnobCell) C(TdControlKnobCellArray) \
    C(TdControlMultiMeter) C(TdControlSwitch) C(TdControlSwitchArray) C(TdControlTextDisplay) \
    C(TdPrimitiveControl) C(TdPrimitiveAutomationStatus) C(TdPrimitiveBitmapDisplay) C(TdPrimitiveGraph) \
    C(TdPrimitiveJoystick) C(TdPrimitiveKnob) C(TdPrimitiveLed) C(TdPrimitiveMeter) C(TdPrimitiveSlider) \
    C(TdPrimitiveSwitch) C(TdPrimitiveTextDisplay) C(TdPrimitiveTrackball) C(TdPrimitiveWheel) \
    C(TdBrowser) C(TdControlBrowser) C(TdControlDualJoystickBrowser) C(TdControlKnobCellArrayBrowser) \
    C(TdControlMultiMeterBrowser) C(TdControlSwitchBrowser) C(TdNodeBrowser) C(TdPrimitiveControlBrowser) \
    C(TdProcessorBrowser) C(TdGroup) C(TdKnobMap) C(TdKnobMapEntry) C(TdKnobMapSet) C(TdRelationshipManager) \
    C(TdTableManager)

// Picks one class's list by pasting: TD_CLASS_ENTRIES_(TdNode, X) becomes TD_ENTRIES_TdNode(X).
// The class must be given as its bare name or as a parameter already replaced by it, as the paste
// stops any further expansion. A class named in TD_CLASSES without a list of its own leaves an
// unknown name behind and fails to build.
#define TD_CLASS_ENTRIES_(cls, X) TD_ENTRIES_##cls(X)
// Every entry of every class: X(name, result, parameter types...).
#define TD_ALL_ENTRIES(X) TD_ALL_ENTRIES_(X)
// Written out by hand because TD_CLASSES hands its callback a class name only and has no way to
// pass X along. A new class must be added both here and there; if it is missing from one of them,
// nothing fails at this point and the two expansions simply differ. The order is the same as in
// TD_CLASSES. The step through the outer macro lets X be expanded fully before it is handed to the
// lists.
#define TD_ALL_ENTRIES_(X) \
    TD_ENTRIES_TdRefCountedObj(X) TD_ENTRIES_TdCommon(X) TD_ENTRIES_TandelManager(X) TD_ENTRIES_Tandel(X) \
    TD_ENTRIES_TdNode(X) TD_ENTRIES_TdProcessor(X) TD_ENTRIES_TdControl(X) TD_ENTRIES_TdControlFader(X) \
    TD_ENTRIES_TdControlKnob(X) TD_ENTRIES_TdControlKnobCell(X) TD_ENTRIES_TdControlKnobCellArray(X) \
    TD_ENTRIES_TdControlMultiMeter(X) TD_ENTRIES_TdControlSwitch(X) TD_ENTRIES_TdControlSwitchArray(X) \
    TD_ENTRIES_TdControlTextDisplay(X) TD_ENTRIES_TdPrimitiveControl(X) \
    TD_ENTRIES_TdPrimitiveAutomationStatus(X) TD_ENTRIES_TdPrimitiveBitmapDisplay(X) \
    TD_ENTRIES_TdPrimitiveGraph(X) TD_ENTRIES_TdPrimitiveJoystick(X) TD_ENTRIES_TdPrimitiveKnob(X) \
    TD_ENTRIES_TdPrimitiveLed(X) TD_ENTRIES_TdPrimitiveMeter(X) TD_ENTRIES_TdPrimitiveSlider(X) \
    TD_ENTRIES_TdPrimitiveSwitch(X) TD_ENTRIES_TdPrimitiveTextDisplay(X) TD_ENTRIES_TdPrimitiveTrackball(X) \
    TD_ENTRIES_TdPrimitiveWheel(X) TD_ENTRIES_TdBrowser(X) TD_ENTRIES_TdControlBrowser(X) \
    TD_ENTRIES_TdControlDualJoystickBrowser(X) TD_ENTRIES_TdControlKnobCellArrayBrowser(X) \
    TD_ENTRIES_TdControlMultiMeterBrowser(X) TD_ENTRIES_TdControlSwitchBrowser(X) TD_ENTRIES_TdNodeBrowser(X) \
    TD_ENTRIES_TdPrimitiveControlBrowser(X) TD_ENTRIES_TdProcessorBrowser(X) TD_ENTRIES_TdGroup(X) \
    TD_ENTRIES_TdKnobMap(X) TD_ENTRIES_TdKnobMapEntry(X) TD_ENTRIES_TdKnobMapSet(X) \
    TD_ENTRIES_TdRelationshipManager(X) TD_ENTRIES_TdTableManager(X)

// Parameter lists with generated names: TD_PARAMS(U, F) is "U p0, F p1", TD_ARGS(U, F) is "p0, p1".
#define TD_CAT_(a, b) a##b
// The extra level is what makes the count usable. Arguments next to ## are not expanded, so
// pasting directly would give TD_PARAMS_TD_NARG; here TD_NARG(...) is first worked out to, say, 2
// and then pasted to give TD_PARAMS_2.
#define TD_CAT(a, b) TD_CAT_(a, b)
// Returns its seventeenth argument and drops the rest. The caller puts its own arguments in front
// of a falling row of numbers, so each one pushes the row along by a place and changes which
// number lands on N.
#define TD_NARG_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, N, ...) N
// With three arguments, the seventeenth place holds the fourteenth number of the row, which is 3.
// With none, it holds the seventeenth number, 0. The __VA_OPT__ part adds the comma only when
// there are arguments; without it an empty call would put an empty argument in front and count as
// 1, breaking the rows with no parameters. It needs C++20. Above 16 arguments N would be one of
// the arguments and not a count.
#define TD_NARG(...) TD_NARG_(__VA_OPT__(__VA_ARGS__, ) 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
// Counts the types, pastes the count to the macro name and calls the result with the same types.
// The counter reaches 16 but the numbered macros stop at 12, so a row of 13 types would leave the
// undefined name TD_PARAMS_13 in the code and fail to build. A wider row needs both a new
// TD_PARAMS_ and a new TD_ARGS_ macro.
#define TD_PARAMS(...) TD_CAT(TD_PARAMS_, TD_NARG(__VA_ARGS__))(__VA_ARGS__)
// Uses the types only for their number. The result is the list of names declared by TD_PARAMS for
// the same row, so a generated function can pass its parameters on: give both macros the same type
// list.
#define TD_ARGS(...) TD_CAT(TD_ARGS_, TD_NARG(__VA_ARGS__))(__VA_ARGS__)
// Expands to nothing, which leaves an empty pair of parentheses in the generated declaration, as
// TandelManagerDestroy needs.
#define TD_PARAMS_0()
// The name is simply placed after the type, so each type has to be a form that allows this. That
// is why callbacks and pointers go by one-word aliases: a function pointer type written out in
// full would need the name in its middle.
#define TD_PARAMS_1(a) a p0
// Each step expands the one below it and adds one parameter, so TD_PARAMS_2(H, U) is H p0, U p1.
// The steps have separate names because the preprocessor does not expand a macro again inside its
// own expansion.
#define TD_PARAMS_2(a, b) TD_PARAMS_1(a), b p1
// The number in the new name is one less than the number of the macro, as names start at p0.
#define TD_PARAMS_3(a, b, c) TD_PARAMS_2(a, b), c p2
#define TD_PARAMS_4(a, b, c, d) TD_PARAMS_3(a, b, c), d p3
#define TD_PARAMS_5(a, b, c, d, e) TD_PARAMS_4(a, b, c, d), e p4
// Every argument but the last is passed down in its original order; swapping two letters in the
// inner call would give parameters the wrong types without any error here.
#define TD_PARAMS_6(a, b, c, d, e, f) TD_PARAMS_5(a, b, c, d, e), f p5
#define TD_PARAMS_7(a, b, c, d, e, f, g) TD_PARAMS_6(a, b, c, d, e, f), g p6
#define TD_PARAMS_8(a, b, c, d, e, f, g, h) TD_PARAMS_7(a, b, c, d, e, f, g), h p7
// Reached by the ContainedControlBy rows of TdProcessorBrowser, which have nine parameters.
#define TD_PARAMS_9(a, b, c, d, e, f, g, h, i) TD_PARAMS_8(a, b, c, d, e, f, g, h), i p8
// This step and the next are also links in the chain: the twelve-parameter form expands through
// both of them, so they have to stay even if no row has exactly that many parameters.
#define TD_PARAMS_10(a, b, c, d, e, f, g, h, i, j) TD_PARAMS_9(a, b, c, d, e, f, g, h, i), j p9
#define TD_PARAMS_11(a, b, c, d, e, f, g, h, i, j, k) TD_PARAMS_10(a, b, c, d, e, f, g, h, i, j), k p10
// The last step, used by TdControlBrowserGetInfoForAllContainedControls. Its names run from p0 for
// the handle to p11 for the last buffer.
#define TD_PARAMS_12(a, b, c, d, e, f, g, h, i, j, k, l) TD_PARAMS_11(a, b, c, d, e, f, g, h, i, j, k), l p11
// Like its TD_PARAMS_ partner it is empty, so the forwarded call gets no arguments and no stray
// comma.
#define TD_ARGS_0()
// The type argument is accepted and ignored. It is there so that this macro can be called with the
// same list as the one that declares the parameter.
#define TD_ARGS_1(a) p0
// Unlike the parameter lists, these are not built on one another; each is complete in itself, so a
// change to the naming has to be made in every one of them.
#define TD_ARGS_2(a, b) p0, p1
#define TD_ARGS_3(a, b, c) p0, p1, p2
#define TD_ARGS_4(a, b, c, d) p0, p1, p2, p3
#define TD_ARGS_5(a, b, c, d, e) p0, p1, p2, p3, p4
// The order of names is the call order, so the types in the row and the arguments in the forwarded
// call line up place by place.
#define TD_ARGS_6(a, b, c, d, e, f) p0, p1, p2, p3, p4, p5
#define TD_ARGS_7(a, b, c, d, e, f, g) p0, p1, p2, p3, p4, p5, p6
#define TD_ARGS_8(a, b, c, d, e, f, g, h) p0, p1, p2, p3, p4, p5, p6, p7
#define TD_ARGS_9(a, b, c, d, e, f, g, h, i) p0, p1, p2, p3, p4, p5, p6, p7, p8
#define TD_ARGS_10(a, b, c, d, e, f, g, h, i, j) p0, p1, p2, p3, p4, p5, p6, p7, p8, p9
#define TD_ARGS_11(a, b, c, d, e, f, g, h, i, j, k) p0, p1, p2, p3, p4, p5, p6, p7, p8, p9, p10
// Must name the same twelve parameters as TD_PARAMS_12. A name missing here would make the
// forwarded call one argument short, and one too many would refer to a parameter that was not
// declared.
#define TD_ARGS_12(a, b, c, d, e, f, g, h, i, j, k, l) p0, p1, p2, p3, p4, p5, p6, p7, p8, p9, p10, p11
