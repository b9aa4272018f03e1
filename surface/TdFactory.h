// Building client wrappers around handles the library hands out for objects that have none yet,
// and telling the library which wrapper mirrors each handle.
#pragma once

#include "surface/TdCommon.h"
#include "surface/TdTypes.h"

namespace NTandel {

class TdPrimitiveControl;
class TdBrowser;
class TdKnobMapSet;
class TdKnobMap;
class TdKnobMapEntry;
class TdGroup;
class TdRelationshipManager;

// The primitive kind's wrapper around handle in `out` (registered with the library), 0; a kind
// without a wrapper class: out null (null registered), 10.
tERR CreatePrimitiveWrapper(tPRM kind, void* handle, TdPrimitiveControl*& out);
// The same for browsers (out is the TdBrowser*, as void*).
tERR CreateBrowserWrapper(tBROWSTYPE kind, void* handle, void*& out);
TdBrowser* BuildBrowserWrapper(tBROWSTYPE kind, void* handle);  // the registered wrapper, or null

// The class's wrapper around handle, registered; the shared forms retain it.
tERR CreateClientWrapper(void* handle, TdKnobMapSet*& out);
tERR CreateClientWrapper(void* handle, TdSharedPtr<TdKnobMapSet>& out);
tERR CreateClientWrapper(void* handle, TdKnobMap*& out);
tERR CreateClientWrapper(void* handle, TdSharedPtr<TdKnobMap>& out);
tERR CreateClientWrapper(void* handle, TdKnobMapEntry*& out);
tERR CreateClientWrapper(void* handle, TdSharedPtr<TdKnobMapEntry>& out);
tERR CreateGroupWrapper(void* handle, TdGroup*& out);
tERR CreateGroupWrapper(void* handle, TdSharedPtr<TdGroup>& out);
tERR CreateRelationshipManagerWrapper(void* handle, void*& out);

}  // namespace NTandel
