// Starting the control-surface library and registering nodes with it: TandelManager (static
// operations) and the process-wide Tandel object.
#pragma once

#include "surface/TdCommon.h"

#include <string>
#include <vector>

namespace NTandel {

class TdNode;
class TdNodeBrowser;
class TdProcessorBrowser;
class TdSurfaceBrowser;

// Start and end run on the main thread.
class TandelManager {
public:
    // Starts the library; on success creates the Tandel object and registers the client deleter.
    static tERR Initialize(tThreadPriority priority, unsigned long count);
    // Ends the Tandel object, the table manager, then the library's use.
    static tERR Destroy();
    static tERR GetInitializationStatus();
    static tERR registerDeleterCallback(TdDeleterCallbackFn fn);
    static tERR GetVersionInfo(tTdString& text, int& a, unsigned& b, unsigned& c, unsigned& d);
    static void SetInternalFeature(int feature, void* value);
    static void SetTandelDllHSLEnabled(bool enabled);
    static void SetTdHSLStructuredOutputCallback(TdStructuredOutputCallbackFn fn);
    static void SetTdHSLOutputCallback(TdOutputCallbackFn fn);
};

// The deleter the library calls (on its thread) when it drops a client object: kind 0 a knob-map
// set, 1 any TdCommon, 2 a knob-map entry, 3 a relationship manager; anything else, or null, nothing.
void TandelManagerClientDeleterCallback(void* object, int32_t kind);

class Tandel {
public:
    Tandel() = default;
    ~Tandel();  // forgets the library instance
    Tandel(const Tandel&) = delete;
    Tandel& operator=(const Tandel&) = delete;

    static Tandel* GetInstance();
    // Only when no instance is set and p is not null: p becomes the instance and the library's
    // instance handle is fetched.
    static void SetInstance(Tandel* p);
    static void ClearInstance();
    static void SetLegacyInstance(void* handle);
    static void ClearLegacyInstance();
    static void* LegacyInstance();
    static void* RetrieveLegacyInstance();  // null when the entry is missing

    static tERR RegisterNode(TdNode* node, const tTdString& name);
    static tERR UnregisterNode(TdNode& node);
    static tERR MakeNodeBrowser(void* p, TdNodeBrowser*& out);
    static tERR GetRegisteredNodes(std::vector<TdNodeBrowser*>& out);
    static tERR GetRegisteredProcessors(tRUL rule, std::vector<TdProcessorBrowser*>& out);
    static tERR GetRegisteredSurfaces(tRUL rule, std::vector<TdSurfaceBrowser*>& out);
};

}  // namespace NTandel
