// The control-surface library's boundary types: statuses, pass-through codes, the six-word buffer
// body and the callback signatures, shared by the wrapper and by the test double of the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace NTandel {

// Statuses. 0 is success; the wrapper makes 45/46/47 (unresolved), 5 (not for this kind), 10 (no
// wrapper class for a kind) and 49 (not provided); anything else is the library's.
using tERR = uint32_t;
inline constexpr tERR kTdOK = 0;
inline constexpr tERR kTdNotApplicable = 5;
inline constexpr tERR kTdNoWrapperClass = 10;
inline constexpr tERR kTdUnresolved = 45;
inline constexpr tERR kTdLibraryMissing = 46;
inline constexpr tERR kTdEntryMissing = 47;
inline constexpr tERR kTdNotProvided = 49;

// Codes the wrapper passes through unchanged as 32-bit integers.
using tEVT = int32_t;
using tPRM = int32_t;        // primitive kind
using tBROWSTYPE = int32_t;  // browser kind
using tCTL = int32_t;        // control kind
using tTYP = int32_t;        // value type of a primitive's table: 0 integer, 1 float, 2 text
using tAUT = int32_t;
using tRING = int32_t;
using tMETER = int32_t;
using tMTR = int32_t;
using tMETERTYPE = int32_t;
using tMeterType = int32_t;
using tSWITCH = int32_t;
using tSTRLEN = int32_t;
using tRUL = int32_t;
using tATRIBID = int32_t;
using tCONN = int32_t;
using tPageType = int32_t;
using tKnobFormFactorID = int32_t;
using tFormFactorShapeType = int32_t;
using tThreadPriority = int32_t;
using tPointStyle = int32_t;
using tCurveStyle = int32_t;
using tKNOBCELLORDER = int32_t;
using tKnobCellID = int32_t;
using tLayoutName = int32_t;
using tCallbackWrapVersion = int32_t;

// Primitive kinds that have a wrapper class.
enum : tPRM {
    kPrmAutomationStatus = 0,
    kPrmBitmapDisplay = 1,
    kPrmGraph = 2,
    kPrmJoystick = 3,
    kPrmKnob = 4,
    kPrmLed = 5,
    kPrmMeter = 6,
    kPrmSlider = 7,
    kPrmSwitch = 8,
    kPrmTextDisplay = 10,
    kPrmTrackball = 12,
    kPrmWheel = 13,
};

// Browser kinds.
enum : tBROWSTYPE {
    kBrowser = 0x000,
    kBrowserControl = 0x100,
    kBrowserControlDualJoystick = 0x110,
    kBrowserControlKnobCellArray = 0x120,
    kBrowserControlMultiMeter = 0x130,
    kBrowserControlSwitch = 0x140,
    kBrowserNode = 0x200,
    kBrowserPrimitiveControl = 0x300,
    kBrowserProcessor = 0x400,
    kBrowserSurface = 0x500,
};

// Kinds the library gives the client deleter.
enum : int32_t {
    kDeleteKnobMapSet = 0,
    kDeleteCommon = 1,
    kDeleteKnobMapEntry = 2,
    kDeleteRelationshipManager = 3,
};

inline constexpr uint32_t kTdClientVersion = 8001323;

using TdAllocateFn = void* (*)(size_t);
using TdReallocateFn = void* (*)(void*, size_t);
using TdFreeFn = void (*)(void*);

// The six words through which strings, vectors and buffers cross the boundary. The allocator
// functions own the data, so either side can resize or free what the other allocated.
struct TdBufferBody {
    uint64_t layout;  // 6 in a body set up by the wrapper
    void* data;
    uint64_t size;    // bytes
    TdAllocateFn allocate;
    TdReallocateFn reallocate;
    TdFreeFn free;
};
static_assert(sizeof(TdBufferBody) == 48);
inline constexpr uint64_t kTdBodyLayout = 6;

// Callbacks the library calls on its own thread with the client object's address first.
using TdNodeCallbackFn = void (*)(void* client, int32_t event, void* record1, void* record2, void* record3,
                                  int32_t* result);
using TdConfirmValueCallbackFn = void (*)(void* client, uint32_t, uint32_t, uint32_t, uint32_t,
                                          void* primitive, uint16_t* value);
using TdPrimitiveCallbackFn = void (*)(void* client, int32_t event, uint32_t, uint32_t, uint32_t, uint32_t,
                                       void* clientPrimitive, void* libraryPrimitive, int32_t kind,
                                       uint32_t valueIndex, void* record);
using TdControlCallbackFn = void (*)(void* client, int32_t event, uint32_t, uint32_t, uint32_t, void* control,
                                     void* record);
using TdProcessorCallbackFn = void (*)(void* client, int32_t event, uint32_t, void* record);
using TdDeleterCallbackFn = void (*)(void* object, int32_t kind);
using TdOutputCallbackFn = void (*)(const char*);
using TdStructuredOutputCallbackFn = void (*)(const char*, const std::string&, unsigned char, unsigned char,
                                              const char*, unsigned, unsigned);

}  // namespace NTandel
